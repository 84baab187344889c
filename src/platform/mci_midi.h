// The MIDI sequencer device over FluidSynth: a small command table (open a
// MIDI file, play from a position with an end notification, close) and one
// synth with a General MIDI soundfont, loaded once. FluidSynth is opened when
// the synth first starts; when it cannot be, opening a device fails as
// without a synth. The sound layer pulls the
// rendered sound into a voice of its own mixer; when the piece's end has been
// heard, it asks for the end notification, which is posted to the window the
// play command named.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window_messages.h"

constexpr uint32_t MCI_OPEN = 0x0803;
constexpr uint32_t MCI_CLOSE = 0x0804;
constexpr uint32_t MCI_PLAY = 0x0806;
constexpr uint32_t MCI_NOTIFY = 0x00000001;
constexpr uint32_t MCI_WAIT = 0x00000002;
constexpr uint32_t MCI_FROM = 0x00000004;
constexpr uint32_t MCI_OPEN_TYPE = 0x00002000;
constexpr uint32_t MCI_OPEN_ELEMENT = 0x00000200;
// The notification's wParam when playback reached its end.
constexpr WindowParam MCI_NOTIFY_SUCCESSFUL = 1;

// Command answers: 0 or one of these.
constexpr uint32_t MCIERR_INVALID_DEVICE_ID = 257;
constexpr uint32_t MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr uint32_t MCIERR_HARDWARE = 262;
constexpr uint32_t MCIERR_DEVICE_OPEN = 263;
constexpr uint32_t MCIERR_FILE_NOT_FOUND = 275;
constexpr uint32_t MCIERR_INVALID_FILE = 304;
constexpr uint32_t MCIERR_MISSING_PARAMETER = 273;

struct MciOpenParams {
    PlatformWindow *callback;
    uint32_t deviceId;       // out
    const char *deviceType;  // "sequencer" or null
    const char *elementName; // native path of the MIDI file
};

struct MciPlayParams {
    PlatformWindow *callback; // receives MM_MCINOTIFY with MCI_NOTIFY
    uint32_t from;            // milliseconds of the piece, with MCI_FROM
    uint32_t to;
    // Semitones every note is moved by (the drum channel 10 keeps its keys);
    // taken with MCI_FROM, kept when playback continues without it. Notes
    // moved out of 0..127 are not played.
    int32_t keyShift = 0;
};

// Sends one command. 0, or an MCIERR_ value.
uint32_t SendMciCommand(uint32_t deviceId, uint32_t message, uint32_t flags, void *params);

// The soundfont to load: a path, or null/empty for FluidSynth's default
// soundfont (as the library gave it when the project was configured). Takes
// effect at the next synth start.
void SetMciMidiSoundFont(const char *path);
// The soundfont path that would be loaded, or empty when none exists.
const char *FindMciMidiSoundFont();
// Frames per second of the rendered sound.
constexpr int kMciMidiRate = 44100;

// Renders stereo 16-bit frames of the open device into out. Frames after the
// piece's end, and every frame while nothing plays, are silence. The answer
// is the number of frames rendered before the end was reached in this call,
// or -1 when the end was not reached (or nothing plays).
int RenderMciMidi(int16_t *out, int frames);
// Posts the end notification of the last play command that asked for one,
// once per reached end.
void PostMciMidiEnd();
// Whether the device plays (a play was sent and its end not yet rendered).
int IsMciMidiPlaying();
// Closes every device and deletes the synth.
void EndMciMidi();

// The tempo as a factor of each piece's own (1.0 as written), for the piece
// that plays and the later ones; held within 0.01..100.
void SetMciMidiTempo(double factor);
// The open piece's length in milliseconds (through its tempo map), or -1
// when no device is open.
int GetMciMidiLengthMs();
// Where the synth has rendered to in the open piece, in milliseconds of the
// piece (not scaled by the tempo factor), or -1 when nothing plays.
int GetMciMidiPositionMs();
// The length in milliseconds of a standard MIDI file image, or -1 when the
// bytes are not one.
int MeasureMidiLengthMs(const uint8_t *bytes, size_t size);
