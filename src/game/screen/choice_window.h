// Game_ChoiceWindow: shows the pending choices of the handshake as lines in
// a nine-slice frame, moves a blinking nine-slice cursor over them with the
// keys or the mouse, and delivers the chosen branch value to the waiting
// interpreter when it closes.
#pragma once

#include <cstdint>
#include <vector>

#include "game/text/message_text.h"

struct WindowInput;

struct ChoiceRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class Game_ChoiceWindow {
public:
    Game_ChoiceWindow() = default;
    ~Game_ChoiceWindow();
    Game_ChoiceWindow(const Game_ChoiceWindow &) = delete;
    Game_ChoiceWindow &operator=(const Game_ChoiceWindow &) = delete;

    // (Re)loads the frame and cursor images (system database type 10, data 1 and 2).
    void Setup();
    // Closes the window and hands the selection to the waiting interpreter.
    void Clear();
    // Takes the pending choices over, lays them out and sizes the window.
    void Select();
    // Once per frame, before the message window's update.
    void Update();
    // Once per drawn frame, after the message window.
    void Draw();

    // The frame and cursor rectangles in game pixels.
    ChoiceRect FrameRect() const;
    ChoiceRect CursorRect(size_t line) const;

    Game_MessageText text;
    int32_t frameFade = 1;
    bool choicesShown = false;
    std::vector<int32_t> frameGraphs;
    std::vector<int32_t> cursorGraphs;
    int32_t frameCellWidth = 0;
    int32_t cursorCellWidth = 0;
    int32_t frameCellHeight = 0;
    int32_t cursorCellHeight = 0;
    int32_t cursorFrames = 1;
    int32_t cursorCounter = 0;
    int32_t cursorGraph = -1;
    int32_t frameAlpha = 0;
    int32_t blinkPhase = 0;
    int32_t cursorAlpha = 255;
    int32_t selected = 0;
    int32_t active = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t openDelay = 0;
    bool frameLoaded = false;
    bool cursorLoaded = false;

private:
    // Shows or hides the window; the runtime's choice-window-open state follows,
    // so the transition commands wait while a choice is on screen.
    void SetActive(int32_t value);
    void ReleaseImages();
    bool Visible(int32_t line) const;
    // Steps from selected by step (+1 or -1) past hidden lines, at most count steps.
    void SkipHidden(int32_t step);
    void TakeInput(const WindowInput &input);
    void DrawNineSlice(const ChoiceRect &rect, const std::vector<int32_t> &graphs, size_t first, int32_t cellWidth,
                       int32_t cellHeight) const;
};
