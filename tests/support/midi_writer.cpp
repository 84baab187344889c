/*
 * Turns a MidiPiece into the bytes of a one-track standard MIDI file and works out how long it
 * plays. MakeMidi gathers tempo, program and note events and sorts them by tick. It writes each
 * event with a variable-length delta from the one before, then wraps the track in the header and
 * track chunks. MidiPieceSeconds converts ticks to seconds through the same tempos.
 */
#include "support/midi_writer.h"

#include <algorithm>

namespace {

struct Event {
    uint32_t tick;
    int order; // note-offs before note-ons on the same tick
    std::vector<uint8_t> bytes;
};

// Writes a MIDI variable-length number as 7-bit groups, most significant first, with 0x80 set on
// all but the last byte, so 200 becomes 0x81 0x48.
void PutVariable(std::vector<uint8_t> &out, uint32_t value) {
    uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
    }
    out.push_back(groups[0]);
}

void PutBig(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (i * 8)));
    }
}

} // namespace

std::vector<uint8_t> MakeMidi(const MidiPiece &piece) {
    std::vector<Event> events;
    const uint32_t tempo = piece.microsecondsPerQuarter;
    events.push_back({0, 0, {0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)}});
    events.push_back({0, 0, {0xC0, piece.program}});
    for (const MidiTempo &change : piece.tempoChanges) {
        const uint32_t t = change.microsecondsPerQuarter;
        events.push_back({change.tick, 0, {0xFF, 0x51, 0x03, uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)}});
    }
    uint32_t last = 0;
    for (const MidiNote &note : piece.notes) {
        // Note-offs get order 1 and note-ons order 2, so a note ending on the tick where another
        // starts is released first; tempo and program events use order 0 and come before both.
        events.push_back({note.startTick, 2, {0x90, note.key, note.velocity}});
        events.push_back({note.endTick, 1, {0x80, note.key, 0}});
        last = std::max(last, note.endTick);
    }
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> track;
    uint32_t now = 0;
    for (const Event &event : events) {
        PutVariable(track, event.tick - now);
        now = event.tick;
        track.insert(track.end(), event.bytes.begin(), event.bytes.end());
    }
    PutVariable(track, std::max(piece.endTick, last) - now);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    PutBig(file, 6, 4);
    PutBig(file, 0, 2); // format 0
    PutBig(file, 1, 2);
    PutBig(file, piece.division, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    PutBig(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

double MidiPieceSeconds(const MidiPiece &piece) {
    uint32_t end = piece.endTick;
    for (const MidiNote &note : piece.notes) {
        end = std::max(end, note.endTick);
    }
    double seconds = 0.0;
    uint32_t from = 0, tempo = piece.microsecondsPerQuarter;
    for (const MidiTempo &change : piece.tempoChanges) {
        if (change.tick >= end) {
            break;
        }
        // With division 480 and 500000 microseconds per quarter, 960 ticks give 1.0 s. A change to
        // 250000 at tick 480 makes it 0.5 + 0.25 = 0.75 s.
        seconds += static_cast<double>(change.tick - from) / piece.division * tempo / 1e6;
        from = change.tick;
        tempo = change.microsecondsPerQuarter;
    }
    return seconds + static_cast<double>(end - from) / piece.division * tempo / 1e6;
}
