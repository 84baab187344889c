#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends sudo g++ cmake ninja-build pkg-config ccache libsdl2-dev libx11-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev liblz4-dev libogg-dev libvorbis-dev libtheora-dev libopus-dev libopusfile-dev libmpg123-dev libbullet-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev libcurl4-openssl-dev libfluidsynth-dev libjack-jackd2-dev timgm6mb-soundfont fonts-ipafont-gothic fonts-dejavu-core libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool imagemagick x11-apps libgl1-mesa-dri libegl1 libegl-mesa0 libgles2 locales libpixman-1-dev clang libclang-rt-14-dev lld lame sox openssl ffmpeg libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
