// "Music" handles (MIDI music) and the current music, and the start and end
// of the sound decoders. The MIDI output and the platform codec table are
// reached through two small call tables (MidiOutput, PlatformCodecs).
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

struct MusicHandle {
    HandleHeader header;
    int Playing;
    int SeenPlaying;
    int volume; // 255 at creation
    uint8_t *Image;
    int ImageSize;
    void *Segment;
};

struct MidiOutputCalls {
    int (*stopMidiMusic)(MusicHandle *music);
    int (*isMidiMusicPlaying)(MusicHandle *music);
    int (*updateMidiMusicState)(MusicHandle *music);
    void (*clearMidiLoopRequest)();
    int (*releaseDirectMusicSegment)(MusicHandle *music);
};
extern MidiOutputCalls MidiOutput;

struct PlatformCodecCalls {
    int (*loadAcmFunctions)();
    int (*releaseAcmFunctions)();
};
extern PlatformCodecCalls PlatformCodecs;

struct CurrentMusicRecord {
    DxHandleValue handle; // 0: none
    int kind;             // 1 a "Sound" handle, else a "Music" handle
};
extern CurrentMusicRecord CurrentMusic;

int InitMusicHandle(HandleHeader *block);
int TermMusicHandle(HandleHeader *block);
int StopMusicHandle(DxHandleValue handle);
int IsMusicHandlePlaying(DxHandleValue handle);
int DeleteAllMusicHandles();
int UpdateMusicHandles();
int ReleaseCurrentMusic();
int InitSoundDecoders();
int TerminateSoundDecoders();
