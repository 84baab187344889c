// Builds the database ".dat" and ".project" files in code for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/data/database.h"
#include "support/data_file_writer.h"

struct DatabaseTypeRecord {
    // The negative lead value written before the item count; none writes the
    // item count first. A lead of -2 or below is followed by dataNameSource.
    std::optional<int32_t> lead;
    int32_t dataNameSource = 0;
    std::vector<int32_t> itemKinds;
    // Each datum's numbers and strings are written as they stand.
    std::vector<DatabaseEntry> data;
    // Stored in place of the real counts when set (damaged files).
    std::optional<int32_t> itemCount;
    std::optional<int32_t> dataCount;
};

struct DatabaseFileOptions {
    ContainerOptions container;
    uint8_t version = 0xC2;
    uint8_t closing = 0xC2;
    std::optional<int32_t> typeCount;
};

std::vector<uint8_t> BuildDatabaseDat(const std::vector<DatabaseTypeRecord> &types,
                                      const DatabaseFileOptions &options = {});
// Writes every list of each definition as it stands (its size is the stored
// count); with `namesOnly` the record ends after the memo (version 0xC0 files).
std::vector<uint8_t> BuildDatabaseProject(const std::vector<DatabaseTypeDef> &definitions, bool namesOnly = false,
                                          bool utf8 = true);
