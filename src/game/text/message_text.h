// Game_MessageText: the laid-out text object behind the message window, the
// choice window and string pictures. The owner puts compiled text in, places
// it, advances the reveal once per frame and reads the waits and flags that
// the text's codes set and the measured size of every line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Game_MessageText {
public:
    // Also sets the layer's default font type to 8x8 antialiased and its
    // default thickness to 5.
    Game_MessageText();

    // Starts the layout of sourceText anew.
    void Restart();
    // One frame of reveal.
    void Advance();
    // Lays the text out from its first byte and, with draw, draws what the
    // reveal allows; without draw nothing is drawn and the line metrics are
    // recorded. angle in radians (0 for data before version 230).
    void Render(bool draw, double angle, double zoomX, double zoomY);
    // The laid-out size in game pixels (0 x 0 without lines).
    void Measure(int32_t *width, int32_t *height);
    // Stores the current line's width (the largest pen x recorded on it), top
    // and height.
    void RecordLine(int32_t height);
    // Entry n of colorTable; black for a number outside the table.
    uint32_t GetColor(int32_t n) const;

    std::string layoutText;
    std::string sourceText;
    std::string lastSourceText; // owners empty it to force a new layout
    float positionX = 0.0f;     // origin on screen, window pixels
    float positionY = 0.0f;
    int32_t penX = 0; // next character relative to the origin, window pixels
    int32_t penY = 0; // top of the current line relative to the origin
    int32_t lineIndex = 0;
    int32_t byteIndex = 0;
    int32_t colorNumber = 0;
    int32_t fontSize = 24;
    int32_t edgeSize = 0;
    double speed = 240.0; // reveal units per 30 frames
    double progress = 0.0;
    double previousProgress = 0.0;
    uint8_t wholeText = 0;              // Restart reveals everything at once
    std::vector<int32_t> lineWidths;    // game pixels
    std::vector<int32_t> lineTops;      // game pixels
    std::vector<int32_t> lineHeights;   // game pixels
    std::vector<int32_t> lineWidthsRaw; // window pixels, for alignment
    int32_t fontNumber = 0;
    uint8_t keyWait = 0; // the owner clears it on a key press
    uint8_t closeAtEnd = 0;
    int32_t waitPosition = 0; // just after the last frame-wait code
    int32_t waitFrames = 0;
    int32_t keyWaitPosition = 0;
    int32_t maxWidth = 0;
    int32_t maxWidthRaw = 0;
    int32_t skippedBytes = 0;      // bytes passed that are not revealed units
    int32_t doubledPixelScale = 1; // game pixels = window pixels x 2 / this
    uint8_t reloadColors = 1;
    int32_t edgeColorNumber = -1;
    int32_t shadowColorNumber = -1;
    std::vector<uint32_t> colorTable; // one per datum of system database type 12
    int32_t nearestSampling = 0;
    int32_t rubySize = 0; // system variable 23 at construction
    int32_t mapEventId = -1;
    int32_t commonEventId = -1;
    int32_t lineNumber = -1;
    double defaultSpeed = 240.0;
};

// The font thickness of message text: system variable 125.
int32_t GetTextThickness();
// The font size used for a requested size at the current pixel scale and
// data version; handles never exceed 128 pixels.
int32_t NormalizeFontSize(int32_t size);
