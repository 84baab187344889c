// Conformance games of the screen side: a small game written with the
// project's writers runs once in the real player, headless and in test play.
// Its events report results with the debug-text command's message boxes
// (headless, "[Message] <text>" lines on standard error) and may save the
// game screen as JPEG files, which the tests read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/data/event_records.h"
#include "support/desktop_run.h"

namespace screen_conformance {

struct GameRun {
    int status = -1;
    std::string errors;               // standard error, whole
    std::vector<std::string> reports; // the message-box texts, in order
    // The first report that starts with prefix, or "" when none does.
    std::string Report(const std::string &prefix) const;
};

// An event command from its integer arguments (the code first) and texts.
EventCommand Command(std::vector<int32_t> arguments, std::vector<std::string> strings = {});
// Shows "MessageBox:" + text, text codes expanded: one report line.
EventCommand Report(const std::string &text);
EventCommand Wait(int32_t frames);
// Saves the game screen as a JPEG file in the game folder.
EventCommand SaveScreenshot(const std::string &name);

// Runs the player at `player` on the game in `folder` in test play for
// `frames` frames, headless, and waits for its end. `environment` adds
// "NAME=value" entries to the player's environment.
GameRun RunGame(const std::string &player, const std::filesystem::path &folder, int frames,
                const std::vector<std::string> &environment = {});

// Reads a JPEG file that a game saved.
bool ReadShot(const std::filesystem::path &jpeg, Screenshot *shot);
// The share, in per mille, of the pixels of an area of the shot that lie
// within tolerance of a colour (0xRRGGBB) in every channel.
int PerMilleNear(const Screenshot &shot, uint32_t colour, int tolerance, int left, int top, int width, int height);

} // namespace screen_conformance
