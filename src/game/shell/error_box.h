// The game shell runs the frame loop and offers the game's services (error
// box, runtime values, Game.ini, files of the game folder, text and path
// helpers) to the game areas above it. It may call game/catalogue, the
// multimedia layer (rezov) and the C++ standard library; the areas above reach
// it, and it reaches them only through the hooks of game_hooks.h.
//
// This header is the in-game error box: three UTF-8 lines that every game area
// reports its errors with. The box writes them to Game_ErrorLog.txt and the
// debug text, draws them in a band over the game and holds the game until the
// player confirms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/shell/game_hooks.h"
#include "game/shell/screen_services.h"

// Receives every error box in place of the in-game box. Tests install one to
// record the lines.
using ErrorBoxHandler = void (*)(bool flushSaveWrites, const char *line1, const char *line2, const char *line3);
// Null restores the in-game box.
void SetErrorBoxHandler(ErrorBoxHandler handler);

// Shows the box with three lines (empty lines allowed; null reads as empty).
// With flushSaveWrites set, pending save writes are written first. Returns
// when the player has confirmed, at once when the box is skipped, or after
// setting the scene index to -1 when the window closes. While the map scene
// does not run (scene index 0 or below) or a restart is pending, no box is
// shown; the report still goes to Game_ErrorLog.txt and standard error.
void ShowErrorBox(bool flushSaveWrites, const char *line1, const char *line2, const char *line3);

// The report of a box without the box: to an installed handler, else to
// Game_ErrorLog.txt and the debug text. For callers that show the report in a
// message box of their own while the in-game box is not drawn.
void LogErrorReport(const char *line1, const char *line2, const char *line3);

// True while the in-game box is drawn (the map scene runs and no restart is
// pending). Before that, a failure that must be seen goes to the platform
// message box as well.
bool IsErrorBoxDrawn();

// The location line of error boxes (the executing event, common event and
// line). The interpreter installs its source; until then the line is empty.
using ProcessingLocationSource = std::string (*)();
void SetProcessingLocationSource(ProcessingLocationSource source);
std::string GetProcessingLocationText();

// The three lines of the most recent box joined with LF (system string 54).
extern std::string LastErrorText;

// The line after the first occurrence of folder, compared ignoring ASCII
// letter case; the line unchanged when the folder does not occur in it.
std::string CutFolderFromLine(std::string_view line, std::string_view folder);

// The default font of the diagnostic texts (error box, debug views, title
// line) at a scale: the catalogue's face for "Meiryo", size int(11 x scale),
// thickness 5 at scale 1.0, else 8, antialiased.
DefaultFontSpec DiagnosticFont(double scale);
void SetDiagnosticFont(double scale);

// What the box draws, in screen pixels.
struct ErrorBoxRow {
    int32_t x = 0;
    int32_t y = 0;
    std::string text;
};
struct ErrorBoxPicture {
    double scaleX = 1.0;
    double scaleY = 1.0;
    int32_t bandTop = 0;
    int32_t bandRight = 0;
    int32_t bandBottom = 0;
    std::vector<ErrorBoxRow> rows;
};

// The box's scale for one axis: 1.0, or for a screen wider than 1280 pixels
// shown smaller (window factor below 1) 1 / factor, at most screenWidth / 480.
double ErrorBoxScale(int32_t screenWidth, double windowFactor);

// The band and rows for three lines. widths are the drawn widths of lines 1
// and 2 with the diagnostic font; a line at least as wide as the screen is
// split after 100 display columns into two rows 10 x scale apart.
ErrorBoxPicture LayoutErrorBox(const std::string (&lines)[3], const int32_t (&widths)[2], int32_t screenWidth,
                               double scaleX, double scaleY);

// The error box's wait: a newly pressed decide or left button ends it, so does
// either held for 11 polls in a row; F11 or F12 held ends it after the system
// keys have run once. Cancel does nothing.
enum class ErrorBoxWaitStep { kWaiting, kConfirmed, kSystemKeys };
class ErrorBoxWait {
public:
    ErrorBoxWaitStep Step(const ErrorBoxInput &input);

private:
    int heldPolls_ = 0;
};
