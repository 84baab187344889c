// Builds common-event records, CommonEvent.dat and ".common" files in code
// for tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/data/common_event.h"
#include "support/data_file_writer.h"

struct CommonEventRecord {
    CommonEvent event;
    int32_t storedId = 999; // the list numbers entries itself
    uint8_t startByte = 1;
    // The last section written, 0 (base part only) to 4.
    int lastSection = 4;
    // Section bytes 1-5 stored in place of the ones the sections call for.
    std::array<std::optional<uint8_t>, 6> sectionBytes;
    // Stored in place of the command list's size (damaged records).
    std::optional<int32_t> commandCount;
};

void WriteCommonEventRecord(ByteWriter &out, const CommonEventRecord &record);

struct CommonEventFileOptions {
    ContainerOptions container;
    uint8_t version = 0xCA;
    uint8_t trailer = 0x91;
    std::optional<int32_t> count; // stored in place of records.size()
};

std::vector<uint8_t> BuildCommonEventDat(const std::vector<CommonEventRecord> &records,
                                         const CommonEventFileOptions &options = {});
// A ".common" file; strings in UTF-8 or, with utf8 false, CP932.
std::vector<uint8_t> BuildCommonFile(const std::vector<CommonEventRecord> &records, bool utf8 = true,
                                     std::optional<int32_t> magic = {});
