/*
 * Provides the default ScreenServices over the layer's graphics, font and window calls, and
 * selects which implementation callers reach. Screen returns the pointer stored by
 * SetScreenServices, or the file-local layerScreen while none is stored. The pointer is atomic, so
 * storing and loading it from different threads does not race. The installed object is not owned,
 * though, and must outlive its use. Text methods convert their UTF-8 text to UTF-16 on each call.
 * Colour methods turn r, g and b into a screen colour with GetScreenColor before drawing.
 */
#include "game/shell/screen_services.h"

#include <atomic>

#include "rezov/base/char_code.h"
#include "rezov/base/message_box.h"
#include "rezov/file/path_resolve.h"
#include "rezov/font/default_font.h"
#include "rezov/font/font_handle.h"
#include "rezov/font/text_draw.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/image/base_image.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace {

// The screen over the layer's graphics core and fonts. Game texts are UTF-8.
class LayerScreenServices : public ScreenServices {
public:
    // The "::" prefix calls the layer's global function of the same name; without it the call
    // would recurse into this method.
    int32_t CreateBlankGraph(int32_t width, int32_t height) override { return ::CreateBlankGraph(width, height); }
    int32_t LoadGraph(std::string_view path) override {
        // Transition graphics are blend graphs.
        return LoadBlendGraphFromFileW(Utf8ToUtf16(path).c_str());
    }
    void DeleteGraph(int32_t graph) override { ::DeleteGraph(graph); }
    void SetDrawBrightRGB(int32_t r, int32_t g, int32_t b) override { ::SetDrawBrightRGB(r, g, b); }
    void SetDrawBlendMode(int32_t mode, int32_t parameter) override { SetBlendModeParam(mode, parameter); }
    // The layer's call takes the coordinates first and the graph third, with a trailing 0.
    void DrawGraphAt(int32_t graph, int32_t x, int32_t y) override { ::DrawGraphAt(x, y, graph, 0); }
    void DrawGraphWithBlendGraph(int32_t graph, int32_t blendGraph, int32_t border) override {
        ::DrawGraphWithBlendGraph(graph, blendGraph, border);
    }
    int32_t CaptureDrawScreenToGraph(int32_t width, int32_t height, int32_t graph) override {
        return ::CaptureDrawScreenToGraph(width, height, graph);
    }
    // This differs from DrawColourFrame only in its last argument: 1 here, 0 for the frame's
    // outline.
    void DrawColourBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) override {
        ::DrawColourBox(x0, y0, x1, y1, GetScreenColor(r, g, b), 1);
    }
    void DrawColourFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) override {
        ::DrawColourBox(x0, y0, x1, y1, GetScreenColor(r, g, b), 0);
    }
    void DrawColourLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b) override {
        ::DrawColourLine(x0, y0, x1, y1, GetScreenColor(r, g, b));
    }
    void DrawColourTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
                            int32_t g, int32_t b) override {
        ::DrawColourTriangle(x0, y0, x1, y1, x2, y2, GetScreenColor(r, g, b), 1);
    }
    void SetUseMaskFlag(bool on) override { ::SetUseMaskFlag(on ? 1 : 0); }
    void PresentScreen() override { ::PresentScreen(); }

    void SetDefaultFont(const DefaultFontSpec &font) override {
        const std::u16string face = Utf8ToUtf16(font.face);
        const int type = static_cast<int>(font.antialiased ? DX_FONTTYPE_ANTIALIASING : DX_FONTTYPE_NORMAL);
        // face is a local, so its UTF-16 buffer stays alive until the call returns.
        SetDefaultFontSettings(face.c_str(), font.size, font.thickness, type, GetCharSetIndex(), -1, 0);
    }
    void SetDefaultFontSize(int32_t size) override { ::SetDefaultFontSize(size); }
    void DrawTextDefault(int32_t x, int32_t y, std::string_view text) override {
        const std::u16string wide = Utf8ToUtf16(text);
        // The length is counted in UTF-16 units, not UTF-8 bytes; for example, "é" is 2 bytes but
        // 1 unit.
        DrawTextWithFontW(x, y, wide.c_str(), static_cast<int>(wide.size()), GetScreenColor(255, 255, 255),
                          kDefaultFontValue, 0);
    }
    void DrawColourText(int32_t x, int32_t y, std::string_view text, int32_t r, int32_t g, int32_t b) override {
        const std::u16string wide = Utf8ToUtf16(text);
        DrawTextWithFontW(x, y, wide.c_str(), static_cast<int>(wide.size()), GetScreenColor(r, g, b), kDefaultFontValue,
                          0);
    }
    int32_t MeasureTextWidth(std::string_view text) override {
        const std::u16string wide = Utf8ToUtf16(text);
        // Measured with the same font value that the draw methods use, so widths match what they
        // draw.
        return MeasureTextWidthWithFontW(wide.c_str(), static_cast<int>(wide.size()), kDefaultFontValue);
    }

    // True only when both hold: a main window exists and the layer reports that a box can be
    // answered.
    bool CanAnswerBox() override { return GetMainWindowHandle() != nullptr && IsMessageBoxAnswerable(); }
    bool IsMainWindowActive() override { return IsWindowActive() != 0; }
    bool IsQuitPosted() override { return ::IsQuitPosted() != 0; }
    // Both outputs start at 1.0, so they hold a value even where the layer's call does not write
    // them.
    void GetWindowScaleFactors(double *x, double *y) override {
        *x = *y = 1.0;
        ::GetWindowScaleFactors(x, y);
    }
    void ConfineMouse(bool on, int32_t x, int32_t y, int32_t width, int32_t height) override {
        // Passing null to ClipCursor releases the cursor.
        if (!on) {
            ::ClipCursor(nullptr);
            return;
        }
        // The client area's top-left corner in screen coordinates.
        const int32_t originX = MainWindow.run.windowRect.left;
        const int32_t originY = MainWindow.run.windowRect.top;
        // Client coordinates are offset by the window's top-left corner. For example, left 100,
        // top 50, x 10, y 20 and 640 x 480 give {110, 70, 750, 550}.
        const PlatformRect area{originX + x, originY + y, originX + x + width, originY + y + height};
        ::ClipCursor(&area);
    }
};

// The fallback object, used whenever no services are installed.
LayerScreenServices layerScreen;
std::atomic<ScreenServices *> installed{nullptr};

} // namespace

void SetScreenServices(ScreenServices *services) {
    installed.store(services);
}

ScreenServices &Screen() {
    ScreenServices *services = installed.load();
    // Passing null to SetScreenServices routes calls back to layerScreen.
    return services != nullptr ? *services : layerScreen;
}
