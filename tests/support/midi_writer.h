// Builds a standard MIDI file (format 0, one track) in memory for the MIDI
// tests: a tempo, a program, notes on channel 0, and the end of the track.
#pragma once

#include <cstdint>
#include <vector>

struct MidiNote {
    uint32_t startTick;
    uint32_t endTick;
    uint8_t key;
    uint8_t velocity = 100;
};

struct MidiTempo {
    uint32_t tick;
    uint32_t microsecondsPerQuarter;
};

struct MidiPiece {
    uint16_t division = 480; // ticks per quarter note
    uint32_t microsecondsPerQuarter = 500000;
    uint8_t program = 19; // a sustained organ
    std::vector<MidiNote> notes;
    std::vector<MidiTempo> tempoChanges; // after the first tempo, in tick order
    uint32_t endTick = 0;                // end of the track; never before the last event
};

std::vector<uint8_t> MakeMidi(const MidiPiece &piece);
// The piece's length in seconds: its end tick through its tempos.
double MidiPieceSeconds(const MidiPiece &piece);
