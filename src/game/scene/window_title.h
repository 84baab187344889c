// The main window's title: the plain game title with key hints, the start-up
// gauge, and the per-frame information line.
#pragma once

#include <cstdint>
#include <string>

// Stage -1 the plain title; 0 to 4 the start-up gauge.
std::string ComposeWindowTitle(int32_t stage);
void UpdateWindowTitle(int32_t stage);
// Once per drawn frame: keeps the information line current.
void UpdateWindowTitleInfo();
// The information line for the given figures; mouseLock "ON" or "OFF" gives
// the form with the F9 cursor lock, empty the plain form.
std::string ComposeTitleInfoLine(int32_t drawnRate, int32_t measuredRate, int32_t frameSkipLevel,
                                 const std::string &mouseLock = {});

// What the test-play line shows.
struct TestPlayFigures {
    int32_t drawnRate = 0;
    int64_t drawUs = 0;          // the last draw time
    int64_t slowestUpdateUs = 0; // the largest of the last five update times
    int32_t measuredRate = 0;
    int32_t mouseX = 0, mouseY = 0; // game pixels
    int32_t sprites = 0;
    int32_t steps = 0; // the largest interpreter step count of the last five drawn frames
    int32_t frameSkipLevel = 0;
};
std::string ComposeTestPlayLine(const TestPlayFigures &figures);
// The bar for the slowest update's whole milliseconds: "|" for each of the
// first 10, then "■" for every third up to 25, then "★" for every fifth; at
// most 21 marks.
std::string UpdateTimeBar(int64_t milliseconds);

// The hint shown for 3.5 seconds after the window scale changed (not at scale
// 1.0), counting the seconds down in the title.
struct ScaleChangeHint {
    double lastScale = 1.0;
    int32_t deadline = 0; // ms
    int32_t seconds = -1; // the seconds shown, -1 none
    // One drawn frame at `now`. Sets *title when the hint's text changes; when
    // the hint ends, *lastMode := -1 so that the line of the mode is set again.
    // True while the hint holds the title (the line of the mode waits).
    bool Step(double scale, int32_t now, bool modeUnchanged, int32_t *lastMode, std::string *title);
};
// The title last set.
extern std::string CurrentWindowTitle;
