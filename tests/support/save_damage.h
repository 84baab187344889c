// The damaged forms of a save block that the pass-over tests compare with
// reading: the block cut to every shorter length, and each byte in turn set
// to each of the given values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "game/data/save_cursor.h"

// Calls onCut(cursor, what) for every cut and onDamaged(cursor, what) for
// every damaged byte; `what` names the form after `form` ("<form> cut to 5",
// "<form> byte 3 := 255").
template <typename OnCut, typename OnDamaged>
void ForEachCutAndDamagedForm(const SaveCursor &full, const std::string &form, std::initializer_list<uint8_t> values,
                              OnCut &&onCut, OnDamaged &&onDamaged) {
    for (size_t length = 0; length < full.buffer.size(); ++length) {
        SaveCursor cut = full;
        cut.buffer.resize(length);
        onCut(cut, form + " cut to " + std::to_string(length));
    }
    for (size_t at = 0; at < full.buffer.size(); ++at) {
        for (const uint8_t value : values) {
            SaveCursor damaged = full;
            damaged.buffer[at] = value;
            onDamaged(damaged, form + " byte " + std::to_string(at) + " := " + std::to_string(value));
        }
    }
}
