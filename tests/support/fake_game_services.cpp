/*
 * Gives the fake characters and fake game services their logic that is more than a field read or
 * write: the shadow kept as the first entry of a vector, the event and party lookups, and a
 * stepped random generator. It also installs the object as the game services for its lifetime. The
 * other overrides append a text line to `calls` through `Log` so tests can check the order of side
 * effects.
 */
#include "support/fake_game_services.h"

#include <cstdio>

bool FakeCharacter::GetShadow(uint8_t *shadow) const {
    // A character whose shadows vector a test has cleared reports no shadow and leaves *shadow
    // untouched.
    if (shadows.empty()) {
        return false;
    }
    *shadow = shadows[0];
    return true;
}

void FakeCharacter::SetShadow(uint8_t shadow) {
    // Setting a shadow on a cleared vector adds it back as the only entry, so the next GetShadow
    // succeeds.
    if (shadows.empty()) {
        shadows.push_back(shadow);
    } else {
        shadows[0] = shadow;
    }
}

FakeGameServices::FakeGameServices() {
    SetGameServices(this);
}

FakeGameServices::~FakeGameServices() {
    // Puts the neutral services back rather than the ones installed before this object, so nested
    // fakes leave the neutral set in place once the inner one is gone.
    InstallNeutralGameServices();
}

VariableCharacter *FakeGameServices::FindMapEvent(int32_t id) {
    const auto found = events.find(id);
    return found != events.end() ? &found->second : nullptr;
}

VariableCharacter *FakeGameServices::PartyMember(int32_t k) {
    // Negative or past-the-end indexes give null, so k == 0 is the hero and k == FollowerCount()
    // the last follower.
    return k >= 0 && static_cast<size_t>(k) < party.size() ? &party[static_cast<size_t>(k)] : nullptr;
}

void FakeGameServices::SetMapScroll(int32_t x, int32_t y) {
    scroll.scrollX = x;
    scroll.scrollY = y;
    Log("SetMapScroll " + std::to_string(x) + " " + std::to_string(y));
}

uint32_t FakeGameServices::NextRandom() {
    // Steps a linear congruential generator and returns bits 16..30, always 0..32767; from the
    // default state 1 it yields 41, since 1*214013+2531011 = 2745024 and 2745024 >> 16 = 41.
    randomState = randomState * 214013u + 2531011u;
    return (randomState >> 16) & 0x7FFF;
}

void FakeGameServices::FilterHsb(int32_t graph, int32_t hueMode, int32_t hue, int32_t saturation, int32_t brightness) {
    Log("FilterHsb " + std::to_string(graph) + " " + std::to_string(hueMode) + " " + std::to_string(hue) + " " +
        std::to_string(saturation) + " " + std::to_string(brightness));
}

void FakeGameServices::FilterBlur(int32_t graph, int32_t width, int32_t strength) {
    Log("FilterBlur " + std::to_string(graph) + " " + std::to_string(width) + " " + std::to_string(strength));
}

void FakeGameServices::GetMousePosition(int32_t *x, int32_t *y) {
    *x = mouseX;
    *y = mouseY;
}

void FakeGameServices::SetMousePosition(int32_t x, int32_t y) {
    mouseX = x;
    mouseY = y;
    Log("SetMousePosition " + std::to_string(x) + " " + std::to_string(y));
}

void FakeGameServices::SetWindowScale(double scale) {
    windowScale = scale;
    char text[64];
    // Three decimals keep the logged line stable, e.g. 1.5 logs "SetWindowScale 1.500".
    std::snprintf(text, sizeof text, "SetWindowScale %.3f", scale);
    Log(text);
}

void FakeGameServices::FullScreenClientSize(int32_t *width, int32_t *height) {
    *width = fullWidth;
    *height = fullHeight;
}
