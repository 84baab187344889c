// The libraries the player opens only when a game first uses them: a start
// loads none of them, a game that uses each loads it and the feature works,
// and a library that cannot be opened leaves its feature unavailable without
// ending the game. The dynamic linker's own trace (LD_DEBUG) of the real
// player tells what was loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/loopback_http_server.h"
#include "support/media_fixtures.h"
#include "support/midi_writer.h"
#include "support/sound_tools.h"
#include "support/temp_folder.h"
#include "support/theora_writer.h"

namespace {

using conformance::Command;
using conformance::Report;
using conformance::ReportVariable;
using conformance::RunOnce;

using scene_commands::kStringVariable;
using scene_commands::kVariable;
using scene_commands::SystemInfo;

struct OptionalLibrary {
    const char *feature;
    const char *soname; // as the trace names it when it is loaded
};
const OptionalLibrary kOnFirstUse[] = {
    {"MIDI", "libfluidsynth.so.3"}, {"Theora", "libtheoradec.so.1"}, {"TIFF", "libtiff.so.6"},
    {"download", "libcurl.so.4"},   {"FFmpeg", "libavformat.so.59"},
};
// What else no start may load: libtheora's 1.0 library, which pulls in the
// same drawing and X libraries as its decoder library.
const OptionalLibrary kNeverAtStart[] = {{"Theora 1.0", "libtheora.so.0"}};
// The model system's physics module, and the engine it links.
const OptionalLibrary kPhysics[] = {{"physics module", "vesk-model-physics.so"},
                                    {"Bullet", "libBulletDynamics.so.3.24"}};

// The settings that make the player write the linker's trace into the folder.
std::vector<std::string> TraceSettings(const std::filesystem::path &folder) {
    return {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (folder / "linker").string()};
}

// The trace of the player's run (one file per process, named by its id).
std::string LinkerTrace(const std::filesystem::path &folder) {
    std::string trace;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("linker.", 0) == 0) {
            trace += ReadWholeFile(entry.path().string());
        }
    }
    return trace;
}

// Whether the trace shows the object loaded (named by soname or, for the
// physics module, by the end of its path).
bool Loaded(const std::string &trace, const char *name) {
    return trace.find(std::string(name) + " [0];  generating link map") != std::string::npos;
}

// Software rendering, asked for in Game.ini, starts no model system; the
// Direct3D 11 back end starts it, and with it the one static body of the
// physics engine (so the physics module and the engine are loaded there).
TEST(OptionalLibraries, AStartLoadsNoneOfThem) {
    struct Case {
        const char *name;
        std::vector<std::string> environment;
        const char *gameIni;
        bool physics;
    };
    const Case cases[] = {
        {"software", {"VESK_FORCE_HARDWARE_RENDERER=0"}, "[DEFAULT]\r\nSoftModeFlag=1\r\n", false},
        {"direct3d11", {"VESK_FORCE_HARDWARE_RENDERER=1"}, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.gameIni != nullptr) {
            folder.Write("Game.ini", c.gameIni);
        }
        conformance::RunSettings settings;
        settings.frameLimit = 2;
        settings.environment = TraceSettings(folder.Path());
        settings.environment.insert(settings.environment.end(), c.environment.begin(), c.environment.end());
        const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), {}, settings);
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string trace = LinkerTrace(folder.Path());
        // The trace is there: the program's own libraries are in it.
        ASSERT_TRUE(Loaded(trace, "libSDL2-2.0.so.0")) << trace;
        for (const OptionalLibrary &library : kOnFirstUse) {
            EXPECT_FALSE(Loaded(trace, library.soname)) << library.feature;
        }
        for (const OptionalLibrary &library : kNeverAtStart) {
            EXPECT_FALSE(Loaded(trace, library.soname)) << library.feature;
        }
        for (const OptionalLibrary &library : kPhysics) {
            EXPECT_EQ(Loaded(trace, library.soname), c.physics) << library.feature;
        }
    }
}

