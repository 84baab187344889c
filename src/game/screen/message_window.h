// Game_MessageWindow: shows the pending message of the handshake character by
// character, draws the animated wait prompt, and releases the waiting
// interpreter when the player closes it. The window draws no frame of its own.
#pragma once

#include <cstdint>

#include "game/text/message_text.h"

class Game_MessageWindow {
public:
    Game_MessageWindow() = default;
    ~Game_MessageWindow();
    Game_MessageWindow(const Game_MessageWindow &) = delete;
    Game_MessageWindow &operator=(const Game_MessageWindow &) = delete;

    // (Re)loads the prompt image (system database type 10, datum 0) and resets the window.
    void Setup();
    // Closes the window and releases the waiting interpreter.
    void Clear();
    // Places the text from system variables 1 and 2.
    void Layout();
    // Once per frame, after the choice window's update.
    void Update();
    // Once per drawn frame: the prompt, then the text.
    void Draw();

    Game_MessageText text;
    bool open = false;
    bool promptVisible = false;
    int32_t promptGraph = -1;
    int32_t laidOut = 0;
    int32_t openDelay = 0;
    int32_t promptCounter = 0; // 0 .. promptFrames x 5 - 1
    int32_t promptFrames = 1;
    int32_t promptWidth = 0;
    int32_t promptHeight = 0;
    bool promptLoaded = false;
};
