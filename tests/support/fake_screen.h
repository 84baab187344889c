// A ScreenServices that records every call as a line of text, hands out graph
// numbers from 100 on, measures text at 10 pixels per byte and reports a
// display with an active window. It installs itself while it lives.
#pragma once

#include <string>
#include <vector>

#include "game/shell/screen_services.h"

// Provides a ScreenServices fake whose public fields are the answers to queries, and whose `calls`
// log records every action as a line of text. It installs itself on construction and clears the
// screen services on destruction.
class FakeScreen : public ScreenServices {
public:
    FakeScreen();
    ~FakeScreen() override;
    FakeScreen(const FakeScreen &) = delete;
    FakeScreen &operator=(const FakeScreen &) = delete;

    // Lines in call order, each made of a keyword and its arguments separated by single spaces.
    std::vector<std::string> calls;
    // The answer to CanAnswerBox; clear it to test paths where a box cannot be shown.
    bool canAnswerBox = true;
    bool windowActive = true;
    // Returned by IsQuitPosted; set it to make a quit request appear.
    bool quitPosted = false;
    // The scale factors GetWindowScaleFactors copies out, one per axis.
    double factorX = 1.0;
    double factorY = 1.0;
    // The next number LoadGraph or CreateBlankGraph returns, increased after each success.
    int32_t nextGraph = 100;
    // Makes LoadGraph return -1 and log "-> -1".
    bool failLoads = false;

    int32_t CreateBlankGraph(int32_t width, int32_t height) override;
    int32_t LoadGraph(std::string_view path) override;
    void DeleteGraph(int32_t graph) override;
    void SetDrawBrightRGB(int32_t r, int32_t g, int32_t b) override;
    void SetDrawBlendMode(int32_t mode, int32_t parameter) override;
    void DrawGraphAt(int32_t graph, int32_t x, int32_t y) override;
    void DrawGraphWithBlendGraph(int32_t graph, int32_t blendGraph, int32_t border) override;
    int32_t CaptureDrawScreenToGraph(int32_t width, int32_t height, int32_t graph) override;
    void DrawColourBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) override;
    void DrawColourFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) override;
    void DrawColourLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) override;
    void DrawColourTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
                            int32_t g, int32_t b) override;
    void SetUseMaskFlag(bool on) override;
    void PresentScreen() override;
    void SetDefaultFont(const DefaultFontSpec &font) override;
    void SetDefaultFontSize(int32_t size) override;
    void DrawTextDefault(int32_t x, int32_t y, std::string_view text) override;
    void DrawColourText(int32_t x, int32_t y, std::string_view text, int32_t r, int32_t g, int32_t b) override;
    int32_t MeasureTextWidth(std::string_view text) override;
    bool CanAnswerBox() override { return canAnswerBox; }
    bool IsMainWindowActive() override { return windowActive; }
    bool IsQuitPosted() override { return quitPosted; }
    void GetWindowScaleFactors(double *x, double *y) override;
    void ConfineMouse(bool on, int32_t x, int32_t y, int32_t width, int32_t height) override;
};