// A TIFF image of width x height in one uncompressed RGB strip.
std::string TiffImage(uint16_t width, uint16_t height) {
    std::string file = "II";
    const auto put16 = [&](uint16_t v) { file.append({static_cast<char>(v), static_cast<char>(v >> 8)}); };
    const auto put32 = [&](uint32_t v) {
        put16(static_cast<uint16_t>(v));
        put16(static_cast<uint16_t>(v >> 16));
    };
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        put32(value);
    };
    constexpr uint16_t kShort = 3, kLong = 4;
    constexpr uint32_t kEntries = 9;
    constexpr uint32_t kBitsAt = 8 + 2 + kEntries * 12 + 4;
    constexpr uint32_t kPixelsAt = kBitsAt + 6;
    put16(42);
    put32(8);
    put16(kEntries);
    entry(256, kShort, 1, width);
    entry(257, kShort, 1, height);
    entry(258, kShort, 3, kBitsAt);
    entry(259, kShort, 1, 1); // no compression
    entry(262, kShort, 1, 2); // RGB
    entry(273, kLong, 1, kPixelsAt);
    entry(277, kShort, 1, 3);
    entry(278, kShort, 1, height);
    entry(279, kLong, 1, uint32_t{width} * height * 3);
    put32(0);
    put16(8);
    put16(8);
    put16(8);
    for (uint32_t i = 0; i < uint32_t{width} * height; ++i) {
        file.append({'\xC0', '\x20', '\x40'});
    }
    return file;
}

EventCommand ShowPicture(int32_t number, const std::string &name) {
    return Command({150, 0, number, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 100 * 65536 + 100 * 256 + 100}, {name});
}
// Normal variable n := the width of picture `number`.
EventCommand PictureWidth(int32_t number, int32_t n) {
    return Command({124, kVariable + n, 4 << 12, number, 2});
}
// Command 140: plays number 0 of the BGM list.
EventCommand PlayFirstBgm() {
    return Command({140, 0, 0, 0, 0});
}
// Command 260: the body of `url` into string variable n; the event waits.
EventCommand DownloadText(const std::string &url, int32_t n) {
    constexpr int32_t kMemoryOnly = 1, kWait = 2;
    return Command({260, kWait | kMemoryOnly, kStringVariable + n, 0}, {url, ""});
}

// A game that uses each feature once, in test play (so that the layer writes
// its log): a TIFF picture, an Ogg Theora movie picture, an MP4 movie picture
// (FFmpeg), a MIDI piece as BGM and a download. It reports the pictures'
// widths, where the piece is heard and the text downloaded.
struct FeatureGame {
    TempFolder folder;
    LoopbackHttpServer server;
    std::string capture = (folder / "mixed.raw").string();

    conformance::GameRun Run(std::vector<std::string> environment) {
        folder.Write("Data/Picture/still.tif", TiffImage(24, 16));
        TheoraFixture theora;
        theora.frames = 30;
        const std::vector<uint8_t> ogv = WriteTheoraFile(theora);
        folder.Write("Data/Picture/clip.ogv", std::string(ogv.begin(), ogv.end()));
        EXPECT_TRUE(MakeTestMovie((folder / "Data/Picture/clip.mp4").string(), 64, 48, 25, 1.0));
        MidiPiece piece;
        piece.notes = {{0, 960, 60}};
        const std::vector<uint8_t> midi = MakeMidi(piece);
        folder.Write("Data/BGM/tune.mid", std::string(midi.begin(), midi.end()));
        DemoGameOptions options;
        options.soundLists = {{{"BGM/tune.mid"}, {}, {}}};
        options.midi = true;
        options.extraCommonEvents = {RunOnce(
            "Features", 30,
            {ShowPicture(1, "Picture/still.tif"), ShowPicture(2, "Picture/clip.ogv"),
             ShowPicture(3, "Picture/clip.mp4"), PictureWidth(1, 41), PictureWidth(2, 42), PictureWidth(3, 43),
             PlayFirstBgm(), Command({180, 30}), SystemInfo(44, 3), DownloadText(server.Url("/text/t.txt"), 1),
             ReportVariable("tiff width", 41), ReportVariable("theora width", 42), ReportVariable("mp4 width", 43),
             ReportVariable("midi position", 44), Report("text", "\\s[1]"), Report("done", "yes")})};
        conformance::RunSettings settings;
        settings.arguments = {"Test_Of_Main"};
        settings.frameLimit = 360;
        settings.timeoutSeconds = 60;
        settings.environment = TraceSettings(folder.Path());
        settings.environment.insert(
            settings.environment.end(),
            {"VESK_FORCE_HARDWARE_RENDERER=0", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture});
        settings.environment.insert(settings.environment.end(), environment.begin(), environment.end());
        return conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    }
    // Mixed samples (32-bit float) above a quiet level.
    int LoudSamples() const { return LoudFloatSamples(ReadWholeFile(capture)); }
};

