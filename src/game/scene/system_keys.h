// The system hot keys that act outside the game's own logic (text copy,
// window size, frame skip, title line, mouse lock, screen-filling window,
// test-play reload, return to the title, screenshots), run once per frame
// after the frame is drawn and before it is shown.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// How the game last returned to the title: 1 by F12, 2 by the event command.
extern int32_t TitleReturnReason;

// F2: the selected choice, else the topmost drawn string picture under the
// mouse, goes to the clipboard as plain text (when the settings allow it).
void CopyTextToClipboard();

// The screenshot's file name for a local time.
std::string ScreenshotFileName(const std::tm &local);
// The local time screenshots are named by; tests install a fixed clock.
extern std::tm (*ScreenshotClock)();

// A screenshot's notice holds the game until a person answers it; where
// nobody can (headless), its text goes to standard error and the game goes on.
void HandleSystemKeys();
// Installs HandleSystemKeys as the shell's hot-key hook.
void InstallSystemKeys();
