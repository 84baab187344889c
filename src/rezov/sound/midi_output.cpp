/*
 * Plays MIDI "Music" handles through the platform sequencer device and feeds the sound it renders
 * into a looping ring buffer of the own mixer. PlayPiece opens and starts the device, then
 * StartVoice creates the voice and renders a lead of frames before playing it. On each stream step
 * RefillMidiVoice counts the frames the mixer has consumed, posts the end notification once the
 * piece's end frame has been heard, and renders ahead again. OnMidiPlayEnd then either replays the
 * piece for a loop or closes the device. The voice, key shift and tempo are file-wide state
 * guarded by the sound type lock, while SoundOutput holds the device id, the play and loop flags
 * and the temporary file of a memory image.
 */
#include "rezov/sound/midi_output.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mci_midi.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/thread.h"
#include "rezov/file/path_resolve.h"
#include "rezov/sound/dormant_outputs.h"
#include "rezov/sound/sound_buffer.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/main_window.h"

namespace {

// The voice's ring and how far the synth renders ahead of the mixer.
constexpr int64_t kRingFrames = 32768;
// Each frame is 4 bytes (16-bit stereo), so the ring is 131072 bytes. RefillMidiVoice keeps the
// writer up to 8192 frames past what the mixer has consumed, a quarter of the ring.
constexpr int64_t kLeadFrames = 8192;
constexpr int64_t kRenderChunkFrames = 2048;
// After a replay the new start is written this far ahead of the mixer.
constexpr int64_t kRestartLeadFrames = 1024;
// Both the mkstemp names and IsOwnTempFile's deletion check rely on this prefix.
constexpr char kTempPrefix[] = "vesk-midi-";

// written and consumed are running frame counts, not ring offsets. A ring offset is a count modulo
// kRingFrames, and written - consumed is the rendered sound not yet heard. lastPosition is the
// mixer's previous ring position in frames.
struct MidiVoice {
    SoundBuffer buffer;
    int64_t written;  // frames rendered into the ring
    int64_t consumed; // frames the mixer has read
    int64_t lastPosition;
    int64_t endFrame; // where the piece's end lies in the stream, -1 none
    int paused;       // by the pause of all sounds
    int musicPaused;  // by the music's own pause
    int wasPlaying;
};
// Read and written only under SoundLock, because the sound system's refill and pause steps share
// it with the play calls.
MidiVoice voice{};
// The key shift of the play under way, kept for its loops.
int currentKeyShift = 0;
double currentTempo = 1.0;

class SoundLock {
public:
    SoundLock() : lock_(SoundTypeLock()) { LockCriticalSection(lock_, __FILE__, __LINE__); }
    ~SoundLock() { UnlockCriticalSection(lock_); }
    SoundLock(const SoundLock &) = delete;
    SoundLock &operator=(const SoundLock &) = delete;

private:
    TracedCriticalSection *lock_;
};

// Trailing slashes are stripped, but a lone "/" is kept. For example, "/var/tmp//" gives
// "/var/tmp", and an unset or empty TMPDIR gives "/tmp".
std::string TempFolder() {
    const char *folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Only a file this layer made in the temporary folder is ever deleted.
bool IsOwnTempFile(const std::string &path) {
    // "/tmp/vesk-midi-Ab12Cd" passes. "/tmp/vesk-midi-" fails because nothing follows the prefix,
    // and "/tmp/vesk-midi-x/y" fails because of the later '/'. TMPDIR is read again here, so it
    // must name the same folder as when the file was written.
    const std::string prefix = TempFolder() + "/" + kTempPrefix;
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('/', prefix.size()) == std::string::npos;
}

// *path is set only on success. A file left partly written is unlinked, so a failure leaves
// nothing behind.
bool WriteTempFile(const void *image, int64_t size, std::string *path) {
    std::string name = TempFolder() + "/" + kTempPrefix + "XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(image);
    int64_t done = 0;
    while (done < size) {
        // Writes go out in chunks of at most 1 MiB. A zero or failed write ends the loop, and the
        // size check below then rejects the file.
        const ssize_t n = write(fd, bytes + done, static_cast<size_t>(std::min<int64_t>(size - done, 1 << 20)));
        if (n <= 0) {
            break;
        }
        done += n;
    }
    if (close(fd) != 0 || done != size) {
        unlink(name.c_str());
        return false;
    }
    *path = name;
    return true;
}

// The UTF-8 text is converted to UTF-16LE in a zero-filled buffer, given two bytes less than its
// size, before it is passed to the wide log formatter.
void WriteWideLog(const char16_t *format, const std::string &text) {
    char16_t wide[1024] = {};
    ConvertStringCharCode(text.c_str(), -1, kCharCodeUtf8, wide, sizeof wide - 2, kCharCodeUtf16LE);
    PrintLogUtf16(format, wide);
}

// The voice is zeroed, which leaves endFrame at 0 rather than -1. Buffer.Valid also becomes 0, so
// the refill and pause steps do nothing until StartVoice runs.
void ReleaseVoice() {
    SoundLock lock;
    if (voice.buffer.Valid != 0) {
        ReleaseSoundBuffer(&voice.buffer);
    }
    voice = MidiVoice{};
}

// Renders into the ring from the write position up to frames more.
void RenderAhead(int64_t frames) {
    while (frames > 0) {
        const int64_t chunk = std::min(frames, kRenderChunkFrames);
        void *part1 = nullptr, *part2 = nullptr;
        int64_t size1 = 0, size2 = 0;
        // The lock can return two parts when the span wraps. For example, with written at 32000
        // and chunk at 2048, the span starts at byte 128000. part1 then holds 768 frames up to the
        // ring's end, and part2 holds 1280 frames from offset 0.
        if (LockSoundBuffer(&voice.buffer, (voice.written % kRingFrames) * 4, chunk * 4, &part1, &size1, &part2,
                            &size2) != 0) {
            return;
        }
        int64_t at = voice.written;
        for (auto [part, bytes] : {std::pair{part1, size1}, std::pair{part2, size2}}) {
            if (part == nullptr || bytes <= 0) {
                continue;
            }
            // A non-negative result is where the piece ended inside this part, and it is made
            // absolute by adding the part's starting frame.
            const int end = RenderMciMidi(static_cast<int16_t *>(part), static_cast<int>(bytes / 4));
            if (end >= 0) {
                voice.endFrame = at + end;
            }
            at += bytes / 4;
        }
        UnlockSoundBuffer(&voice.buffer, part1, size1, part2, size2);
        // If locking fails, written stays where it was, and the frames that were not rendered are
        // retried on the next refill.
        voice.written = at;
        frames -= chunk;
    }
}

int StartVoice() {
    SoundLock lock;
    // The format is 16-bit stereo PCM at the synth's rate, with 4-byte blocks to match the
    // 4-bytes-per-frame arithmetic used throughout.
    const WAVEFORMATEX format{kWaveFormatPcm, 2, kMciMidiRate, kMciMidiRate * 4, 4, 16, 0};
    voice = MidiVoice{};
    voice.endFrame = -1;
    if (CreateSoundBuffer(&voice.buffer, kRingFrames * 4, &format, nullptr, 0, 0, 0) != 0) {
        return -1;
    }
    // A lead of frames is rendered before playback starts, so the mixer's first reads find sound.
    RenderAhead(kLeadFrames);
    return PlaySoundBuffer(&voice.buffer, 1);
}

void CloseDevice() {
    SendMciCommand(SoundOutput.mciDeviceId, MCI_CLOSE, 0, nullptr);
    ReleaseVoice();
}

} // namespace

// On a loop the device plays again from the start with the kept key shift. Otherwise, a device
// that is still playing is closed and the voice released.
int OnMidiPlayEnd() {
    if (SoundOutput.midiLoop == 1) {
        MciPlayParams play{GetMainWindowHandle(), 0, 0, currentKeyShift};
        SendMciCommand(SoundOutput.mciDeviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play);
        {
            // The new start follows closely on what the mixer plays now.
            SoundLock lock;
            // Sound rendered past the old end is dropped by moving the writer back, so the replay
            // is heard at most 1024 frames after the mixer's current frame.
            voice.written = std::min(voice.written, voice.consumed + kRestartLeadFrames);
            voice.endFrame = -1;
        }
        SoundOutput.mciPlaying = 1;
    } else if (SoundOutput.mciPlaying == 1) {
        CloseDevice();
        SoundOutput.mciPlaying = 0;
    }
    return 0;
}

// In sequencer mode the stop goes through OnMidiPlayEnd, so the loop flag must be cleared
// beforehand, or the piece would be replayed instead of closed.
int StopMidiMusic(MusicHandle *music) {
    if (SoundOutput.midiMode == 0) {
        OnMidiPlayEnd();
        for (int i = 0; i < 5; ++i) {
            RunMessagePumpOnce();
        }
    }
    if (SoundOutput.midiMode == 1 || SoundOutput.midiMode == 2) {
        if (music != nullptr) {
            StopDirectMusicSegment(music);
        }
    }
    if (SoundOutput.midiTempFileFlag == 1) {
        DeleteMidiTempFile();
        SoundOutput.midiTempFileFlag = 0;
    }
    return 0;
}

// In modes 1 and 2 music is dereferenced, so callers must pass a handle there.
int IsMidiMusicPlaying(MusicHandle *music) {
    switch (SoundOutput.midiMode) {
    case 0:
        return SoundOutput.mciPlaying;
    case 1:
    case 2:
        return music->Playing;
    default:
        return -1;
    }
}

int UpdateMidiMusicState(MusicHandle *music) {
    if (SoundOutput.midiMode == 1 || SoundOutput.midiMode == 2) {
        return UpdateDirectMusicState(music);
    }
    // The sequencer device reports its end as a window message instead.
    return 0;
}

void ClearMidiLoopRequest() {
    SoundOutput.midiLoop = 0;
}

void DeleteMidiTempFile() {
    // The name is cleared even when the file was not deleted because it failed the ownership
    // check.
    if (!SoundOutput.midiTempFileName.empty() && IsOwnTempFile(SoundOutput.midiTempFileName)) {
        unlink(SoundOutput.midiTempFileName.c_str());
    }
    SoundOutput.midiTempFileName.clear();
}

namespace {

// Any current music is released first. A device still playing without a handle is stopped with its
// loop cleared. On any failure the new handle is deleted and -1 is returned.
DxHandleValue PlayPiece(const std::string &path, const void *image, int64_t size, int loop, int startMs, int keyShift) {
    ReleaseCurrentMusic();
    if (SoundOutput.mciPlaying != 0) {
        // A piece without a handle of its own still holds the device.
        ClearMidiLoopRequest();
        StopMidiMusic(nullptr);
    }
    const DxHandleValue handle = AddHandle(kHandleTypeMusic, 0, -1);
    auto *music = handle < 0 ? nullptr : reinterpret_cast<MusicHandle *>(CheckHandle(kHandleTypeMusic, handle));
    if (music == nullptr) {
        return -1;
    }
    if (image != nullptr) {
        // The handle keeps its own copy of the image, which is independent of the caller's buffer.
        music->Image = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(size), __FILE__, __LINE__));
        if (music->Image == nullptr) {
            DeleteHandle(handle, 0, 0);
            return -1;
        }
        std::memcpy(music->Image, image, static_cast<size_t>(size));
        music->ImageSize = static_cast<int>(size);
    }
    MciOpenParams open{GetMainWindowHandle(), 0, "sequencer", path.c_str()};
    // An open error equal to MCIERR_HARDWARE is logged with a different message from other open
    // errors.
    const uint32_t error = SendMciCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, &open);
    if (error != 0) {
        WriteWideLog(error == MCIERR_HARDWARE ? u"MIDI 音源の準備に失敗しました : %s"
                                              : u"MIDI ファイルのオープンに失敗しました : %s",
                     path);
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    SoundOutput.mciDeviceId = open.deviceId;
    SoundOutput.midiLoop = loop != 0 ? 1 : 0;
    currentKeyShift = keyShift;
    // A negative startMs is clamped to 0, which plays from the start.
    MciPlayParams play{GetMainWindowHandle(), static_cast<uint32_t>(std::max(startMs, 0)), 0, keyShift};
    // If either the device's play or the voice fails, the device is closed and the voice released,
    // so no half-started state remains.
    if (SendMciCommand(open.deviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play) != 0 || StartVoice() != 0) {
        WriteWideLog(u"MIDI の再生に失敗しました : %s", path);
        CloseDevice();
        SoundOutput.midiLoop = 0;
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    SoundOutput.mciPlaying = 1;
    music->Playing = 1;
    CurrentMusic = CurrentMusicRecord{handle, 2};
    return handle;
}

} // namespace

