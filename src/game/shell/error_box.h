// The game shell runs the frame loop and offers the game's services (error
// box, runtime values, files of the game folder) to the game areas above it.
// It may call game/catalogue, the multimedia layer (rezov) and the C++
// standard library.
//
// This header is the in-game error box: three UTF-8 lines that every game area
// reports its errors with. The box itself is drawn by the shell's error-box
// handler; until one is installed the lines go to standard error.
#pragma once

#include <string>

// Receives every error box. Tests install one to record the lines.
using ErrorBoxHandler = void (*)(bool flushSaveWrites, const char *line1, const char *line2, const char *line3);
// Null restores the default handler (standard error).
void SetErrorBoxHandler(ErrorBoxHandler handler);

// Shows the box with three lines (empty lines allowed; null reads as empty).
// With flushSaveWrites set, pending save writes are written first.
void ShowErrorBox(bool flushSaveWrites, const char *line1, const char *line2, const char *line3);

// True while the in-game box is drawn (the map scene runs and no restart is
// pending). Before that, a failure that must be seen goes to the platform
// message box as well.
bool IsErrorBoxDrawn();

// The location line of error boxes (the executing event, common event and
// line). The interpreter installs its source; until then the line is empty.
using ProcessingLocationSource = std::string (*)();
void SetProcessingLocationSource(ProcessingLocationSource source);
std::string GetProcessingLocationText();
