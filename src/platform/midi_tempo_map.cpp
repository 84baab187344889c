/*
 * Reads a standard MIDI file's header and tracks to collect every tempo change and the tick where
 * the longest track ends. It then converts between ticks and milliseconds piecewise, segment by
 * segment, using those changes in tick order.
 */
#include "platform/midi_tempo_map.h"

#include <algorithm>

namespace {

constexpr uint32_t kDefaultTempo = 500000; // 120 quarter notes a minute

struct Reader {
    const uint8_t *at;
    const uint8_t *end;

    bool Byte(uint8_t *value) {
        if (at >= end) {
            return false;
        }
        *value = *at++;
        return true;
    }
    // Reads a big-endian number of up to four bytes, 7 bits each, where a set top bit means
    // another byte follows. For example, 0x81 0x00 gives 128. A fourth byte that still has its top
    // bit set fails.
    bool Variable(uint32_t *value) {
        *value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t byte = 0;
            if (!Byte(&byte)) {
                return false;
            }
            *value = (*value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }
    // Fails without moving when fewer than count bytes remain.
    bool Skip(uint32_t count) {
        if (static_cast<size_t>(end - at) < count) {
            return false;
        }
        at += count;
        return true;
    }
};

// Reads big-endian: 0x07 0xA1 0x20 gives 500000.
uint32_t Big(const uint8_t *bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Walks one track: its tempo changes, and the tick where it ends (a track
// cut short ends at its last whole event).
void ReadTrack(Reader track, MidiTempoMap *map) {
    uint32_t tick = 0;
    uint8_t running = 0;
    for (;;) {
        uint32_t delta = 0;
        uint8_t status = 0;
        if (!track.Variable(&delta) || !track.Byte(&status)) {
            break;
        }
        const uint32_t next = tick + delta;
        if ((status & 0x80) == 0) {
            if (running == 0) {
                break;
            }
            // Without a status byte, the previous channel status is reused. A data byte with no
            // running status yet ends the track.
            --track.at; // the byte is data under the running status
            status = running;
        }
        bool whole = true;
        if (status == 0xFF) {
            uint8_t type = 0;
            uint32_t length = 0;
            whole = track.Byte(&type) && track.Variable(&length);
            const uint8_t *data = track.at;
            whole = whole && track.Skip(length);
            // Tempo meta events carry exactly three bytes of microseconds per quarter note;
            // end-of-track (0x2F) stops the walk at its own tick.
            if (whole && type == 0x51 && length == 3) {
                map->changes.push_back({next, Big(data, 3)});
            }
            if (whole && type == 0x2F) {
                tick = next;
                break;
            }
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            whole = track.Variable(&length) && track.Skip(length);
            // System exclusive events cancel running status.
            running = 0;
        } else {
            running = status;
            const int kind = status & 0xF0;
            // Program change and channel pressure carry one data byte; other channel messages
            // carry two.
            whole = track.Skip(kind == 0xC0 || kind == 0xD0 ? 1 : 2);
        }
        if (!whole) {
            break;
        }
        tick = next;
    }
    // The map's length is the longest track's end.
    map->totalTicks = std::max(map->totalTicks, tick);
}

} // namespace

bool ReadMidiTempoMap(const uint8_t *bytes, size_t size, MidiTempoMap *map) {
    *map = MidiTempoMap{};
    if (bytes == nullptr || size < 14 || std::equal(bytes, bytes + 4, "MThd") == false) {
        return false;
    }
    const uint32_t headerLength = Big(bytes + 4, 4);
    // The header chunk must fit in the file; size is at least 14, so size - 8 cannot underflow.
    if (headerLength < 6 || headerLength > size - 8) {
        return false;
    }
    const uint32_t division = Big(bytes + 12, 2);
    // A zero division is refused, and so is one with the top bit set (SMPTE timing); only ticks
    // per quarter note are accepted.
    if (division == 0 || (division & 0x8000) != 0) {
        return false;
    }
    map->ticksPerQuarter = division;
    size_t at = 8 + static_cast<size_t>(headerLength);
    // Chunks that are not tracks are skipped. A chunk cut short by the file end is read as far as
    // it goes, and then the scan stops.
    while (size - at >= 8) {
        const uint32_t length = Big(bytes + at + 4, 4);
        const size_t body = at + 8;
        const size_t available = std::min<size_t>(length, size - body);
        if (std::equal(bytes + at, bytes + at + 4, "MTrk")) {
            ReadTrack({bytes + body, bytes + body + available}, map);
        }
        if (available < length) {
            break;
        }
        at = body + length;
    }
    // Merges the tracks' changes by tick; the stable sort keeps file order for changes at the same
    // tick.
    std::stable_sort(map->changes.begin(), map->changes.end(),
                     [](const MidiTempoChange &a, const MidiTempoChange &b) { return a.tick < b.tick; });
    return true;
}

// With 480 ticks per quarter, 960 ticks and no changes give 960 * 500000 / 480000 = 1000 ms. A
// change at tick 480 to 250000 gives 500 + 250 = 750 ms.
double MidiTicksToMs(const MidiTempoMap &map, double ticks) {
    if (map.ticksPerQuarter == 0) {
        return 0.0;
    }
    const double perQuarter = map.ticksPerQuarter * 1000.0; // ticks x microseconds -> milliseconds
    double ms = 0.0, from = 0.0;
    uint32_t tempo = kDefaultTempo;
    for (const MidiTempoChange &change : map.changes) {
        // Only changes before the target tick apply; one exactly at it would cover zero ticks.
        if (change.tick >= ticks) {
            break;
        }
        ms += (change.tick - from) * tempo / perQuarter;
        from = change.tick;
        tempo = change.microsecondsPerQuarter;
    }
    return ms + (ticks - from) * tempo / perQuarter;
}

double MidiMsToTicks(const MidiTempoMap &map, double milliseconds) {
    if (map.ticksPerQuarter == 0) {
        return 0.0;
    }
    const double perQuarter = map.ticksPerQuarter * 1000.0;
    double ms = 0.0, from = 0.0;
    uint32_t tempo = kDefaultTempo;
    for (const MidiTempoChange &change : map.changes) {
        // In the example map, 750 ms passes the change at tick 480 (reached at 500 ms), so the
        // result is 480 + 250 * 480000 / 250000 = 960.
        const double reached = ms + (change.tick - from) * tempo / perQuarter;
        if (reached > milliseconds) {
            break;
        }
        ms = reached;
        from = change.tick;
        tempo = change.microsecondsPerQuarter;
    }
    // A zero tempo from the file makes time stand still, so the answer stays at that change's
    // tick.
    return tempo == 0 ? from : from + (milliseconds - ms) * perQuarter / tempo;
}
