// MIDI music: "Music" handles played through the platform's sequencer
// device, whose rendered sound runs through a voice of the own mixer, so it
// is heard, paused and captured like every other sound.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/sound/music_handle.h"

int OnMidiPlayEnd();
int StopMidiMusic(MusicHandle *music);
int IsMidiMusicPlaying(MusicHandle *music);
int UpdateMidiMusicState(MusicHandle *music);
void ClearMidiLoopRequest();

// Plays a MIDI file, or a MIDI file image (written to a temporary file), as
// the current music, replacing the one before. The new "Music" handle, or -1.
DxHandleValue PlayMidiMusicFile(const char16_t *path, int loop);
DxHandleValue PlayMidiMusicMemory(const void *image, int64_t size, int loop);
// As PlayMidiMusicMemory, starting startMs into the piece with every note
// moved by keyShift semitones (a loop starts over from the beginning, with
// the same key shift).
DxHandleValue PlayMidiMusicMemoryFrom(const void *image, int64_t size, int loop, int startMs, int keyShift);

// Pauses (1) or resumes (0) the current MIDI piece where it is; the window's
// pause of all sounds is kept apart. 0 done, -1 no such handle.
int PauseMidiMusic(DxHandleValue handle, int pause);
// The tempo as a factor of the pieces' own, for the current and later pieces.
void SetMidiMusicTempo(double factor);
// Where the current piece is heard, in milliseconds of the piece, and its
// length; -1 when no MIDI piece is open.
int GetMidiMusicPositionMs();
int GetMidiMusicLengthMs();
// The length in milliseconds of a MIDI file image, -1 when it is none.
int GetMidiImageLengthMs(const void *image, int64_t size);

// Sets the volume (0..255) of a "Music" handle; the MIDI voice plays at it.
// 0 done, -1 no such handle.
int SetMidiMusicVolume(DxHandleValue handle, int volume);

// The soundfont MIDI is played with; null or empty for the synth's default.
void SetMidiSoundFont(const char16_t *path);
// Logs one warning when no soundfont is found; 0 when one is, else -1.
int CheckMidiSoundFont();

// Sound-system steps: refills the MIDI voice (on the stream step), pauses or
// resumes it with the other sounds, and closes the device at the end.
void RefillMidiVoice();
void PauseMidiVoice(int pause);
void EndMidiOutput();
// Deletes the temporary MIDI file when one is named.
void DeleteMidiTempFile();
