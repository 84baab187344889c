/*
 * Emulates one MCI sequencer device on FluidSynth, whose functions are bound from the shared
 * library the first time they are needed. All state lives in one Sequencer guarded by its mutex.
 * SendMciCommand opens a MIDI file (read, checked, tempo-mapped, synth started), plays it by
 * building a new FluidSynth player that seeks to the requested start, and closes it. The audio
 * side calls RenderMciMidi to pull stereo 16-bit frames, and that call records the end of the
 * piece; PostMciMidiEnd, called on its own, then posts the completion message once. EndMciMidi
 * closes the device and frees the synth.
 */
#include "platform/mci_midi.h"

#include <fluidsynth.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi_tempo_map.h"
#include "platform/sdl_window.h"
#include "platform/shared_library.h"

namespace {

// FluidSynth is opened when the synth first starts, not at program start: it
// pulls in some sixty libraries (sound servers, its own file and thread
// layers), and most games play no MIDI.
#define VESK_FLUID_FUNCTIONS(X)                                                                                        \
    X(fluid_set_log_function)                                                                                          \
    X(new_fluid_settings)                                                                                              \
    X(delete_fluid_settings)                                                                                           \
    X(fluid_settings_setnum)                                                                                           \
    X(fluid_settings_setstr)                                                                                           \
    X(fluid_settings_setint)                                                                                           \
    X(new_fluid_synth)                                                                                                 \
    X(delete_fluid_synth)                                                                                              \
    X(fluid_synth_sfload)                                                                                              \
    X(fluid_synth_system_reset)                                                                                        \
    X(fluid_synth_all_sounds_off)                                                                                      \
    X(fluid_synth_handle_midi_event)                                                                                   \
    X(fluid_synth_noteon)                                                                                              \
    X(fluid_synth_noteoff)                                                                                             \
    X(fluid_synth_key_pressure)                                                                                        \
    X(fluid_synth_write_s16)                                                                                           \
    X(fluid_midi_event_get_type)                                                                                       \
    X(fluid_midi_event_get_channel)                                                                                    \
    X(fluid_midi_event_get_key)                                                                                        \
    X(fluid_midi_event_get_velocity)                                                                                   \
    X(fluid_midi_event_get_value)                                                                                      \
    X(new_fluid_player)                                                                                                \
    X(delete_fluid_player)                                                                                             \
    X(fluid_player_add_mem)                                                                                            \
    X(fluid_player_set_playback_callback)                                                                              \
    X(fluid_player_set_tempo)                                                                                          \
    X(fluid_player_seek)                                                                                               \
    X(fluid_player_play)                                                                                               \
    X(fluid_player_stop)                                                                                               \
    X(fluid_player_get_status)                                                                                         \
    X(fluid_player_get_total_ticks)                                                                                    \
    X(fluid_player_get_current_tick)

// One function pointer per name in the list, plus whether every one of them bound.
struct FluidLibrary {
    bool loaded = false;
    VESK_FLUID_FUNCTIONS(VESK_LIBRARY_POINTER)
};

FluidLibrary LoadFluid() {
    FluidLibrary library;
    SharedLibraries fluid({"libfluidsynth.so.3"});
#define VESK_FLUID_BIND(name) fluid.Bind(library.name, #name) &&
    // The macro expands to Bind(...) && Bind(...) && ... && true, so binding stops at the first
    // name that fails, leaving loaded false and the later pointers unbound.
    library.loaded = VESK_FLUID_FUNCTIONS(VESK_FLUID_BIND) true;
#undef VESK_FLUID_BIND
    if (!library.loaded) {
        std::fprintf(stderr, "[FluidSynth] %s\n", fluid.Error().c_str());
    }
    return library;
}

// The library, opened on first use (it stays open for the run).
const FluidLibrary &Fluid() {
    // A function-local static: it is initialised once even when first called from several threads,
    // and a failed load is never retried.
    static const FluidLibrary library = LoadFluid();
    return library;
}

// FluidSynth renders and runs its sequencer in blocks of this many frames;
// the end of a piece is found to within one block.
constexpr int kBlockFrames = 64;
// Larger files are not MIDI music.
constexpr std::streamoff kMaxPieceBytes = 64 << 20;
// The drum channel (10) keeps its keys under a key shift.
constexpr int kDrumChannel = 9;
// Limits for the tempo factor; SetMciMidiTempo clamps into them, so a zero or negative factor
// never reaches the player.
constexpr double kMinTempo = 0.01, kMaxTempo = 100.0;

// openDevice is 0 while nothing is open, and nextDevice hands out ids from 1 up. playing runs from
// a successful play until the end or a close. endReached and endPosted make the end notification
// go out once per play.
struct Sequencer {
    std::mutex mutex;
    std::string soundFontSetting;
    // Owns the string whose pointer FindMciMidiSoundFont returns.
    std::string foundSoundFont;
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    fluid_player_t *player = nullptr;
    uint32_t openDevice = 0;
    uint32_t nextDevice = 1;
    std::vector<uint8_t> piece;
    MidiTempoMap tempoMap; // of the open piece
    double tempo = 1.0;    // factor of the piece's own tempo
    int32_t keyShift = 0;  // of the play under way
    PlatformWindow *notifyWindow = nullptr;
    bool notify = false;
    bool playing = false;
    bool endReached = false;
    bool endPosted = false;
};

Sequencer &State() {
    static Sequencer sequencer;
    return sequencer;
}

bool Readable(const std::string &path) {
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

// FluidSynth writes its messages to standard error; the layer logs its own.
void SilenceFluidLog() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
        Fluid().fluid_set_log_function(level, nullptr, nullptr);
    }
}

