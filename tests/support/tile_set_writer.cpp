/*
 * Writes each record's fields in order into a body buffer, then wraps the body with BuildKindBFile
 * under kind 'M' and the container options. The level decides the version byte, the number of
 * image names stored and the width of each attribute. The optional counts in the options and
 * records are written in place of the real sizes.
 */
#include "support/tile_set_writer.h"

std::vector<uint8_t> BuildTileSetFile(const std::vector<TileSetRecord> &records, const TileSetFileOptions &options) {
    const uint8_t versions[] = {0, 0xCF, 0xD0, 0xD1, 0xD2};
    // Level 4 and above store 32 names, level 3 stores 16 and lower levels store 8. At level 2 a
    // record with 10 names keeps its first 8; at level 4 a record with 3 names gets 29 empty
    // strings after them.
    const size_t storedFiles = options.level >= 4 ? 32 : options.level == 3 ? 16 : 8;
    ByteWriter body;
    body.textCodePage = options.container.utf8 ? "" : "CP932";
    body.Byte(options.version.value_or(versions[options.level]));
    // The count field comes from options.count when set, so it can disagree with how many records
    // follow.
    body.Int32(options.count.value_or(static_cast<int32_t>(records.size())));
    for (const TileSetRecord &record : records) {
        body.String(record.name);
        for (size_t i = 0; i < storedFiles; ++i) {
            body.String(i < record.imageFiles.size() ? record.imageFiles[i] : "");
        }
        body.Byte(record.checkByte);
        body.Int32(record.tagCount.value_or(static_cast<int32_t>(record.tags.size()))).Raw(record.tags);
        body.Byte(0x5D);
        body.Int32(record.attributeCount.value_or(static_cast<int32_t>(record.attributes.size())));
        for (int32_t attribute : record.attributes) {
            // Level 1 keeps only the low byte of each attribute.
            if (options.level == 1) {
                body.Byte(static_cast<uint8_t>(attribute));
            } else {
                body.Int32(attribute);
            }
        }
    }
    body.Byte(options.trailer);
    return BuildKindBFile('M', body.bytes, options.container);
}