DxHandleValue PlayMidiMusicFile(const char16_t *path, int loop) {
    if (IsSoundOutputStarted() == 0 || path == nullptr) {
        return -1;
    }
    return PlayPiece(ResolvePathIgnoringCase(path), nullptr, 0, loop, 0, 0);
}

DxHandleValue PlayMidiMusicMemory(const void *image, int64_t size, int loop) {
    return PlayMidiMusicMemoryFrom(image, size, loop, 0, 0);
}

DxHandleValue PlayMidiMusicMemoryFrom(const void *image, int64_t size, int loop, int startMs, int keyShift) {
    // The size is capped at INT_MAX because PlayPiece stores it in the handle's int ImageSize.
    if (IsSoundOutputStarted() == 0 || image == nullptr || size <= 0 || size > INT_MAX) {
        return -1;
    }
    std::string path;
    if (!WriteTempFile(image, size, &path)) {
        WriteLogUtf16(u"MIDI 用の一時ファイルの作成に失敗しました\n");
        return -1;
    }
    const DxHandleValue handle = PlayPiece(path, image, size, loop, startMs, keyShift);
    if (handle < 0) {
        // On failure the temporary file is removed here. On success its name is recorded so that
        // StopMidiMusic deletes it.
        if (IsOwnTempFile(path)) {
            unlink(path.c_str());
        }
        return -1;
    }
    SoundOutput.midiTempFileName = path;
    SoundOutput.midiTempFileFlag = 1;
    return handle;
}

