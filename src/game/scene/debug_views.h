// The debug views of test play: full-screen lists over a frozen copy of the
// screen that hold the game while open. Where nobody can answer them
// (headless), what they would show goes to standard error, every page at
// once, and the game goes on. The picture view (F7) lists every
// picture with its place, size, source, current values and the events that
// last showed, moved or changed it; the variable view (F9) lists the normal,
// string and system variables and the system strings with their names.
#pragma once

#include <cstdint>
#include <string>

// The page the picture view opens on next time (0 at start, not saved).
extern int32_t RememberedPicturePage;

// Both return when the view is closed; outside test play, or printed
// because nobody can answer, at once.
void ShowPictureListView();
void ShowVariableListView();

// The variable view's page bar along the bottom edge: its outline, and a thumb
// from entry first to entry last of total (none when total is 0 or less).
void DrawDebugScrollBar(int32_t first, int32_t last, int32_t total);

// The picture view's line height and the pictures on one page: five line
// heights per picture, so every picture lies on some page.
int32_t PictureViewLineHeight();
int32_t PictureViewPageSize(int32_t lineHeight, double scaleX);

// What one pass of the picture view's wait does with the input of its poll.
enum class PictureViewAction { kNone, kNextPage, kPreviousPage, kCloseToFirstPage, kCloseKeepingPage };
struct PictureViewHold {
    int32_t forward = 0;  // passes decide, the left button or down has been held
    int32_t backward = 0; // passes up has been held
};
PictureViewAction PictureViewStep(int32_t page, int32_t pageSize, int32_t count, PictureViewHold &hold);

// Installs the two views as the shell's hooks of F7 and F9.
void InstallDebugViews();
