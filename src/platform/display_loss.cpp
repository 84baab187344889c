#include "platform/display_loss.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<PlatformDisplayLostHook> lostHook{nullptr};
std::atomic<bool> displayLost{false};

[[noreturn]] void EndForLostDisplay() {
    displayLost.store(true);
    std::fflush(stderr);
    if (const PlatformDisplayLostHook hook = lostHook.load()) {
        hook();
    }
    std::exit(1);
}

// Xlib ends the process when this returns, so it never does.
int OnConnectionBroken(Display *display) {
    std::fprintf(stderr,
                 "The connection to the X display %s broke (the server stopped or the connection was killed); "
                 "the program ends.\n",
                 DisplayString(display));
    EndForLostDisplay();
}

// Called inside Xlib, which must not be asked for anything here; the end
// that follows makes no request.
int OnRequestFailed(Display *display, XErrorEvent *event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr,
                 "X error of failed request: %s (request %d.%d, resource 0x%lx); the display cannot be used any "
                 "more and the program ends.\n",
                 text, event->request_code, event->minor_code, event->resourceid);
    EndForLostDisplay();
}

} // namespace

void SetPlatformDisplayLostHook(PlatformDisplayLostHook hook) {
    lostHook.store(hook);
}

PlatformDisplayLostHook GetPlatformDisplayLostHook() {
    return lostHook.load();
}

void WatchPlatformDisplay() {
    XSetIOErrorHandler(OnConnectionBroken);
    XSetErrorHandler(OnRequestFailed);
}

bool IsPlatformDisplayLost() {
    return displayLost.load();
}
