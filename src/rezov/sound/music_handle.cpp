/*
 * Manages the life cycle of "Music" handles and the current-music record. Creation sets the
 * volume, and termination stops MIDI playback, releases the segment and wipes the image. Stop and
 * query calls go either to the "Sound" handle held in CurrentMusic or to the MIDI output. All MIDI
 * work passes through the MidiOutput call table, and codec start and end pass through
 * PlatformCodecs. decodersStarted pairs InitSoundDecoders with TerminateSoundDecoders, so neither
 * succeeds twice in a row.
 */
#include "rezov/sound/music_handle.h"

#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/sound/dormant_outputs.h"
#include "rezov/sound/midi_output.h"
#include "rezov/sound/platform_decoders.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_output.h"

namespace {

// 1 from a successful InitSoundDecoders until the next successful TerminateSoundDecoders.
int decodersStarted = 0;

// Returns null both when sound output has not started and when CheckHandle rejects the value, so
// callers treat an idle sound system like a bad handle.
MusicHandle *GetMusicHandle(DxHandleValue handle) {
    if (IsSoundOutputStarted() == 0) {
        return nullptr;
    }
    return reinterpret_cast<MusicHandle *>(CheckHandle(kHandleTypeMusic, handle));
}

} // namespace

MidiOutputCalls MidiOutput = {StopMidiMusic, IsMidiMusicPlaying, UpdateMidiMusicState, ClearMidiLoopRequest,
                              ReleaseDirectMusicSegment};
PlatformCodecCalls PlatformCodecs = {LoadAcmFunctions, ReleaseAcmFunctions};
CurrentMusicRecord CurrentMusic{};

// Only the volume needs a non-zero start on a fresh handle block.
int InitMusicHandle(HandleHeader *block) {
    reinterpret_cast<MusicHandle *>(block)->volume = 255;
    return 0;
}

// A still-playing piece is stopped before its segment is released. If the release fails, the image
// is kept and -1 is returned.
int TermMusicHandle(HandleHeader *block) {
    auto *music = reinterpret_cast<MusicHandle *>(block);
    if (MidiOutput.isMidiMusicPlaying(music) == 1) {
        MidiOutput.clearMidiLoopRequest();
        MidiOutput.stopMidiMusic(music);
        music->Playing = 0;
        music->SeenPlaying = 0;
    }
    if (MidiOutput.releaseDirectMusicSegment(music) < 0) {
        return -1;
    }
    if (music->Image != nullptr) {
        // The image is zeroed over ImageSize bytes before it is freed.
        std::memset(music->Image, 0, static_cast<size_t>(music->ImageSize));
        MemFree(music->Image);
        music->Image = nullptr;
    }
    return 0;
}

int StopMusicHandle(DxHandleValue handle) {
    MusicHandle *music = GetMusicHandle(handle);
    if (music == nullptr) {
        return -1;
    }
    // When the current music is a "Sound" handle, that handle is stopped and deleted instead, and
    // the passed handle's MIDI state is left alone; the passed handle only has to be valid.
    if (CurrentMusic.handle != 0 && CurrentMusic.kind == 1) {
        StopSoundHandle(CurrentMusic.handle);
        DeleteHandle(CurrentMusic.handle, 0, 0);
        CurrentMusic = CurrentMusicRecord{};
        return 0;
    }
    // The loop request is cleared before stopping, the same order TermMusicHandle keeps.
    MidiOutput.clearMidiLoopRequest();
    if (MidiOutput.stopMidiMusic(music) < 0) {
        return -1;
    }
    music->Playing = 0;
    music->SeenPlaying = 0;
    return 0;
}

int IsMusicHandlePlaying(DxHandleValue handle) {
    MusicHandle *music = GetMusicHandle(handle);
    if (music == nullptr) {
        return -1;
    }
    if (CurrentMusic.handle != 0 && CurrentMusic.kind == 1) {
        return IsSoundHandlePlaying(CurrentMusic.handle);
    }
    return MidiOutput.isMidiMusicPlaying(music);
}

int DeleteAllMusicHandles() {
    return DeleteAllHandlesOfType(kHandleTypeMusic, nullptr);
}

// Walks every slot from lowestSlot to highestSlot and lets the MIDI output refresh each playing
// handle; the first failure ends the walk with -1.
int UpdateMusicHandles() {
    HandleTypeTable *table = GetHandleTypeTable(kHandleTypeMusic);
    if (IsSoundOutputStarted() == 0 || table == nullptr || !table->registered) {
        return -1;
    }
    // No live handles is success, unlike an unregistered table or idle sound output.
    if (table->liveCount == 0) {
        return 0;
    }
    for (int slot = table->lowestSlot; slot <= table->highestSlot; ++slot) {
        auto *music = reinterpret_cast<MusicHandle *>(table->slots[slot]);
        if (music != nullptr && music->Playing != 0 && MidiOutput.updateMidiMusicState(music) < 0) {
            return -1;
        }
    }
    return 0;
}

// With no current music this succeeds without doing anything; otherwise it stops the handle by its
// kind, deletes it and clears the record.
int ReleaseCurrentMusic() {
    if (CurrentMusic.handle == 0) {
        return 0;
    }
    if (CurrentMusic.kind == 1) {
        StopSoundHandle(CurrentMusic.handle);
    } else {
        StopMusicHandle(CurrentMusic.handle);
    }
    DeleteHandle(CurrentMusic.handle, 0, 0);
    CurrentMusic = CurrentMusicRecord{};
    return 0;
}

// Returns -1 both when the decoders are already started and when the codec load fails; the flag
// changes only on success.
int InitSoundDecoders() {
    if (decodersStarted == 1 || PlatformCodecs.loadAcmFunctions() != 0) {
        return -1;
    }
    decodersStarted = 1;
    return 0;
}

// Returns -1 when the decoders are not started or the release fails; the flag is cleared only on
// success.
int TerminateSoundDecoders() {
    if (decodersStarted == 0 || PlatformCodecs.releaseAcmFunctions() != 0) {
        return -1;
    }
    decodersStarted = 0;
    return 0;
}
