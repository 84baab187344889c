#include "platform/message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<PlatformMessageBoxSink> messageBoxSink{nullptr};

bool HasDisplay() {
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        return false;
    }
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

} // namespace

void SetPlatformMessageBoxSink(PlatformMessageBoxSink sink) { messageBoxSink.store(sink); }

int ShowPlatformMessageBox(const char *captionUtf8, const char *textUtf8) {
    const char *caption = captionUtf8 != nullptr ? captionUtf8 : "";
    const char *text = textUtf8 != nullptr ? textUtf8 : "";
    if (PlatformMessageBoxSink sink = messageBoxSink.load()) {
        sink(caption, text);
        return 0;
    }
    if (HasDisplay() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0) {
        return 0;
    }
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    return 0;
}
