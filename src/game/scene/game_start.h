// The player's start and end: the command line, the folders, the screen
// geometry, the start-up boxes, the restart sequence and the main loop.
// This area sits above every other game area and wires them together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rezov/window/main_window.h"

// Exit codes of the process.
constexpr int kExitNormal = 0;
constexpr int kExitStartFailed = 1;
// GameMain's results besides 0: a failure that was reported (ExitGame follows)
// and a failure before anything started (the process ends at once).
constexpr int kGameMainFailed = -1;
constexpr int kGameMainAbort = -2;

// The longest executable folder (UTF-16 units) the start accepts is one less.
constexpr size_t kExeFolderLimit = 210;

// What the command-line tokens ask for.
struct CommandLineOptions {
    bool testPlay = false;
    std::string dataFolder = "Data/";
    bool debugWindow = false;
};

// Splits at white space into at most 50 tokens (no quoting); each keeps at
// most 255 bytes.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// Examines the first 40 tokens up to the first empty one: "Test_Of_Main",
// "-f" followed by the data folder, "Use_Debug_Window".
CommandLineOptions ReadCommandLineTokens(const std::vector<std::string> &tokens);

struct ScreenGeometry {
    int32_t pixelScale = 1;
    int32_t width = 640;
    int32_t height = 480;
};
// The screen for a game of the given size; with snap, the nearest standard size.
ScreenGeometry ComputeScreenGeometry(int32_t gameWidth, int32_t gameHeight, bool snap);
// 60-per-second frames per game frame for the game's frame rate: never 0.
int32_t ComputeFrameFactor(int32_t framesPerSecond);
// The tile size for Game.dat's setting byte 0; other values keep `current`.
int32_t TileSizeFromSetting(int32_t setting, int32_t current);
// The starting window scale: the wanted scale (thousandths; 0 or less is
// 1.0), made smaller when the screen would not fit the desktop's client area
// of fullWidth x fullHeight.
double FitWindowScale(int32_t scaleSetting, int32_t fullWidth, int32_t fullHeight, int32_t screenWidth,
                      int32_t screenHeight);
// Selects the display of Display_Number (0: the one under the mouse) and the
// window or full-screen mode of WindowModeFlag (-1 full screen of kind 2).
void ApplyDisplayAndWindowMode();
// The executable folder is too long to start from.
bool ExeFolderTooLong(std::u16string_view exeFolder);

// The command line as received; the restart command passes it on.
extern std::string CommandLineCopy;
// Set with the first value of `Game.ini`'s "Start=" at start-up.
extern int32_t StartFlag;
// English name of the system language ("Japanese", "English", ...); empty when unknown.
extern std::string SystemLanguageName;

// Wires every game area into the areas below it, and installs the game's end
// steps for the process end (EndProcess); run once, on the main thread,
// before GameMain.
void InstallGameAreas();
// Starts the game and runs it until the main loop ends. 0 after a normal end,
// kGameMainFailed after a reported start-up failure, kGameMainAbort when the
// process must end at once.
int GameMain(const char *commandLine);
// Ends the process with code through EndProcess, whose game end steps
// (installed by InstallGameAreas) write the pending saves, stop the download
// worker and the sound, release everything in order, write Game.ini and end
// the layer.
[[noreturn]] void ExitGame(int code = kExitNormal);
// The game's hook of the main window's messages: a close request destroys the
// window and ends the program at once through ExitGame. Maximise and restore
// need no record here: the window's state is read from the window itself.
MessageResult MainWindowHook(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam);
// Runs the restart sequence: a fresh game from the data files.
void RunRestartSequence(bool firstPass);
// Alternates the scene and the restart sequence until the scene index is -1
// or the window has closed.
void RunMainLoop();
