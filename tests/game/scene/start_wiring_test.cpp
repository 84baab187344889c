// The product's start-up wiring: every hook the game reads is set, and the
// switches the layer must have before it starts are on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "game/data/game_services.h"
#include "game/data/save_cursor.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/commands_pictures.h"
#include "game/interpreter/commands_string_files.h"
#include "game/interpreter/save_manager.h"
#include "game/map/game_character.h"
#include "game/map/map_scene.h"
#include "game/scene/game_scene.h"
#include "game/scene/game_start.h"
#include "game/scene/system_keys.h"
#include "game/screen/picture_layer.h"
#include "game/screen/window_input.h"
#include "game/shell/game_hooks.h"
#include "game/shell/path_helpers.h"
#include "game/shell/program_restart.h"
#include "game/shell/runtime_values.h"
#include "game/text/text_values.h"
#include "platform/display_loss.h"
#include "rezov/input/input_state.h"
#include "support/demo_game_writer.h"
#include "support/temp_folder.h"

namespace {

// Every hook of the game's hook tables and lone hooks, by name: whether it is set.
std::vector<std::pair<const char *, bool>> GameHookStates() {
    using Hook = void (*)();
    // A hook added to a table belongs in the list below.
    static_assert(sizeof(GameHooks) == 10 * sizeof(Hook));
    // Each table's size is counted in hook-sized slots, so adding or removing a hook in any table
    // stops the build until the list below is brought into step.
    static_assert(sizeof(ProgramRestartHooks) == 2 * sizeof(Hook));
    static_assert(sizeof(InterpreterReadings) == 2 * sizeof(Hook));
    static_assert(sizeof(MainInterpreterHooks) == 2 * sizeof(Hook));
    static_assert(sizeof(CharacterHooks) == 3 * sizeof(Hook));
    static_assert(sizeof(MapSceneHooks) == 1 * sizeof(Hook));
    static_assert(sizeof(SaveLoadHooks) == 4 * sizeof(Hook));
    static_assert(sizeof(MapStringQueryHooks) == 5 * sizeof(Hook));
    static_assert(sizeof(TextCodeHooks) == 4 * sizeof(Hook));
    static_assert(sizeof(PictureEffectHooks) == 3 * sizeof(Hook));
    static_assert(sizeof(WindowServices) == 2 * sizeof(Hook));
    static_assert(sizeof(FrameClock) == 3 * sizeof(Hook));
    static_assert(sizeof(picture_layer::PictureMovieCalls) == 9 * sizeof(Hook));
    // The clock is read through CurrentFrameClock() when this function runs, so the check sees
    // whatever clock the wiring installed before the call, not the one at program start.
    const FrameClock &clock = CurrentFrameClock();
    // The movie calls are taken by reference from the installed set, so the checks below read the
    // members as they stand after start-up.
    const picture_layer::PictureMovieCalls &movies = picture_layer::InstalledPictureMovieCalls();
    // Each entry only compares its hook against nullptr: it reports whether the hook is set, not
    // what it points to, and the names are the ones printed when a hook is found empty.
    return {
        {"ShellHooks.flushPendingSaveWrites", ShellHooks.flushPendingSaveWrites != nullptr},
        {"ShellHooks.processingLocation", ShellHooks.processingLocation != nullptr},
        {"ShellHooks.unescapeBackslashes", ShellHooks.unescapeBackslashes != nullptr},
        {"ShellHooks.screenMaskInUse", ShellHooks.screenMaskInUse != nullptr},
        {"ShellHooks.pollInput", ShellHooks.pollInput != nullptr},
        {"ShellHooks.handleSystemKeys", ShellHooks.handleSystemKeys != nullptr},
        {"ShellHooks.refreshDebugWindow", ShellHooks.refreshDebugWindow != nullptr},
        {"ShellHooks.toggleDebugWindow", ShellHooks.toggleDebugWindow != nullptr},
        {"ShellHooks.showPictureListView", ShellHooks.showPictureListView != nullptr},
        {"ShellHooks.showVariableListView", ShellHooks.showVariableListView != nullptr},
        {"RestartHooks.closeDebugWindow", RestartHooks.closeDebugWindow != nullptr},
        {"RestartHooks.frameSkipLevel", RestartHooks.frameSkipLevel != nullptr},
        {"InterpreterReadingHooks.mainInterpreterRunning", InterpreterReadingHooks.mainInterpreterRunning != nullptr},
        {"InterpreterReadingHooks.callStackText", InterpreterReadingHooks.callStackText != nullptr},
        {"MainInterpreterFactory.make", MainInterpreterFactory.make != nullptr},
        {"MainInterpreterFactory.copy", MainInterpreterFactory.copy != nullptr},
        {"CharacterWorld.setupMoveRoute", CharacterWorld.setupMoveRoute != nullptr},
        {"CharacterWorld.updateForcedMoveRoute", CharacterWorld.updateForcedMoveRoute != nullptr},
        {"CharacterWorld.heroCameraFollow", CharacterWorld.heroCameraFollow != nullptr},
        {"MapSceneDrawHooks.drawPictures", MapSceneDrawHooks.drawPictures != nullptr},
        {"SaveHooks.beforeFullApply", SaveHooks.beforeFullApply != nullptr},
        {"SaveHooks.afterFullApply", SaveHooks.afterFullApply != nullptr},
        {"SaveHooks.startLoadTransition", SaveHooks.startLoadTransition != nullptr},
        {"SaveHooks.tickMilliseconds", SaveHooks.tickMilliseconds != nullptr},
        {"MapStringQueries.mapEventIdFromName", MapStringQueries.mapEventIdFromName != nullptr},
        {"MapStringQueries.mapEventNameFromId", MapStringQueries.mapEventNameFromId != nullptr},
        {"MapStringQueries.commonEventIdFromName", MapStringQueries.commonEventIdFromName != nullptr},
        {"MapStringQueries.tileFileName", MapStringQueries.tileFileName != nullptr},
        {"MapStringQueries.characterFileName", MapStringQueries.characterFileName != nullptr},
        {"TextCodes.expand", TextCodes.expand != nullptr},
        {"TextCodes.find", TextCodes.find != nullptr},
        {"TextCodes.findFrom", TextCodes.findFrom != nullptr},
        {"TextCodes.strip", TextCodes.strip != nullptr},
        {"PictureEffects.applyCharacterEffect", PictureEffects.applyCharacterEffect != nullptr},
        {"PictureEffects.startMapZoom", PictureEffects.startMapZoom != nullptr},
        {"PictureEffects.setCharacterScreenMask", PictureEffects.setCharacterScreenMask != nullptr},
        {"WindowHooks.readInput", WindowHooks.readInput != nullptr},
        {"WindowHooks.playSoundEffect", WindowHooks.playSoundEffect != nullptr},
        {"CurrentFrameClock().milliseconds", clock.milliseconds != nullptr},
        {"CurrentFrameClock().microseconds", clock.microseconds != nullptr},
        {"CurrentFrameClock().wait", clock.wait != nullptr},
        {"StringFileOperation", StringFileOperation != nullptr},
        {"UpgradeLegacyTextCodesHook", UpgradeLegacyTextCodesHook != nullptr},
        {"DrawMapSceneHook", DrawMapSceneHook != nullptr},
        {"ResetMapSceneHook", ResetMapSceneHook != nullptr},
        {"ScreenshotClock", ScreenshotClock != nullptr},
        {"PictureMovieCalls.play", movies.play != nullptr},
        {"PictureMovieCalls.pause", movies.pause != nullptr},
        {"PictureMovieCalls.seek", movies.seek != nullptr},
        {"PictureMovieCalls.setSpeed", movies.setSpeed != nullptr},
        {"PictureMovieCalls.setVolume", movies.setVolume != nullptr},
        {"PictureMovieCalls.tell", movies.tell != nullptr},
        {"PictureMovieCalls.state", movies.state != nullptr},
        {"PictureMovieCalls.frameCount", movies.frameCount != nullptr},
        {"PictureMovieCalls.frameTime", movies.frameTime != nullptr},
        {"PictureNameSource", InstalledPictureNameSource() != nullptr},
        {"PlatformDisplayLostHook", GetPlatformDisplayLostHook() != nullptr},
    };
}

// The product's start-up wiring leaves no hook empty. It runs in a fresh
// process of this program (the death test's re-run), so the hooks are as the
// program starts, and whatever the wiring fills stays out of this process.
TEST(StartWiring, GameAreasLeaveNoHookEmpty) {
    // The current death-test style is kept so it can be put back after the check. The "threadsafe"
    // style re-runs this test binary for the child, so the child starts with the program's own
    // start-up state rather than a fork of this one.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs only in the child; the test passes just when the child exits with code 0, and
    // the empty pattern accepts any standard-error text, so the printed names never decide the
    // result themselves.
    EXPECT_EXIT(
        {
            InstallGameAreas();
            int empty = 0;
            for (const auto &[name, set] : GameHookStates()) {
                // The loop goes through every entry without stopping at the first empty one, so
                // one run lists all the hooks the wiring left unset.
                if (!set) {
                    std::fprintf(stderr, "empty after start-up: %s\n", name);
                    // The count only decides the exit code: any empty hook makes the child exit
                    // with 1.
                    ++empty;
                }
            }
            std::_Exit(empty == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The earlier style is restored so later tests in this run are not switched to the re-running
    // style.
    GTEST_FLAG_SET(death_test_style, style);
}

// After the real start-up, keyboard and mouse are read through the devices,
// not through the key state. The game runs a few frames in a fresh process of
// this program, which reports what input it started with.
TEST(StartWiring, StartUpReadsKeyboardAndMouseThroughTheDevices) {
    // The folder holds the demo game written just below and also serves as the child's runtime
    // directory; it is removed when the test ends.
    TempFolder folder;
    DemoGameOptions options;
    options.title = "Start wiring input";
    // If the demo game cannot be written, the test stops here before any child process is started.
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    // argv0 names a program inside the temporary folder, so SetExeFolderFromArgv0 in the child
    // makes that folder, where the demo game lies, the program's folder.
    const std::string argv0 = (folder / "vesk-player").string();
    // Both strings are built before EXPECT_EXIT, so the child reads finished values and only works
    // with their c_str() pointers.
    const std::string lockFolder = folder.Path().string();
    // The style is saved and switched for the same reason as in the hook test: the child must
    // start from a fresh run of this program.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the child, XDG_RUNTIME_DIR is overwritten to point at the temporary folder, and
    // FrameLimit of 3 makes GameMain return after a few frames. The child exits 0 only when
    // GameMain returned 0, the force-device switch and the keyboard device are both 1, and the
    // mouse goes through the device. The stderr line prints each of these values, so a failing run
    // shows which one was off.
    EXPECT_EXIT(
        {
            setenv("XDG_RUNTIME_DIR", lockFolder.c_str(), 1);
            SetExeFolderFromArgv0(argv0.c_str());
            InstallGameAreas();
            FrameLimit = 3;
            const int result = GameMain("");
            std::fprintf(stderr, "GameMain %d, force-device switch %d, keyboard device %d, device mouse %d\n", result,
                         Input.forceDirectInput, Input.keyboardDevice, UsesDirectInputMouse() ? 1 : 0);
            const bool devices = Input.forceDirectInput == 1 && Input.keyboardDevice == 1 && UsesDirectInputMouse();
            std::_Exit(result == 0 && devices ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The saved style is put back whatever the child reported.
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