// FluidSynth's default soundfont, as the library gave it when the project was
// configured: the sound start looks for it without opening the library.
std::string SoundFontPath(const Sequencer &s) {
    return s.soundFontSetting.empty() ? VESK_DEFAULT_SOUNDFONT : s.soundFontSetting;
}

// The synth is deleted before the settings it was made from; both pointers end null, so a second
// call does nothing.
void DeleteSynth(Sequencer &s) {
    if (s.synth != nullptr) {
        Fluid().delete_fluid_synth(s.synth);
    }
    if (s.settings != nullptr) {
        Fluid().delete_fluid_settings(s.settings);
    }
    s.synth = nullptr;
    s.settings = nullptr;
}

// A running synth is kept as it is, so a soundfont set after it started takes effect only once
// EndMciMidi has deleted it.
bool StartSynth(Sequencer &s) {
    if (s.synth != nullptr) {
        return true;
    }
    // Without a soundfont the library is not even opened.
    const std::string path = SoundFontPath(s);
    if (!Readable(path) || !Fluid().loaded) {
        return false;
    }
    SilenceFluidLog();
    s.settings = Fluid().new_fluid_settings();
    if (s.settings == nullptr) {
        return false;
    }
    // With the player timed by samples, playback advances only as RenderMciMidi renders, at this
    // rate.
    Fluid().fluid_settings_setnum(s.settings, "synth.sample-rate", kMciMidiRate);
    Fluid().fluid_settings_setstr(s.settings, "player.timing-source", "sample");
    Fluid().fluid_settings_setint(s.settings, "synth.cpu-cores", 1);
    s.synth = Fluid().new_fluid_synth(s.settings);
    // A failed synth or soundfont load deletes both the synth and the settings, so the next open
    // tries from scratch.
    if (s.synth == nullptr || Fluid().fluid_synth_sfload(s.synth, path.c_str(), 1) == FLUID_FAILED) {
        DeleteSynth(s);
        return false;
    }
    return true;
}

// The piece ends where its longest track ends. The player's own done state
// comes only after every voice has died away, seconds later.
bool PieceEnded(fluid_player_t *player) {
    // Without a positive total tick count, only the player's done status ends the piece.
    const int total = Fluid().fluid_player_get_total_ticks(player);
    return Fluid().fluid_player_get_status(player) == FLUID_PLAYER_DONE ||
           (total > 0 && Fluid().fluid_player_get_current_tick(player) >= total);
}

