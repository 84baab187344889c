// Game.ini in the executable's folder: the player's settings that live outside
// the game data (graphics and window mode, sound switch, frame skip, proxy,
// hot-key and clipboard switches, display, debug window size).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The settings, process-wide. The five values that ReadGameIni hands out
// (start, soft mode, window mode, sound switch, frame skip) are stored here by
// start-up; WriteGameIni writes what these hold.
extern int32_t SoftModeFlag;                 // 1 software rendering
extern int32_t WindowModeFlag;               // 1 window, 0 full screen in window style 2, -1 full screen of kind 2
extern int32_t SEandBGM;                     // 0 no sound, 1 sound effects only, 2 music only, 3 both
extern std::string ProxyHost;                // proxy host for downloads
extern std::string ProxyPort;                // proxy port (text)
extern int32_t ScreenShotFlag;               // screenshot hot key allowed
extern int32_t F12_Reset;                    // F12 returns to the title
extern int32_t Display_Number;               // display to use + 1; 0 the display under the mouse
extern int32_t Old_DirectX_Use;              // 1 the older hardware back-end
extern int32_t ClipBoard_Use;                // clipboard copies allowed
extern int32_t MainText_to_ClipBoard;        // message text goes to the clipboard
extern int32_t SelectedText_to_ClipBoard_F2; // F2 copies the selected text
extern int32_t DebugWindowWidth;             // -1 not set
extern int32_t DebugWindowHeight;            // -1 not set

// Every value of the file, with the default of each missing key.
struct GameIniValues {
    int32_t start = 0;
    int32_t softMode = 0;
    int32_t windowMode = 1;
    int32_t soundSwitch = 3;
    int32_t frameSkip = 0;
    std::string proxy;
    std::string proxyPort;
    int32_t screenShot = 1;
    int32_t f12Reset = 1;
    int32_t displayNumber = 0;
    int32_t oldDirectX = 0;
    int32_t clipBoardUse = 1;
    int32_t mainTextToClipBoard = 0;
    int32_t selectedTextToClipBoardF2 = 0;
    int32_t debugWindowWidth = -1;
    int32_t debugWindowHeight = -1;
};

// Reads the settings from the file's text: spaces deleted, each key's first
// occurrence anywhere in the text, missing keys at their defaults.
GameIniValues ParseGameIniText(std::string_view fileBytes);

// The whole file as written, from the current settings with the given start
// and frame-skip values; every line ends in CR LF, the sound-switch comment is
// in the display language.
std::string ComposeGameIniText(int32_t start, int32_t frameSkip);

// Reads Game.ini from the executable's folder: the five outs always get a value
// (read or default), the other settings go to their process-wide values.
void ReadGameIni(int32_t *start, int32_t *softMode, int32_t *windowMode, int32_t *soundSwitch, int32_t *frameSkip);

// Writes Game.ini into the executable's folder. 1 written; 0 when the file
// cannot be written, after a message box saying so.
int WriteGameIni(int32_t start, int32_t frameSkip);
