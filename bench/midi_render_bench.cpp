// Ten seconds of a MIDI piece rendered through the sequencer device, the
// layer's MIDI voice and the own mixer, against bare fluid_synth_write_s16
// calls on a synth with the same soundfont and settings.
#include <benchmark/benchmark.h>

#include <fluidsynth.h>

#include <cstdlib>
#include <vector>

#include "platform/mci_midi.h"
#include "platform/sdl_audio.h"
#include "rezov/base/char_code.h"
#include "rezov/sound/midi_output.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/sound_system.h"
#include "support/midi_writer.h"

namespace {

// The soundfont both sides use; the bare synth skips when it cannot load it.
constexpr char kSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kRate = 44100;
constexpr int kBlock = 512;
// kFrames is 441,000 sample frames, ten seconds at 44,100 per second; rendering works in blocks of
// 512.
constexpr int kFrames = kRate * 10;

// Ten seconds of chords at 120 beats a minute, then the end.
std::vector<uint8_t> TenSecondPiece() {
    MidiPiece piece;
    piece.program = 0;
    for (uint32_t beat = 0; beat < 20; ++beat) {
        for (uint8_t key : {60, 64, 67}) {
            // Each beat holds a three-note chord from tick beat * 480 to 400 ticks later, shifted
            // up by beat % 5: beat 7 plays 62, 66 and 69.
            piece.notes.push_back({beat * 480, beat * 480 + 400, static_cast<uint8_t>(key + beat % 5)});
        }
    }
    // The piece ends at tick 9,600, the end of the twentieth beat.
    piece.endTick = 20 * 480;
    return MakeMidi(piece);
}

void BM_MidiThroughVoiceAndMixer(benchmark::State &state) {
    // The dummy driver is used only when no driver is already chosen.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    SetDefaultCharCodes();
    SetSdlAudioOutputSetting(1, kRate);
    SetMciMidiSoundFont(kSoundFont);
    if (InitSoundSystem() != 0) {
        state.SkipWithError("no audio device");
        return;
    }
    // The device is paused; the loop below drives the mixer itself.
    SdlAudioPause(1);
    const std::vector<uint8_t> piece = TenSecondPiece();
    // out holds one block of interleaved stereo 16-bit samples: 512 frames, 1,024 values, 2,048
    // bytes.
    std::vector<int16_t> out(kBlock * 2);
    auto *bytes = reinterpret_cast<uint8_t *>(out.data());
    for (auto _ : state) {
        state.PauseTiming();
        // Starting the piece is excluded from the timing.
        const DxHandleValue handle = PlayMidiMusicMemory(piece.data(), static_cast<int64_t>(piece.size()), 0);
        state.ResumeTiming();
        if (handle < 0) {
            state.SkipWithError("no MIDI");
            break;
        }
        // The loop runs while done < 441,000, so it makes 862 blocks, or 441,344 frames, a little
        // over ten seconds.
        for (int done = 0; done < kFrames; done += kBlock) {
            // Left samples go at bytes and right at bytes + 2, each stepping 4 bytes per frame, so
            // out fills interleaved.
            MixOwnSoundBuffers(bytes, bytes + 2, 4, kBlock);
            UpdateStreamSounds();
            benchmark::DoNotOptimize(out.data());
        }
    }
    TerminateSoundSystem();
    SetSdlAudioOutputSetting(0, 0);
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MidiThroughVoiceAndMixer)->Unit(benchmark::kMillisecond);

void BM_MidiBareSynth(benchmark::State &state) {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    fluid_settings_t *settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    // With the sample timing source the player advances by rendered samples, not wall-clock time,
    // so rendering faster than real time still plays the whole piece.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t *synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, kSoundFont, 1) == FLUID_FAILED) {
        state.SkipWithError("no soundfont");
        return;
    }
    const std::vector<uint8_t> piece = TenSecondPiece();
    std::vector<int16_t> out(kBlock * 2);
    for (auto _ : state) {
        state.PauseTiming();
        fluid_player_t *player = new_fluid_player(synth);
        fluid_player_add_mem(player, piece.data(), piece.size());
        fluid_player_play(player);
        state.ResumeTiming();
        for (int done = 0; done < kFrames; done += kBlock) {
            // Left goes to out[0] and right to out[1], both with stride 2, the same interleaving
            // as the mixer path.
            fluid_synth_write_s16(synth, kBlock, out.data(), 0, 2, out.data(), 1, 2);
            benchmark::DoNotOptimize(out.data());
        }
        // Stopping and deleting the player and resetting the synth are untimed, so the next pass
        // starts from silence.
        state.PauseTiming();
        fluid_player_stop(player);
        delete_fluid_player(player);
        fluid_synth_system_reset(synth);
        state.ResumeTiming();
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MidiBareSynth)->Unit(benchmark::kMillisecond);

} // namespace