int SetMidiMusicVolume(DxHandleValue handle, int volume) {
    auto *music =
        IsSoundOutputStarted() == 0 ? nullptr : reinterpret_cast<MusicHandle *>(CheckHandle(kHandleTypeMusic, handle));
    if (music == nullptr) {
        return -1;
    }
    music->volume = std::clamp(volume, 0, 255);
    SoundLock lock;
    if (CurrentMusic.handle == handle && voice.buffer.Valid != 0) {
        // The handle's volume as a level in hundredths of a decibel.
        const int level =
            music->volume == 0 ? -10000 : static_cast<int>(std::log10(music->volume / 255.0) * 20.0 * 100.0);
        SetSoundBufferVolumeAll(&voice.buffer, std::max(level, -10000));
    }
    return 0;
}

void SetMidiSoundFont(const char16_t *path) {
    // A null or empty path passes null to the synth.
    SetMciMidiSoundFont(path != nullptr && path[0] != 0 ? ResolvePathIgnoringCase(path).c_str() : nullptr);
}

int CheckMidiSoundFont() {
    if (FindMciMidiSoundFont()[0] != '\0') {
        return 0;
    }
    WriteLogUtf16(u"MIDI 用のサウンドフォントが見つかりません。MIDI は再生されません\n");
    return -1;
}

