/*
 * Writes the records of a map body and wraps them in the map container, either plain after the
 * format number and byte, or as one LZ4 block preceded by its stated sizes, with a checksum that
 * covers the uncompressed image.
 */
#include "support/map_file_writer.h"

#include <lz4.h>

#include <stdexcept>

#include "support/event_record_writer.h"

std::vector<uint8_t> BuildMapRecords(const MapContents &contents, const std::string &textCodePage) {
    ByteWriter out;
    out.textCodePage = textCodePage;
    out.String(contents.name).Int32(contents.tileSet).Int32(contents.width).Int32(contents.height);
    out.Int32(contents.eventCount.value_or(static_cast<int32_t>(contents.events.size())));
    // The -1 replaces all cell data; with a zero or negative width or height no cells are written
    // either.
    if (contents.emptyLayers) {
        out.Int32(-1);
    } else if (contents.width > 0 && contents.height > 0) {
        // Layer is outermost and y innermost: with the default 3 by 2 map, layer 0 writes 0, 1,
        // 10, 11, 20, 21.
        for (size_t layer = 0; layer < kMapLayerCount; ++layer) {
            for (int32_t x = 0; x < contents.width; ++x) {
                for (int32_t y = 0; y < contents.height; ++y) {
                    out.Int32(contents.cell(layer, x, y));
                }
            }
        }
    }
    // Each event sits between the bytes 0x6F and 0x70, and 0x66 closes the whole list.
    for (const MapEventDef &event : contents.events) {
        out.Byte(0x6F);
        WriteMapEventDef(out, event);
        for (const EventPage &page : event.pages) {
            WriteEventPage(out, page);
        }
        out.Byte(0x70);
    }
    out.Byte(0x66);
    return out.bytes;
}

std::vector<uint8_t> BuildMapFileBytes(const MapContents &contents, const MapFileOptions &options) {
    // Text is written as CP932 unless the container is UTF-8.
    const std::vector<uint8_t> records = BuildMapRecords(contents, options.container.utf8 ? "" : "CP932");
    ByteWriter formatFields;
    // Compression forces kCompressedMapFormat whatever formatNumber holds.
    formatFields.Int32(options.compressed ? kCompressedMapFormat : contents.formatNumber).Byte(contents.formatByte);

    if (!options.compressed) {
        formatFields.Raw(records);
        return BuildMapFile(formatFields.bytes, options.container);
    }
    // Sized by LZ4_compressBound so that compression has room for the worst case.
    std::vector<char> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(records.size()))));
    const int compressedSize = LZ4_compress_default(reinterpret_cast<const char *>(records.data()), block.data(),
                                                    static_cast<int>(records.size()), static_cast<int>(block.size()));
    if (compressedSize <= 0) {
        throw std::runtime_error("LZ4 compression failed");
    }
    ByteWriter sizes;
    sizes.Int32(options.statedBodySize.value_or(static_cast<int32_t>(records.size())));
    sizes.Int32(options.statedCompressedSize.value_or(compressedSize));

    ByteWriter stored = formatFields;
    stored.Raw(sizes.bytes).Raw(std::string_view(block.data(), static_cast<size_t>(compressedSize)));
    std::vector<uint8_t> file = BuildMapFile(stored.bytes, options.container);
    // The checksum is counted over the decompressed image from offset 20.
    ByteWriter image = formatFields;
    image.Raw(sizes.bytes).Raw(records);
    // Overwrites byte 2 after BuildMapFile, because the stored bytes hold the block rather than
    // the records the sum covers.
    file[2] = ByteSum(image.bytes);
    return file;
}