TEST(OptionalLibraries, FirstUseOpensEachAndTheFeatureWorks) {
    FeatureGame game;
    const conformance::GameRun run = game.Run({});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.Value("done"), "yes") << run.errors;
    const std::string trace = LinkerTrace(game.folder.Path());
    for (const OptionalLibrary &library : kOnFirstUse) {
        EXPECT_TRUE(Loaded(trace, library.soname)) << library.feature;
    }
    EXPECT_EQ(run.Value("tiff width"), "24") << run.errors;
    EXPECT_EQ(run.Value("theora width"), "32") << run.errors;
    EXPECT_EQ(run.Value("mp4 width"), "64") << run.errors;
    EXPECT_GT(std::atoi(run.Value("midi position").c_str()), 0) << run.errors;
    EXPECT_EQ(run.Value("text"), "body of /text/t.txt") << run.errors;
    // The piece was heard, with FluidSynth's default soundfont, which the
    // sound start found without opening FluidSynth.
    EXPECT_GT(game.LoudSamples(), 1000);
    const std::string log = ReadWholeFile((game.folder / "Log.txt").string());
    EXPECT_NE(log.find("Start2"), std::string::npos) << log;
    EXPECT_EQ(log.find("MIDI 用のサウンドフォントが見つかりません"), std::string::npos) << log;
}

// Each library replaced by a file that is no library, found first on the
// library path: the feature fails as if it were not there, the log says why
// once, and the game runs on to its end. (Debian's FFmpeg needs libtheora's
// decoder library too, so the MP4 movie fails with it.)
TEST(OptionalLibraries, ALibraryThatCannotBeOpenedLeavesItsFeatureUnavailable) {
    FeatureGame game;
    const std::filesystem::path broken = game.folder / "broken";
    for (const char *soname : {"libfluidsynth.so.3", "libtheoradec.so.1", "libtiff.so.6", "libcurl.so.4"}) {
        game.folder.Write("broken/" + std::string(soname), "not a library");
    }
    const conformance::GameRun run = game.Run({"LD_LIBRARY_PATH=" + broken.string()});
    ASSERT_FALSE(run.timedOut) << run.errors;
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.Value("done"), "yes") << run.errors;
    for (const char *label : {"tiff width", "theora width", "mp4 width", "midi position"}) {
        EXPECT_EQ(run.Value(label), "0") << label << "\n" << run.errors;
    }
    EXPECT_EQ(run.Value("text"), "") << run.errors;
    EXPECT_LT(game.LoudSamples(), 100);
    const auto once = [](const std::string &text, const std::string &line) {
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << text;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line;
    };
    const std::string log = ReadWholeFile((game.folder / "Log.txt").string());
    once(log, "TIFF: libtiff could not be opened");
    once(log, "Theora: libtheora could not be opened");
    once(log, "MIDI 音源の準備に失敗しました");
    const std::string folder = broken.string() + "/";
    once(run.errors, "[FluidSynth] " + folder + "libfluidsynth.so.3");
    once(run.errors, "[FFmpeg] " + folder + "libtheoradec.so.1");
    once(run.errors, "[libcurl] " + folder + "libcurl.so.4");
}

} // namespace