int PauseMidiMusic(DxHandleValue handle, int pause) {
    auto *music =
        IsSoundOutputStarted() == 0 ? nullptr : reinterpret_cast<MusicHandle *>(CheckHandle(kHandleTypeMusic, handle));
    if (music == nullptr) {
        return -1;
    }
    SoundLock lock;
    // Returning 0 for a handle that is not current, a missing voice or an unchanged state makes
    // repeated calls harmless.
    if (CurrentMusic.handle != handle || voice.buffer.Valid == 0 || (pause != 0) == (voice.musicPaused != 0)) {
        return 0;
    }
    // The synth renders nothing while paused, so the piece goes on from the
    // frame the voice stopped at.
    voice.musicPaused = pause != 0 ? 1 : 0;
    // While all sounds are paused, only wasPlaying is set, so PauseMidiVoice's resume honours the
    // music's own pause.
    if (voice.paused != 0) {
        voice.wasPlaying = pause != 0 ? 0 : 1;
    } else if (pause != 0) {
        StopSoundBuffer(&voice.buffer, 0);
    } else {
        PlaySoundBuffer(&voice.buffer, 1);
    }
    return 0;
}

void SetMidiMusicTempo(double factor) {
    currentTempo = std::clamp(factor, 0.01, 100.0); // as the device holds it
    SetMciMidiTempo(factor);
}