// Stops and deletes any player and silences the synth; the synth and the open piece stay for the
// next play.
void DropPlayer(Sequencer &s) {
    if (s.player != nullptr) {
        Fluid().fluid_player_stop(s.player);
        Fluid().delete_fluid_player(s.player);
        s.player = nullptr;
    }
    if (s.synth != nullptr) {
        // The reset first: after it, a note the piece left on would sound
        // again at the next render; the sounds-off then silences everything.
        Fluid().fluid_synth_system_reset(s.synth);
        Fluid().fluid_synth_all_sounds_off(s.synth, -1);
    }
    s.playing = false;
}

bool LooksLikeMidi(const std::vector<uint8_t> &bytes) {
    // 14 bytes hold the MThd tag, the 4-byte header length and the 6-byte header body.
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
        return false;
    }
    const uint32_t headerLength =
        (uint32_t{bytes[4]} << 24) | (uint32_t{bytes[5]} << 16) | (uint32_t{bytes[6]} << 8) | bytes[7];
    // The big-endian length must be at least 6 and fit after the 8-byte chunk prefix; for example,
    // a 14-byte file passes only with length 6.
    return headerLength >= 6 && headerLength <= bytes.size() - 8;
}

// The player's events on their way to the synth: notes moved by the key
// shift, everything else as it is.
int ShiftedEvent(void *data, fluid_midi_event_t *event) {
    const Sequencer &s = *static_cast<const Sequencer *>(data);
    const FluidLibrary &fluid = Fluid();
    const int type = fluid.fluid_midi_event_get_type(event);
    const int channel = fluid.fluid_midi_event_get_channel(event);
    // Note off, note on and polyphonic key pressure are the only status types here that carry a
    // key.
    const bool note = type == 0x80 || type == 0x90 || type == 0xA0;
    if (s.keyShift == 0 || !note || channel == kDrumChannel) {
        return fluid.fluid_synth_handle_midi_event(s.synth, event);
    }
    const int key = fluid.fluid_midi_event_get_key(event) + s.keyShift;
    // A shifted key outside 0..127 is dropped but reported as handled: key 120 with a shift of +10
    // gives 130 and makes no sound. Note on and note off shift alike, so an off finds its note.
    if (key < 0 || key > 127) {
        return FLUID_OK;
    }
    if (type == 0x90) {
        return fluid.fluid_synth_noteon(s.synth, channel, key, fluid.fluid_midi_event_get_velocity(event));
    }
    if (type == 0x80) {
        return fluid.fluid_synth_noteoff(s.synth, channel, key);
    }
    // The only type left is 0xA0, key pressure.
    return fluid.fluid_synth_key_pressure(s.synth, channel, key, fluid.fluid_midi_event_get_value(event));
}

uint32_t ReadPiece(const char *path, std::vector<uint8_t> *bytes) {
    // Opened at the end, so tellg gives the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return MCIERR_FILE_NOT_FOUND;
    }
    const std::streamoff size = in.tellg();
    // An empty file, or one over kMaxPieceBytes, is refused before any buffer is allocated.
    if (size <= 0 || size > kMaxPieceBytes) {
        return MCIERR_INVALID_FILE;
    }
    bytes->resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(bytes->data()), size)) {
        return MCIERR_INVALID_FILE;
    }
    return LooksLikeMidi(*bytes) ? 0 : MCIERR_INVALID_FILE;
}

