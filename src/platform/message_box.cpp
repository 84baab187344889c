/*
 * Sends each message box to exactly one place, in this order: an installed sink, then an SDL error
 * box when boxes may wait and someone can answer, and otherwise standard error. Every path returns
 * 0.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/sdl_window.h"

namespace {

// The sink and the waiting flag are atomics, so they can be changed from any thread.
std::atomic<PlatformMessageBoxSink> messageBoxSink{nullptr};
std::atomic<bool> boxesMayWait{true};

// A variable that is set but empty counts as unset.
bool Set(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

} // namespace

bool CanAnswerMessageBoxes() {
    return IsPlatformDesktop() && (Set("DISPLAY") || Set("WAYLAND_DISPLAY"));
}

void SetPlatformMessageBoxSink(PlatformMessageBoxSink sink) {
    messageBoxSink.store(sink);
}

void SetPlatformMessageBoxesMayWait(bool mayWait) {
    boxesMayWait.store(mayWait);
}

int ShowPlatformMessageBox(const char *captionUtf8, const char *textUtf8) {
    const char *caption = captionUtf8 != nullptr ? captionUtf8 : "";
    const char *text = textUtf8 != nullptr ? textUtf8 : "";
    if (PlatformMessageBoxSink sink = messageBoxSink.load()) {
        sink(caption, text);
        return 0;
    }
    // If SDL fails to show the box, the call falls through to standard error, printing for example
    // "[Error] Disk full".
    if (boxesMayWait.load() && CanAnswerMessageBoxes() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0) {
        return 0;
    }
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    return 0;
}
