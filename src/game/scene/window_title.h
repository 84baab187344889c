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
// The information line for the given figures.
std::string ComposeTitleInfoLine(int32_t drawnRate, int32_t measuredRate, int32_t frameSkipLevel);
// The title last set.
extern std::string CurrentWindowTitle;
