// The windowed present's fill beside the image of a maximised window.
#include "platform/sdl_window.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/d3d9_present.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace {

// Presents that fill the bands after each paint of the window.
constexpr int32_t kBorderFillPresents = 3;

// Field-by-field equality; the client rectangle and the image rectangle match only when all four
// edges agree.
bool Same(const FaceRect &a, const FaceRect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The clear colour when one was set, else black.
uint32_t BandColour() {
    // Without a set clear colour the bands are black.
    if (DrawSettings.clearColourSet == 0) {
        return 0;
    }
    // Red, green and blue come from entries 0, 1 and 2, low byte each, with alpha left 0; for
    // example {255, 128, 0} packs to 0x00FF8000.
    const int32_t *c = DrawSettings.clearColour;
    return (static_cast<uint32_t>(c[0] & 0xFF) << 16) | (static_cast<uint32_t>(c[1] & 0xFF) << 8) |
           static_cast<uint32_t>(c[2] & 0xFF);
}

} // namespace

// Splits the part of client rectangle c outside image rectangle d into up to four bands. Top and
// bottom span c's full width, while the sides span only d's height, so corners are never covered
// twice. For example, c = (0,0,800,600) and d = (100,50,700,550) give (0,0,800,50),
// (0,550,800,600), (0,50,100,550) and (700,50,800,550). The return is the count, 0 to 4.
int D3D9_BorderBands(const FaceRect &c, const FaceRect &d, FaceRect bands[4]) {
    int count = 0;
    if (c.top != d.top) {
        bands[count++] = {c.left, c.top, c.right, d.top};
    }
    if (d.bottom != c.bottom) {
        bands[count++] = {c.left, d.bottom, c.right, c.bottom};
    }
    if (c.left != d.left) {
        bands[count++] = {c.left, d.top, d.left, d.bottom};
    }
    if (d.right != c.right) {
        bands[count++] = {d.right, d.top, c.right, d.bottom};
    }
    return count;
}

void D3D9_FillWindowBorder(const D3D9PresentInputs &in, const FaceRect &destination) {
    if (!in.maximised || in.userSized || in.explicitSize || in.toolbar) {
        return;
    }
    // A repaint restarts the countdown, so the next three presents fill (3→2, 2→1, 1→0); later
    // presents skip until the next repaint.
    if (MainWindow.run.repainted != 0) {
        MainWindow.run.repainted = 0;
        D3D9Device.borderFillCountdown = kBorderFillPresents;
    } else if (D3D9Device.borderFillCountdown <= 0) {
        return;
    }
    --D3D9Device.borderFillCountdown;
    PlatformRect client;
    // A nonzero result means the client rectangle could not be read; the countdown step is already
    // spent.
    if (GetPlatformClientRect(GetDrawTargetWindow(), &client) != 0) {
        return;
    }
    const FaceRect c{client.left, client.top, client.right, client.bottom};
    if (Same(c, destination)) {
        return;
    }
    FaceRect bands[4];
    const int count = D3D9_BorderBands(c, destination, bands);
    if (count > 0 && D3DObjects.d3d9SwapChain != nullptr) {
        GpuD3D9FillWindowRects(D3DObjects.d3d9SwapChain, bands, static_cast<uint32_t>(count), BandColour());
    }
}
