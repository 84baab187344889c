// The timing of a standard MIDI file: its ticks per quarter note, every tempo
// change of every track in tick order, and the tick where the longest track
// ends, so that ticks and milliseconds convert both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MidiTempoChange {
    uint32_t tick;
    uint32_t microsecondsPerQuarter;
};

struct MidiTempoMap {
    uint32_t ticksPerQuarter = 0;
    std::vector<MidiTempoChange> changes; // in tick order
    uint32_t totalTicks = 0;
};

// false for bytes that are no standard MIDI file with quarter-note timing
// (frame-based timing is not played either).
bool ReadMidiTempoMap(const uint8_t *bytes, size_t size, MidiTempoMap *map);
double MidiTicksToMs(const MidiTempoMap &map, double ticks);
double MidiMsToTicks(const MidiTempoMap &map, double milliseconds);