// The file and its tempo map are checked before the synth starts, so a bad file never loads
// FluidSynth; the state changes only after every step has succeeded.
uint32_t Open(Sequencer &s, uint32_t flags, MciOpenParams *params) {
    if (params == nullptr || (flags & MCI_OPEN_ELEMENT) == 0 || params->elementName == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    if ((flags & MCI_OPEN_TYPE) != 0 && params->deviceType != nullptr &&
        strcasecmp(params->deviceType, "sequencer") != 0) {
        return MCIERR_INVALID_DEVICE_ID;
    }
    // Only one device can be open at a time.
    if (s.openDevice != 0) {
        return MCIERR_DEVICE_OPEN;
    }
    std::vector<uint8_t> piece;
    if (const uint32_t error = ReadPiece(params->elementName, &piece); error != 0) {
        return error;
    }
    MidiTempoMap tempoMap;
    if (!ReadMidiTempoMap(piece.data(), piece.size(), &tempoMap)) {
        return MCIERR_INVALID_FILE;
    }
    if (!StartSynth(s)) {
        return MCIERR_HARDWARE;
    }
    s.piece = std::move(piece);
    s.tempoMap = std::move(tempoMap);
    // Ids count up and skip 0 when they wrap, so 0 stays the mark for no open device.
    s.openDevice = s.nextDevice++;
    if (s.nextDevice == 0) {
        s.nextDevice = 1;
    }
    s.endReached = s.endPosted = false;
    params->deviceId = s.openDevice;
    return 0;
}

uint32_t Play(Sequencer &s, uint32_t flags, MciPlayParams *params) {
    const bool from = (flags & MCI_FROM) != 0;
    if (from && params == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    // A play without MCI_FROM keeps a player that has not reached the end, and only the
    // notification settings change; otherwise a new player starts.
    const bool restart = from || s.player == nullptr || s.endReached;
    if (restart) {
        DropPlayer(s);
        // A kept player keeps its earlier shift; a restart without MCI_FROM resets the shift to 0.
        s.keyShift = from ? params->keyShift : 0;
        // A start past the end ends at once (and a loop starts over).
        const double ticks = from ? MidiMsToTicks(s.tempoMap, params->from) : 0.0;
        const int start = static_cast<int>(std::min<double>(ticks, s.tempoMap.totalTicks));
        s.player = Fluid().new_fluid_player(s.synth);
        // Any failing step drops the half-built player. The callback gets &s, so ShiftedEvent
        // reads the synth and the key shift under the lock RenderMciMidi holds.
        if (s.player == nullptr || Fluid().fluid_player_add_mem(s.player, s.piece.data(), s.piece.size()) != FLUID_OK ||
            Fluid().fluid_player_set_playback_callback(s.player, ShiftedEvent, &s) != FLUID_OK ||
            Fluid().fluid_player_set_tempo(s.player, FLUID_PLAYER_TEMPO_INTERNAL, s.tempo) != FLUID_OK ||
            (start > 0 && Fluid().fluid_player_seek(s.player, start) != FLUID_OK) ||
            Fluid().fluid_player_play(s.player) != FLUID_OK) {
            DropPlayer(s);
            return MCIERR_HARDWARE;
        }
    }
    // Each play replaces the notify target, so a later play without MCI_NOTIFY cancels an earlier
    // request.
    s.notify = (flags & MCI_NOTIFY) != 0 && params != nullptr;
    s.notifyWindow = s.notify ? params->callback : nullptr;
    s.playing = true;
    s.endReached = s.endPosted = false;
    return 0;
}

// Returns to the unopened state but keeps the synth and its loaded soundfont for the next open.
void Close(Sequencer &s) {
    DropPlayer(s);
    s.piece.clear();
    s.piece.shrink_to_fit();
    s.tempoMap = MidiTempoMap{};
    s.openDevice = 0;
    s.notify = false;
    s.notifyWindow = nullptr;
    s.endReached = s.endPosted = false;
}

} // namespace

// Every command runs under the state mutex. Only an open needs no id; play and close must name the
// open device, and id 0 never matches.
uint32_t SendMciCommand(uint32_t deviceId, uint32_t message, uint32_t flags, void *params) {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (message == MCI_OPEN) {
        return Open(s, flags, static_cast<MciOpenParams *>(params));
    }
    if (message != MCI_PLAY && message != MCI_CLOSE) {
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
    if (deviceId == 0 || deviceId != s.openDevice) {
        return MCIERR_INVALID_DEVICE_ID;
    }
    if (message == MCI_PLAY) {
        return Play(s, flags, static_cast<MciPlayParams *>(params));
    }
    Close(s);
    return 0;
}

void SetMciMidiSoundFont(const char *path) {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Read when the synth next starts; see StartSynth.
    s.soundFontSetting = path != nullptr ? path : "";
}

const char *FindMciMidiSoundFont() {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unreadable path gives an empty string; the next call overwrites the buffer behind the
    // pointer.
    s.foundSoundFont = SoundFontPath(s);
    if (!Readable(s.foundSoundFont)) {
        s.foundSoundFont.clear();
    }
    return s.foundSoundFont.c_str();
}

// out takes frames of interleaved stereo, 4 bytes each. Returns -1 when the piece does not end in
// this call (and silence when idle). At the end it returns the frames rendered before it and
// zeroes the rest: with 200 frames the blocks are 64, 64, 64 and 8, and an end after the second
// block returns 128 and zeroes 72 frames.
int RenderMciMidi(int16_t *out, int frames) {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.playing || s.player == nullptr) {
        std::memset(out, 0, static_cast<size_t>(frames) * 4);
        return -1;
    }
    for (int done = 0; done < frames;) {
        const int block = std::min(kBlockFrames, frames - done);
        // Left goes to even samples and right to odd ones: offsets 0 and 1, stride 2 in the same
        // buffer.
        Fluid().fluid_synth_write_s16(s.synth, block, out + done * 2, 0, 2, out + done * 2, 1, 2);
        done += block;
        if (PieceEnded(s.player)) {
            std::memset(out + done * 2, 0, static_cast<size_t>(frames - done) * 4);
            s.playing = false;
            s.endReached = true;
            return done;
        }
    }
    return -1;
}

// RenderMciMidi only records the end; the message to the window is posted here, once per ended
// play, and only when that play asked for notification.
void PostMciMidiEnd() {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.endReached || s.endPosted || !s.notify) {
        return;
    }
    s.endPosted = true;
    PostPlatformMessage(s.notifyWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<MessageParam>(s.openDevice));
}

