#!/bin/bash
# Writes small starting files for the image fuzz targets into <folder>/<target>/,
# made with ImageMagick from one generated picture. No date or time goes into
# the files, so the same sources always give the same seeds (and the smoke run
# the same verdict).
set -euo pipefail
out=${1:?usage: make-seeds.sh <folder>}
mkdir -p "$out"
picture="$out/picture.png"
undated=(-define png:exclude-chunk=date,time +set date:create +set date:modify +set date:timestamp)
convert -size 12x9 gradient:red-blue -alpha set -channel A -evaluate set 70% +channel "${undated[@]}" "$picture"
seed() { # target name convert-options... output
    local target=$1 name=$2
    shift 2
    mkdir -p "$out/$target" "$out/pipeline"
    local output=${*: -1}
    local file=${output##*:} # without a format prefix such as png32:
    convert "$picture" "${undated[@]}" "${@:1:$#-1}" "$output"
    cp "$file" "$out/$target/$name"
    cp "$file" "$out/pipeline/$target-$name"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
seed bmp 24 -type TrueColor "bmp3:$tmp/a.bmp"
seed bmp rle8 -type Palette -compress RLE "bmp3:$tmp/b.bmp"
seed bmp 4bit -colors 16 -type Palette "bmp3:$tmp/c.bmp"
seed bmp v5 -type TrueColorAlpha "bmp:$tmp/d.bmp"
seed tga rle -compress RLE "$tmp/a.tga"
seed tga mapped -type Palette -compress RLE "$tmp/b.tga"
seed tga plain -type TrueColor "$tmp/c.tga"
seed dds dxt1 -define dds:compression=dxt1 "$tmp/a.dds"
seed dds dxt5 -define dds:compression=dxt5 "$tmp/b.dds"
seed dds plain -define dds:compression=none "$tmp/c.dds"
for kind in png libpng; do
    seed $kind rgba "png32:$tmp/a.png"
    seed $kind palette "png8:$tmp/b.png"
    seed $kind deep "png64:$tmp/c.png"
    seed $kind grey -colorspace Gray -depth 2 "png:$tmp/d.png"
    seed $kind interlaced -interlace PNG "png32:$tmp/e.png"
done
seed jpeg baseline -quality 80 "$tmp/a.jpg"
seed jpeg progressive -interlace JPEG "$tmp/b.jpg"
seed jpeg cmyk -colorspace CMYK "$tmp/c.jpg"
seed tiff strips -define tiff:rows-per-strip=3 "$tmp/a.tif"
seed tiff lzw -compress LZW "$tmp/b.tif"
mkdir -p "$out/bgra" "$out/dbim"
printf 'BGRA\x08\x08\x08\x08\x02\x00\x00\x00\x02\x00\x00\x00abcdefghijklmnop' > "$out/bgra/small"
printf 'DBIM\x02\x00\x00\x00\x02\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x29\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x04\x08\x00\x04abcdefghijklmnop' > "$out/dbim/small"
cp "$out/bgra/small" "$out/pipeline/bgra-small"
cp "$out/dbim/small" "$out/pipeline/dbim-small"
rm -f "$picture"
