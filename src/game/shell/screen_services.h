// What the shell's runtime state and error box need of the layer's graphics
// core, fonts and main window: graph handles, drawing, the default font, the
// window's scale and activity, and mouse confinement. Every method is pure:
// the one implementation in use works over the layer's graphics core, fonts
// and main window, and tests install a fake (tests/support/fake_screen.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The default font as the diagnostic texts use it.
struct DefaultFontSpec {
    std::string face;
    int32_t size = 0;
    int32_t thickness = 0;
    bool antialiased = true;
};

class ScreenServices {
public:
    virtual ~ScreenServices() = default;

    // Graph handles; -1 when one cannot be made or loaded.
    virtual int32_t CreateBlankGraph(int32_t width, int32_t height) = 0;
    virtual int32_t LoadGraph(std::string_view path) = 0;
    virtual void DeleteGraph(int32_t graph) = 0;

    // Drawing state and drawing onto the current draw target.
    virtual void SetDrawBrightRGB(int32_t r, int32_t g, int32_t b) = 0;
    // Mode 0 none, 1 alpha; parameter 0..255.
    virtual void SetDrawBlendMode(int32_t mode, int32_t parameter) = 0;
    virtual void DrawGraphAt(int32_t graph, int32_t x, int32_t y) = 0;
    // Draws graph through blendGraph: pixels whose blend value passes border show.
    virtual void DrawGraphWithBlendGraph(int32_t graph, int32_t blendGraph, int32_t border) = 0;
    // Copies the draw target's top-left width x height into graph; -1 on failure.
    virtual int32_t CaptureDrawScreenToGraph(int32_t width, int32_t height, int32_t graph) = 0;
    virtual void DrawColourBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) = 0;
    // The outline of a box, a line and a filled triangle in one colour.
    virtual void DrawColourFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) = 0;
    virtual void DrawColourLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) = 0;
    virtual void DrawColourTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
                                    int32_t g, int32_t b) = 0;
    virtual void SetUseMaskFlag(bool on) = 0;
    // Shows what was drawn.
    virtual void PresentScreen() = 0;

    // The layer's default font.
    virtual void SetDefaultFont(const DefaultFontSpec &font) = 0;
    virtual void SetDefaultFontSize(int32_t size) = 0;
    // White text with the default font.
    virtual void DrawTextDefault(int32_t x, int32_t y, std::string_view text) = 0;
    // Text in a colour with the default font.
    virtual void DrawColourText(int32_t x, int32_t y, std::string_view text, int32_t r, int32_t g, int32_t b) = 0;
    virtual int32_t MeasureTextWidth(std::string_view text) = 0;

    // A person can see and answer a box: the main window exists and shows on a
    // real display (the layer's one answer; offscreen or dummy video is none).
    virtual bool CanAnswerBox() = 0;
    virtual bool IsMainWindowActive() = 0;
    // The close request has been received.
    virtual bool IsQuitPosted() = 0;
    // Client size = screen size x factor.
    virtual void GetWindowScaleFactors(double *x, double *y) = 0;
    // Keeps the cursor inside the client rectangle (client coordinates), or releases it.
    virtual void ConfineMouse(bool on, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

// Null restores the default, the layer's screen.
void SetScreenServices(ScreenServices *services);
ScreenServices &Screen();