int IsMciMidiPlaying() {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.playing ? 1 : 0;
}

// Deleting the synth as well means the next open starts a new one and reads the soundfont setting
// again.
void EndMciMidi() {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    Close(s);
    DeleteSynth(s);
}

// The factor is stored for players built later and applied at once to a running one; for example,
// 0 becomes 0.01.
void SetMciMidiTempo(double factor) {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.tempo = std::clamp(factor, kMinTempo, kMaxTempo);
    if (s.player != nullptr) {
        Fluid().fluid_player_set_tempo(s.player, FLUID_PLAYER_TEMPO_INTERNAL, s.tempo);
    }
}

int GetMciMidiLengthMs() {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.openDevice == 0) {
        return -1;
    }
    // Rounded to the nearest millisecond, while the position below is truncated, so the position
    // never exceeds the length.
    return static_cast<int>(MidiTicksToMs(s.tempoMap, s.tempoMap.totalTicks) + 0.5);
}

int GetMciMidiPositionMs() {
    Sequencer &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.player == nullptr) {
        return -1;
    }
    // Clamped to the piece, so the position stays within 0 and the length.
    const int tick =
        std::clamp<int>(Fluid().fluid_player_get_current_tick(s.player), 0, static_cast<int>(s.tempoMap.totalTicks));
    return static_cast<int>(MidiTicksToMs(s.tempoMap, tick));
}

// Works on the caller's bytes without the synth or the state lock, with the same rounding as
// GetMciMidiLengthMs.
int MeasureMidiLengthMs(const uint8_t *bytes, size_t size) {
    MidiTempoMap map;
    if (!ReadMidiTempoMap(bytes, size, &map)) {
        return -1;
    }
    return static_cast<int>(MidiTicksToMs(map, map.totalTicks) + 0.5);
}
