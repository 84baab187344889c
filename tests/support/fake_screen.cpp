/*
 * Implements FakeScreen by turning each screen call into one space-separated text line appended to
 * `calls`, such as "draw 100 5 7" or "load a.png -> 101". Calls that create graphs hand out
 * numbers from `nextGraph`. Loads fail with -1 when `failLoads` is set. Text is measured as 10
 * pixels per byte. Construction installs the object as the screen services and destruction clears
 * them.
 */
#include "support/fake_screen.h"

namespace {

// Puts one space between non-empty pieces, e.g. {"blend", "1", "128"} gives "blend 1 128"; an
// empty first piece adds no leading space.
std::string Join(std::initializer_list<std::string> parts) {
    std::string line;
    for (const std::string &part : parts) {
        if (!line.empty()) {
            line += ' ';
        }
        line += part;
    }
    return line;
}

std::string N(int64_t value) {
    return std::to_string(value);
}

} // namespace

FakeScreen::FakeScreen() {
    SetScreenServices(this);
}
FakeScreen::~FakeScreen() {
    SetScreenServices(nullptr);
}

int32_t FakeScreen::CreateBlankGraph(int32_t width, int32_t height) {
    // Creating a blank graph never fails; the line shows the number returned, then the counter
    // moves on.
    calls.push_back(Join({"blank", N(width), N(height), "->", N(nextGraph)}));
    return nextGraph++;
}

int32_t FakeScreen::LoadGraph(std::string_view path) {
    // A failing load does not advance nextGraph, so the next success gets the number the failed
    // load would have taken.
    const int32_t graph = failLoads ? -1 : nextGraph++;
    calls.push_back(Join({"load", std::string(path), "->", N(graph)}));
    return graph;
}

void FakeScreen::DeleteGraph(int32_t graph) {
    calls.push_back(Join({"delete", N(graph)}));
}
void FakeScreen::SetDrawBrightRGB(int32_t r, int32_t g, int32_t b) {
    calls.push_back(Join({"bright", N(r), N(g), N(b)}));
}
void FakeScreen::SetDrawBlendMode(int32_t mode, int32_t parameter) {
    calls.push_back(Join({"blend", N(mode), N(parameter)}));
}
void FakeScreen::DrawGraphAt(int32_t graph, int32_t x, int32_t y) {
    calls.push_back(Join({"draw", N(graph), N(x), N(y)}));
}
void FakeScreen::DrawGraphWithBlendGraph(int32_t graph, int32_t blendGraph, int32_t border) {
    calls.push_back(Join({"drawblend", N(graph), N(blendGraph), N(border)}));
}
int32_t FakeScreen::CaptureDrawScreenToGraph(int32_t width, int32_t height, int32_t graph) {
    // Always reports success, whatever the sizes.
    calls.push_back(Join({"capture", N(width), N(height), N(graph)}));
    return 0;
}
void FakeScreen::DrawColourBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) {
    calls.push_back(Join({"box", N(x0), N(y0), N(x1), N(y1), N(r), N(g), N(b)}));
}
void FakeScreen::DrawColourFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) {
    calls.push_back(Join({"frame", N(x0), N(y0), N(x1), N(y1), N(r), N(g), N(b)}));
}
void FakeScreen::DrawColourLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) {
    calls.push_back(Join({"line", N(x0), N(y0), N(x1), N(y1), N(r), N(g), N(b)}));
}
void FakeScreen::DrawColourTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
                                    int32_t g, int32_t b) {
    calls.push_back(Join({"triangle", N(x0), N(y0), N(x1), N(y1), N(x2), N(y2), N(r), N(g), N(b)}));
}
void FakeScreen::SetUseMaskFlag(bool on) {
    // The bool prints as 1 or 0, e.g. "mask 1".
    calls.push_back(Join({"mask", N(on)}));
}
void FakeScreen::PresentScreen() {
    calls.push_back("present");
}
void FakeScreen::SetDefaultFont(const DefaultFontSpec &font) {
    calls.push_back(Join({"font", font.face, N(font.size), N(font.thickness), font.antialiased ? "aa" : "plain"}));
}
void FakeScreen::SetDefaultFontSize(int32_t size) {
    calls.push_back(Join({"fontsize", N(size)}));
}
void FakeScreen::DrawTextDefault(int32_t x, int32_t y, std::string_view text) {
    calls.push_back(Join({"text", N(x), N(y), std::string(text)}));
}
void FakeScreen::DrawColourText(int32_t x, int32_t y, std::string_view text, int32_t r, int32_t g, int32_t b) {
    // The colour comes before the text, so text containing spaces stays at the end of the line.
    calls.push_back(Join({"ctext", N(x), N(y), N(r), N(g), N(b), std::string(text)}));
}
int32_t FakeScreen::MeasureTextWidth(std::string_view text) {
    // Counts bytes rather than characters, so "abc" measures 30 and a two-byte UTF-8 letter
    // measures 20.
    return static_cast<int32_t>(text.size()) * 10;
}
void FakeScreen::GetWindowScaleFactors(double *x, double *y) {
    *x = factorX;
    *y = factorY;
}
void FakeScreen::ConfineMouse(bool on, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Releasing logs just "release"; the rectangle is ignored.
    calls.push_back(on ? Join({"confine", N(x), N(y), N(width), N(height)}) : std::string("release"));
}
