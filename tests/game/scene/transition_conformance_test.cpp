// Conformance game of the screen transition's hold on the interpreters, run
// in the real player: a map event moved with a transition after the screen
// was prepared holds every interpreter until the next frame has started the
// transition, the transition then runs and ends, and the prepared transition
// runs after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::End;
using conformance::Report;
using conformance::ReportVariable;
using conformance::RunOnce;

using scene_commands::CharacterInfo;
using scene_commands::kVariable;

EventCommand CopyVariable(int32_t to, int32_t from) {
    return Command({121, kVariable + to, kVariable + from, 0, 0x08});
}

TEST(TransitionConformance, AMoveTransitionAfterAPreparationHoldsTheInterpretersAndEnds) {
    TempFolder folder;
    DemoGameOptions options;
    const MapEventDef walker = conformance::MapEvent(1, 8, 3, {conformance::Page({})});
    const MapEventDef clock = conformance::MapEvent(2, 8, 6, {conformance::Page({})});
    options.extraMapEvents = {walker, clock};
    // Variable 40 counts the frames in which the parallel event ran.
    DemoCommonEvent counter;
    counter.name = "Frames";
    counter.trigger = 0x20 | 2;
    counter.conditionCode = kVariable + 41;
    counter.conditionConstant = 0;
    counter.commands = {Command({121, kVariable + 40, 1, 0, 0x0C | (1 << 8)}), End()};
    options.extraCommonEvents = {
        counter,
        RunOnce("Transitions", 30,
                {// Map event 2 fades out over 255 frames: its opacity is a
                 // clock that runs while the interpreters wait.
                 Command({173, 2, 255}), Command({180, 2}), Command({160, 0, 20, 20}), CharacterInfo(54, 2, 26),
                 CopyVariable(50, 40), Command({161}),
                 // The map event's move with a fade holds the screen: no
                 // interpreter goes on in this frame.
                 Command({130, 1, 2, 2, -1, 0x20}), CharacterInfo(55, 2, 26), CopyVariable(51, 40),
                 // The prepared transition waits for the running one.
                 Command({162}), CopyVariable(52, 40), Command({180, 30}), CopyVariable(53, 40),
                 ReportVariable("clock before the move", 54), ReportVariable("clock after the move", 55),
                 ReportVariable("before the move", 50), ReportVariable("after the move", 51),
                 ReportVariable("after the transitions", 52), ReportVariable("at the end", 53)}),
    };
    conformance::RunSettings settings;
    settings.frameLimit = 150;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    const auto number = [&](const char *label) {
        const std::string value = run.Value(label);
        return value == "<missing>" ? -1 : std::stoi(value);
    };
    ASSERT_NE(run.Value("at the end"), "<missing>") << "the game hangs in the transition\n" << run.errors;
    // The clock ran on between the move and the next command: the
    // interpreter waited for the held screen.
    EXPECT_LT(number("clock after the move"), number("clock before the move")) << run.errors;
    EXPECT_GT(number("clock before the move"), 0) << run.errors;
    // The move's transition of 20 frames ran before command 162 went on.
    EXPECT_GE(number("after the transitions"), number("after the move") + 20);
    // The parallel event runs again once the transitions are over.
    EXPECT_GT(number("at the end"), number("after the transitions"));
}

} // namespace
