// One frame of the message window with a choice window under it, both open
// with their images on a 640 x 480 software screen: the update of both (the
// per-frame work without drawing) and the update with the draw of both (frame
// and cursor nine-slices, prompt and text).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/message_session.h"
#include "game/screen/choice_window.h"
#include "game/screen/message_window.h"
#include "game/shell/game_ini.h"
#include "game/text/text_values.h"
#include "rezov/base/char_code.h"
#include "rezov/file/file_handle.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/image/base_image.h"
#include "rezov/image/image_writer.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/library_start.h"

// From game/text/game_fonts.h, whose slot constant clashes with the system state's.
void SetupGameFonts();
// From game/shell/runtime_values.h, whose names clash with the layer's graphics headers.
extern std::string GameFolder;

namespace {

// Writes a width x height gradient PNG: each pixel is opaque, with red = (x * 9) & 0xFF, green 0
// and blue = (y * 5) & 0xFF, so x = 30 gives red 14.
void WriteImage(const std::filesystem::path &path, int width, int height) {
    std::filesystem::create_directories(path.parent_path());
    BaseImage image{};
    CreateBaseImageXRGB8(width, height, &image);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the image's pitch rather than width * 4, and y is widened to
        // ptrdiff_t before the multiply.
        auto *row = reinterpret_cast<uint32_t *>(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch);
        for (int x = 0; x < width; ++x) {
            row[x] = 0xFF000000u | static_cast<uint32_t>((x * 9) & 0xFF) << 16 | static_cast<uint32_t>(y * 5 & 0xFF);
        }
    }
    const std::string narrow = path.string();
    // Widened byte by byte, which yields the same path only for ASCII names.
    const std::u16string wide(narrow.begin(), narrow.end());
    SaveBaseImageToPng(wide.c_str(), &image, 1);
    ReleaseBaseImage(&image);
}

struct WindowsSetup {
    std::filesystem::path folder;
    bool started = false;
    WindowsSetup() {
        // The folder name carries the process id, so separate processes write to separate folders.
        folder = std::filesystem::temp_directory_path() / ("windows_bench_" + std::to_string(::getpid()));
        SelectUtf8CharCode();
        InitFileAccess();
        InstallFontLayer();
        GraphicsScreen = ScreenSettings{};
        SetScreenSizeValues(640, 480);
        GraphicsScreen.colourBits = 32;
        MemImg_SetDefaultColorType(MemImgColorType32);
        started = InitGraphics() == 0;
        LibraryInitialised = 1;
        SoftModeFlag = 1;
        // The trailing slash lets relative names such as System/prompt.png be appended directly.
        GameFolder = folder.string() + "/";
        GameInfo.SetDefaults();
        GameInfo.numbers[kNumberDataVersion] = 330;
        GameInfo.texts[3] = "IPAGothic";
        GameInfo.settings[14] = 0; // antialiased glyphs

        // The three images are written before the system database names them.
        WriteImage(folder / "System/prompt.png", 32, 96);
        WriteImage(folder / "System/frame.png", 48, 48);
        WriteImage(folder / "System/cursor.png", 24, 48);
        // Twenty-four types make indices 10 and 12 valid; type 10 gets three entries, each a file
        // name paired with one number.
        SystemDatabase.SetTypeCount(24);
        DatabaseTypeData &images = SystemDatabase.types[10];
        images.itemKinds = {kStringItemKind, kNumberItemKind};
        images.data.assign(3, DatabaseEntry{});
        images.data[0].strings = {"System/prompt.png"};
        images.data[0].numbers = {3};
        images.data[1].strings = {"System/frame.png"};
        images.data[1].numbers = {0};
        images.data[2].strings = {"System/cursor.png"};
        images.data[2].numbers = {2};
        DatabaseTypeData &colours = SystemDatabase.types[12];
        colours.itemKinds = {kNumberItemKind, kNumberItemKind + 1, kNumberItemKind + 2};
        colours.data.assign(4, DatabaseEntry{});
        // Entry d gets {255, 60 * d, 128}: d = 3 gives {255, 180, 128}.
        for (size_t d = 0; d < colours.data.size(); ++d) {
            colours.data[d].numbers = {255, static_cast<int32_t>(60 * d), 128};
        }
        GlobalVariables.Reset();
        SystemStateFields &state = GlobalSystemState;
        state.baseFontSize = 24;
        state.messageSpeeds = {100000, 90, 0};
        state.pauseCursor = {320, 8};
        state.choiceMargins = {8, 6};
        // Game text values and fonts are installed last, after the system state above is filled.
        InstallGameTextValues();
        SetupGameFonts();
    }
    ~WindowsSetup() {
        SetTextValueSource(nullptr);
        LibraryInitialised = 0;
        TerminateGraphics();
        std::filesystem::remove_all(folder);
    }
};

WindowsSetup &Setup() {
    // Built on the first call by either benchmark and shared by both; its destructor runs at exit
    // and removes the folder.
    static WindowsSetup setup;
    return setup;
}

// A message with three choices under it, shown whole.
void OpenWindows(Game_MessageWindow &message, Game_ChoiceWindow &choice) {
    // Handshake is reset first so nothing from an earlier run carries over.
    Handshake = MessageHandshake{};
    Handshake.message.pendingText = "Where to, traveller?\nThe road splits here.";
    Handshake.message.choiceFollows = true;
    Handshake.choice.pendingChoices = "North\nEast\nBack home\n";
    Handshake.choice.choiceCount = 3;
    Handshake.choice.cancelIndex = -1;
    message.Setup();
    choice.Setup();
    // Twenty update-and-draw frames run untimed so both windows are open before measuring; the
    // draw benchmark checks the result, the update one does not.
    for (int k = 0; k < 20; ++k) {
        choice.Update();
        message.Update();
        message.Draw();
        choice.Draw();
    }
}

void BM_WindowsUpdate(benchmark::State &state) {
    if (!Setup().started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    Game_MessageWindow message;
    Game_ChoiceWindow choice;
    OpenWindows(message, choice);
    for (auto _ : state) {
        // The choice window is updated before the message window, the same order as during
        // opening.
        choice.Update();
        message.Update();
        // choice.selected is read so the updates are not treated as dead.
        benchmark::DoNotOptimize(choice.selected);
    }
}
BENCHMARK(BM_WindowsUpdate);

void BM_WindowsUpdateAndDraw(benchmark::State &state) {
    if (!Setup().started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    Game_MessageWindow message;
    Game_ChoiceWindow choice;
    OpenWindows(message, choice);
    // Only this benchmark checks that both windows opened before timing.
    if (choice.active == 0 || !message.open) {
        state.SkipWithError("the windows did not open");
        return;
    }
    for (auto _ : state) {
        choice.Update();
        message.Update();
        // The message window is drawn first and the choice window after it, as in OpenWindows.
        message.Draw();
        choice.Draw();
    }
}
BENCHMARK(BM_WindowsUpdateAndDraw);

} // namespace
