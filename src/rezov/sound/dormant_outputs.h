// The outputs behind selection flags that nothing in this system sets:
// driver-based low-latency output, the multimedia wave output, the mixing
// engine, and the music performance for MIDI modes 1 and 2. Each runs its
// set-up as far as the platform lets it; on this system each stops at its
// first platform call and the output selection moves on.
#pragma once

#include <cstdint>

// 0 open, -1 failed (the caller clears the selection flag).
int StartAsioOutput();
int EndAsioOutput();
int IsAsioOutputOpen();

// The requested rate and block length of the wave output (0: the defaults).
void SetWaveOutRequest(int rate, int blockFrames);
int StartWaveOutOutput();
int EndWaveOutOutput();
int IsWaveOutOutputOpen();

int StartXAudio2Output();
// The post-set-up: device details and the 3D calculation's start.
int LogXAudio2Device();
int EndXAudio2Output();
int IsXAudio2OutputOpen();
// Copies the converted reverb preset; -1 unless the mixing engine is the
// open output.
int GetReverbPresetParams(int preset, void *params);

// 0 open, 1 fell back (midiMode is 0 again: the selection restarts), -1 failed.
int StartDirectMusicOutput();
int EndDirectMusicOutput();

// The 3D listener of the mixing-engine output, written at every start.
void WriteAudioListenerDefaults();