int GetMidiMusicPositionMs() {
    const int rendered = GetMciMidiPositionMs();
    if (rendered < 0) {
        return -1;
    }
    SoundLock lock;
    // The synth runs ahead of the mixer by what the ring holds unheard.
    const int64_t ahead = std::max<int64_t>(voice.written - voice.consumed, 0);
    // The unheard frames are converted to milliseconds of the piece, scaled by tempo. For example,
    // at 44100 frames a second, 8192 frames at tempo 1.0 are about 186 ms.
    const double aheadMs = static_cast<double>(ahead) * 1000.0 / kMciMidiRate * currentTempo;
    return std::max(0, static_cast<int>(rendered - aheadMs));
}

int GetMidiMusicLengthMs() {
    return GetMciMidiLengthMs();
}

int GetMidiImageLengthMs(const void *image, int64_t size) {
    if (image == nullptr || size <= 0) {
        return -1;
    }
    return MeasureMidiLengthMs(static_cast<const uint8_t *>(image), static_cast<size_t>(size));
}

void RefillMidiVoice() {
    SoundLock lock;
    if (voice.buffer.Valid == 0 || voice.paused != 0 || voice.musicPaused != 0) {
        return;
    }
    // The mixer's advance is its forward distance around the ring. For example, a lastPosition of
    // 32000 and a position of 500 give (500 - 32000 + 32768) % 32768 = 1268 frames.
    const int64_t position = voice.buffer.Position % kRingFrames;
    voice.consumed += (position - voice.lastPosition + kRingFrames) % kRingFrames;
    voice.lastPosition = position;
    if (voice.endFrame >= 0 && voice.consumed >= voice.endFrame) {
        // The end has been heard: the window gets its notification.
        voice.endFrame = -1;
        PostMciMidiEnd();
    }
    if (voice.consumed > voice.written) {
        voice.written = voice.consumed; // the mixer overtook the writer
    }
    // When written is already at least 8192 frames past consumed, the count is zero or negative
    // and nothing is rendered.
    RenderAhead(voice.consumed + kLeadFrames - voice.written);
}

void PauseMidiVoice(int pause) {
    SoundLock lock;
    if (voice.buffer.Valid == 0) {
        return;
    }
    if (pause != 0) {
        if (voice.paused == 0) {
            voice.paused = 1;
            // Only a buffer that was actually playing, and not paused by the music, is marked to
            // restart on resume.
            voice.wasPlaying = voice.musicPaused == 0 && GetSoundBufferStatus(&voice.buffer) == 1 ? 1 : 0;
            StopSoundBuffer(&voice.buffer, 0);
        }
    } else if (voice.paused != 0) {
        voice.paused = 0;
        if (voice.wasPlaying != 0) {
            PlaySoundBuffer(&voice.buffer, 1);
        }
    }
}

void EndMidiOutput() {
    // A device id of 0 means no device is open, so no close is sent.
    if (SoundOutput.mciDeviceId != 0) {
        SendMciCommand(SoundOutput.mciDeviceId, MCI_CLOSE, 0, nullptr);
    }
    ReleaseVoice();
    SoundOutput.mciDeviceId = 0;
    SoundOutput.mciPlaying = 0;
    SoundOutput.midiLoop = 0;
}
