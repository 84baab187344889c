// The variable block of save data: random state, map-event self variables,
// number blocks, string variables and common-event self variables.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "game/data/common_event.h"
#include "game/data/game_services.h"
#include "game/data/variable_context.h"

namespace {

// The cap on the saved number-block count; ReadCount refuses a larger count as damaged data.
constexpr int32_t kMaximumStoredBlocks = 9999;
// The cap checked against both the common-event number count and the common-event string count.
constexpr int32_t kMaximumStoredCommonEvents = 10000;

// A count that must lie in [0, maximum] and fit `minimumBytes` per entry; a
// refusal marks the data damaged.
bool ReadCount(SaveCursor &cursor, int32_t maximum, size_t minimumBytes, int32_t *count) {
    *count = cursor.ReadInt32();
    // A cursor that has already overflowed fails here too. A huge count from damaged data is
    // refused before any caller resizes a vector to it.
    if (cursor.overflow || *count < 0 || *count > maximum || !cursor.CountFits(*count, minimumBytes)) {
        // Setting the flag lets later overflow checks in ReadSaveBlock see this refusal like any
        // other failed read.
        cursor.overflow = true;
        return false;
    }
    return true;
}

bool ReadValues(SaveCursor &cursor, size_t count, std::vector<int32_t> &values) {
    // Each value takes 4 bytes. The vector is resized only after this check, so a refused count
    // leaves it untouched.
    if (!cursor.CountFits(static_cast<int64_t>(count), 4)) {
        return false;
    }
    values.resize(count);
    return cursor.ReadInt32Array(values.data(), count);
}

// The size of the smallest string record.
size_t MinimumStringBytes(const SaveCursor &cursor) {
    // Saves from version 111 onward use 4 bytes for the smallest string record; earlier saves use
    // 2.
    return cursor.version < 111 ? 2 : 4;
}

} // namespace

// Writes the same fields in the same order that ReadSaveBlock reads them.
bool VariableContext::WriteSaveBlock(SaveCursor &cursor) const {
    cursor.WriteInt32(Services().RandomState());
    cursor.WriteInt32(static_cast<int32_t>(mapSelfVariables.size()));
    for (const auto &events : mapSelfVariables) {
        cursor.WriteInt32(static_cast<int32_t>(events.size()));
        for (const auto &values : events) {
            // The count is one byte: at most 255 values travel.
            const size_t count = std::min<size_t>(values.size(), 255);
            cursor.WriteByte(static_cast<uint8_t>(count));
            cursor.WriteInt32Array(values.data(), count);
        }
    }
    cursor.WriteInt32(static_cast<int32_t>(numberBlocks.size()));
    for (const auto &block : numberBlocks) {
        cursor.WriteInt32(static_cast<int32_t>(block.size()));
        cursor.WriteInt32Array(block.data(), block.size());
    }
    cursor.WriteInt32(static_cast<int32_t>(stringVariables.size()));
    for (const auto &text : stringVariables) {
        cursor.WriteText32(text);
    }
    // Numbers and strings of common events each carry their own count, and ReadSaveBlock checks
    // each count on its own.
    cursor.WriteInt32(static_cast<int32_t>(commonSelfNumbers.size()));
    for (const auto &values : commonSelfNumbers) {
        const size_t count = std::min<size_t>(values.size(), 255);
        cursor.WriteByte(static_cast<uint8_t>(count));
        cursor.WriteInt32Array(values.data(), count);
    }
    cursor.WriteInt32(static_cast<int32_t>(commonSelfStrings.size()));
    for (const auto &strings : commonSelfStrings) {
        const size_t count = std::min<size_t>(strings.size(), 255);
        cursor.WriteByte(static_cast<uint8_t>(count));
        for (size_t i = 0; i < count; ++i) {
            cursor.WriteText32(strings[i]);
        }
    }
    return true;
}

