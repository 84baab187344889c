// The player's service tables as start-up installs them: the answers that no
// conformance game can reach without an error box that waits forever.
#include <gtest/gtest.h>

#include "game/interpreter/interpreter_services.h"
#include "game/scene/game_scene.h"
#include "game/scene/player_services.h"
#include "game/shell/game_runtime.h"
#include "support/neutral_services.h"

namespace {

class PlayerServices : public testing::Test {
protected:
    void SetUp() override { InstallPlayerServices(); }
    void TearDown() override {
        GameRuntime = Game_Runtime();
        InstallNeutralServices();
    }
};

// Interpreters wait while a prepared transition (drawing suspended) is taken
// over by a running flag.
TEST_F(PlayerServices, TransitionRunsWhilePreparedAndRunning) {
    struct Case {
        bool suspended, active, held, expected;
    };
    const Case cases[] = {
        {false, false, false, false}, {true, false, false, false}, {false, true, false, false},
        {false, false, true, false},  {true, true, false, true},   {true, false, true, true},
    };
    for (const Case &c : cases) {
        GameRuntime.drawingSuspended = c.suspended;
        GameRuntime.transitionActive = c.active;
        GameRuntime.screenHeld = c.held;
        EXPECT_EQ(InterpreterWorld().TransitionRunning(), c.expected) << c.suspended << c.active << c.held;
    }
}

int64_t Now() {
    return 1'018'500;
}

// The step-limit box reads the time since the frame loop started the frame.
TEST_F(PlayerServices, MicrosecondsCountFromTheFrameStart) {
    Game_Scene scene;
    scene.timing.frameStartUs = 1'000'000;
    CurrentScene = &scene;
    const FrameClock clock{nullptr, Now, nullptr};
    SetFrameClock(&clock);
    EXPECT_EQ(InterpreterWorld().MicrosecondsSinceFrameStart(), 18'500);
    SetFrameClock(nullptr);
    CurrentScene = nullptr;
    EXPECT_EQ(InterpreterWorld().MicrosecondsSinceFrameStart(), 0);
}

} // namespace