// Everything is parsed into locals and moved into the members only after the last check. A false
// return leaves the variables as they were, though the cursor has moved.
bool VariableContext::ReadSaveBlock(SaveCursor &cursor, bool restoreRandom) {
    const int32_t randomState = cursor.ReadInt32();
    int32_t count = 0;

    // Map-event self variables become exactly what was saved.
    std::vector<std::vector<std::vector<int32_t>>> maps;
    // Each map entry starts with a 4-byte event count, hence the 4-byte minimum per map.
    if (!ReadCount(cursor, INT32_MAX, 4, &count)) {
        return false;
    }
    maps.resize(static_cast<size_t>(count));
    for (auto &events : maps) {
        // Each event entry needs at least its one-byte value count.
        if (!ReadCount(cursor, INT32_MAX, 1, &count)) {
            return false;
        }
        events.resize(static_cast<size_t>(count));
        for (auto &values : events) {
            // The one-byte count limits each list to 0..255 values.
            if (!ReadValues(cursor, cursor.ReadByte(), values)) {
                return false;
            }
        }
    }

    // Number blocks keep a longer length from the system database and grow to a longer saved one.
    if (!ReadCount(cursor, kMaximumStoredBlocks, 4, &count)) {
        return false;
    }
    std::vector<std::vector<int32_t>> blocks(static_cast<size_t>(count));
    for (size_t b = 0; b < blocks.size(); ++b) {
        int32_t length = 0;
        if (!ReadCount(cursor, INT32_MAX, 4, &length)) {
            return false;
        }
        // For example, a current block of 100 values and a saved one of 80 reads 80 values and
        // pads them with zeros to 100. A saved block of 120 stays at 120.
        const size_t current = b < numberBlocks.size() ? numberBlocks[b].size() : 0;
        if (!ReadValues(cursor, static_cast<size_t>(length), blocks[b])) {
            return false;
        }
        blocks[b].resize(std::max(current, static_cast<size_t>(length)), 0);
    }

    // String variables never shrink; entries past the saved ones become empty.
    if (!ReadCount(cursor, INT32_MAX, MinimumStringBytes(cursor), &count)) {
        return false;
    }
    // For example, 50 current and 30 saved gives 50 entries, of which 30..49 stay empty.
    std::vector<std::string> strings(std::max(stringVariables.size(), static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i) {
        strings[static_cast<size_t>(i)] = cursor.ReadVersionedText(true);
    }
    // Failed text reads show only through the overflow flag, so it is checked once, after the
    // loop.
    if (cursor.overflow) {
        return false;
    }

    // Common-event self variables: entries the save does not hold keep their values.
    const size_t loaded = CommonEvents.size();
    if (!ReadCount(cursor, kMaximumStoredCommonEvents, 1, &count)) {
        return false;
    }
    std::vector<std::vector<int32_t>> selfNumbers = commonSelfNumbers;
    // If the save holds 5 entries and 8 common events are loaded, entries 5..7 are resized to 100
    // values, with new values set to zero.
    if (static_cast<size_t>(count) < loaded) {
        selfNumbers.resize(loaded);
        for (size_t k = static_cast<size_t>(count); k < loaded; ++k) {
            selfNumbers[k].resize(100, 0);
        }
    } else {
        // A save with at least as many entries as loaded events sets the list to the saved count,
        // dropping any extra current entries.
        selfNumbers.resize(static_cast<size_t>(count));
    }
    for (int32_t k = 0; k < count; ++k) {
        // Each of the first `count` entries is replaced wholly by its saved list.
        if (!ReadValues(cursor, cursor.ReadByte(), selfNumbers[static_cast<size_t>(k)])) {
            return false;
        }
    }
    if (!ReadCount(cursor, kMaximumStoredCommonEvents, 1, &count)) {
        return false;
    }
    std::vector<std::vector<std::string>> selfStrings = commonSelfStrings;
    if (static_cast<size_t>(count) < loaded) {
        selfStrings.resize(loaded);
        for (size_t k = static_cast<size_t>(count); k < loaded; ++k) {
            selfStrings[k].resize(kCommonSelfStringCount);
        }
    } else {
        selfStrings.resize(static_cast<size_t>(count));
    }
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t n = cursor.ReadByte();
        // Each of the `n` strings needs at least the smallest string record.
        if (!cursor.CountFits(n, MinimumStringBytes(cursor))) {
            return false;
        }
        auto &entry = selfStrings[static_cast<size_t>(k)];
        entry.resize(n);
        for (auto &text : entry) {
            text = cursor.ReadVersionedText(true);
        }
    }
    if (cursor.overflow) {
        return false;
    }

    // The whole block was read: take it.
    NumberStorageMoved();
    mapSelfVariables = std::move(maps);
    numberBlocks = std::move(blocks);
    stringVariables = std::move(strings);
    commonSelfNumbers = std::move(selfNumbers);
    commonSelfStrings = std::move(selfStrings);
    // The random state is always read so the cursor stays aligned, but it is applied only on
    // request.
    if (restoreRandom) {
        Services().SetRandomState(randomState);
    }
    return true;
}
