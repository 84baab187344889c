/*
 * Checks forced move routes on a Game_Character: what each move code does to position and facing,
 * how setting codes all apply within one StartMoveRoute call, how the route flag decides between
 * holding and skipping a blocked step, how repeating routes wrap, how waits scale with
 * FrameFactor, and when self-variable operands are refused. The fixture installs a random source
 * that always answers 0 after the map and player services. It clears number block 0 to ten zeros
 * and places a mover at half-tile cell (10, 10). Its destructor restores the block and the neutral
 * services.
 */
#include <gtest/gtest.h>

#include "character_fixture.h"
#include "game/data/database.h"
#include "game/data/variable_context.h"
#include "game/interpreter/interpreter_services.h"
#include "game/map/game_event.h"
#include "game/map/map_services.h"
#include "game/scene/player_services.h"
#include "support/neutral_services.h"

namespace {

MoveCommand Move(uint8_t code, std::vector<int32_t> arguments = {}) {
    MoveCommand command;
    command.code = code;
    command.arguments = std::move(arguments);
    return command;
}

MoveRoute RouteOf(std::vector<MoveCommand> commands, uint8_t flags = kRouteSkipBlocked) {
    MoveRoute route;
    route.routeFlags = flags;
    route.commands = std::move(commands);
    return route;
}

// The map's services with a random generator that always answers 0, so the
// random moves and turns have one known outcome.
class ZeroRandomServices : public NeutralGameAnswers<MapGameServices> {
public:
    uint32_t NextRandom() override { return 0; }
};

class MoveRouteTest : public CharacterTest {
protected:
    // SetGameServices runs after the two installs, so the zero-random services are the ones in
    // place.
    MoveRouteTest() {
        InstallMapServices();
        InstallPlayerServices();
        SetGameServices(&zeroRandom);
        savedBlock = GlobalVariables.numberBlocks[0];
        GlobalVariables.numberBlocks[0].assign(10, 0);
        mover.id = 1;
        mover.SetPosition(10, 10, true);
    }
    // The destructor body runs before the members are destroyed, so the neutral services replace
    // the pointer to zeroRandom while that member still exists.
    ~MoveRouteTest() override {
        GlobalVariables.numberBlocks[0] = savedBlock;
        InstallNeutralGameServices();
        InstallNeutralInterpreterServices();
    }

    // Gives the mover a route of one command (run once at once).
    void RunOne(const MoveCommand &command) { mover.StartMoveRoute(RouteOf({command})); }

    ZeroRandomServices zeroRandom;
    Game_Character mover;
    std::vector<int32_t> savedBlock;
};

// Each move code on a character at (10, 10) facing down, by one forced-route call.
TEST_F(MoveRouteTest, EveryMoveCodeDoesItsOneThing) {
    // The hero sits to the right of (10, 10), so codes 17 and 26 step or turn right (direction 6),
    // and 18 and 27 go left.
    hero.x = 20;
    hero.y = 10;
    GlobalVariables.numberBlocks[0][3] = 7;
    const struct {
        uint8_t code;
        std::vector<int32_t> arguments;
        int32_t x, y, direction;
    } steps[] = {
        {0, {}, 10, 11, 2},
        {1, {}, 9, 10, 4},
        {2, {}, 11, 10, 6},
        {3, {}, 10, 9, 8},
        {4, {}, 9, 11, 1},
        {5, {}, 11, 11, 3},
        {6, {}, 9, 9, 7},
        {7, {}, 11, 9, 9},
        {8, {}, 10, 10, 2},
        {9, {}, 10, 10, 4},
        {10, {}, 10, 10, 6},
        {11, {}, 10, 10, 8},
        {12, {}, 10, 10, 1},
        {13, {}, 10, 10, 3},
        {14, {}, 10, 10, 7},
        {15, {}, 10, 10, 9},
        {17, {}, 11, 10, 6},
        {18, {}, 9, 10, 4},
        {19, {}, 10, 11, 2},
        {20, {}, 10, 9, 2},
        {22, {}, 10, 10, 1},
        {23, {}, 10, 10, 3},
        {26, {}, 10, 10, 6},
        {27, {}, 10, 10, 4},
        {21, {2, 2000003}, 12, 17, 2}, // jump by (2, variable 3 = 7)
        // The services give random number 0: a step down, a clockwise turn, facing up.
        {16, {}, 10, 11, 2},
        {24, {}, 10, 10, 1},
        {25, {}, 10, 10, 8},
        {42, {}, 10, 10, 2},
        {54, {3, 5}, 9, 10, 4}, // toward tile (3, 5): half tile (6, 10)
    };
    for (const auto &s : steps) {
        // The mover is rebuilt for each row, so position, facing and route left by the previous
        // code do not carry over.
        mover = Game_Character();
        mover.id = 1;
        mover.SetPosition(10, 10, true);
        RunOne(Move(s.code, s.arguments));
        EXPECT_EQ(mover.x, s.x) << int(s.code);
        EXPECT_EQ(mover.y, s.y) << int(s.code);
        EXPECT_EQ(mover.direction, s.direction) << int(s.code);
    }
}

TEST_F(MoveRouteTest, SettingCodesApplyTogetherInOneCall) {
    // The database is saved here and restored at the end, because the test resizes it and writes a
    // text into type 8.
    const std::vector<DatabaseTypeData> savedTypes = SystemDatabase.types;
    const std::vector<DatabaseTypeDef> savedDefinitions = SystemDatabase.definitions;
    // Variable 5 holds 99. This lets Move(29, {5}) setting speed 5 show that the argument is taken
    // as a plain number, and gives code 55 a value to add.
    GlobalVariables.numberBlocks[0][5] = 99;
    SystemDatabase.SetTypeCount(9);
    SystemDatabase.SetDataCount(8, 3);
    SystemDatabase.SetText(8, 2, 0, "Chara/bird.png");
    GlobalVariables.numberBlocks[0][1] = 2;
    mover.StartMoveRoute(RouteOf({Move(29, {5}), Move(30, {4}), Move(31, {1}), Move(32), Move(35), Move(36), Move(38),
                                  Move(40), Move(44, {2000001}), Move(45, {300}), Move(49), Move(52), Move(58, {12}),
                                  Move(28, {2000002, 41}), Move(55, {2000002, 2000005})}));
    EXPECT_EQ(mover.moveSpeed, 5) << "a raw number, not variable 5";
    EXPECT_EQ(mover.moveFrequency, 4);
    EXPECT_EQ(mover.animSpeed, 1);
    EXPECT_TRUE(mover.stepAnimation);
    EXPECT_FALSE(mover.walkAnimation);
    EXPECT_TRUE(mover.directionFixed);
    EXPECT_TRUE(mover.passThrough);
    EXPECT_TRUE(mover.alwaysOnTop);
    EXPECT_EQ(mover.graphicName, "Chara/bird.png");
    EXPECT_EQ(mover.opacity, 255);
    EXPECT_EQ(mover.stepSize, 2);
    EXPECT_EQ(mover.standingPattern, 2);
    EXPECT_EQ(mover.pattern, 2);
    EXPECT_EQ(mover.heightOffset, 12);
    // Codes 28 and 55 both write variable 2: first 41, then variable 5 is added, giving 140. So
    // the commands ran in list order within the one call.
    EXPECT_EQ(GlobalVariables.numberBlocks[0][2], 41 + 99);
    EXPECT_TRUE(GameMap.refreshRequested);
    EXPECT_FALSE(mover.routeRunning) << "the route ended in the same call";
    // The second route turns the earlier toggles back off and changes step size and standing
    // pattern again.
    mover.StartMoveRoute(RouteOf({Move(39), Move(37), Move(41), Move(48), Move(56), Move(57), Move(33), Move(34)}));
    EXPECT_FALSE(mover.passThrough);
    EXPECT_FALSE(mover.directionFixed);
    EXPECT_FALSE(mover.alwaysOnTop);
    EXPECT_EQ(mover.stepSize, 1);
    EXPECT_EQ(mover.standingPattern, 4);
    EXPECT_FALSE(mover.stepAnimation);
    EXPECT_TRUE(mover.walkAnimation);
    SystemDatabase.types = savedTypes;
    SystemDatabase.definitions = savedDefinitions;
}

TEST_F(MoveRouteTest, BlockedStepsHoldOrSkipByTheRouteFlag) {
    // Wall takes tile coordinates; the mover's cell (10, 10) lies in tile (5, 5).
    Wall(6, 5); // right of the mover
    mover.StartMoveRoute(RouteOf({Move(2), Move(0)}, 0));
    for (int frame = 0; frame < 20; ++frame) {
        mover.UpdateMovement();
    }
    EXPECT_EQ(mover.routeIndex, 0) << "held on the blocked step";
    EXPECT_EQ(mover.x, 10);
    // Writing 100000, the empty chip's value, removes the wall. The held step then runs, followed
    // by the step down, giving (11, 11).
    GameMap.definition.layers[1][6][5] = 100000;
    for (int frame = 0; frame < 40; ++frame) {
        mover.UpdateMovement();
    }
    EXPECT_EQ(mover.x, 11);
    EXPECT_EQ(mover.y, 11);

    // The skipper's cell (10, 12) lies in tile (5, 6), so this wall blocks its step right. With
    // the skip flag, StartMoveRoute drops that step at once, and only the step down remains.
    Wall(6, 6);
    Game_Character skipper;
    skipper.id = 2;
    skipper.SetPosition(10, 12, true);
    skipper.StartMoveRoute(RouteOf({Move(2), Move(0)}, kRouteSkipBlocked));
    EXPECT_EQ(skipper.routeIndex, 1) << "the blocked step is dropped";
    EXPECT_EQ(skipper.x, 10);
    for (int frame = 0; frame < 5; ++frame) {
        skipper.UpdateMovement();
    }
    EXPECT_EQ(skipper.y, 13);
}

TEST_F(MoveRouteTest, RepeatingRoutesWrapAndEndedRoutesGiveBackThePageRoute) {
    mover.route = RouteOf({Move(8)});
    mover.route.moveType = 1;
    mover.routeIndex = 0;
    // StartMoveRoute runs the first command (code 9, direction 4) in the same call. Each
    // UpdateForcedMoveRoute after that advances one step.
    mover.StartMoveRoute(RouteOf({Move(9), Move(10)}, kRouteRepeat));
    EXPECT_EQ(mover.direction, 4);
    UpdateForcedMoveRoute(mover);
    EXPECT_EQ(mover.direction, 6);
    // After code 10 the index has passed the end. This update only wraps it back to 0, so the
    // facing stays 6 until the next update runs code 9 again.
    UpdateForcedMoveRoute(mover);
    EXPECT_EQ(mover.routeIndex, 0) << "wrapped; the first command runs next time";
    EXPECT_EQ(mover.direction, 6);
    UpdateForcedMoveRoute(mover);
    EXPECT_EQ(mover.direction, 4);
    EXPECT_TRUE(mover.routeRunning);

    Game_Character other;
    other.id = 3;
    other.route = RouteOf({Move(11)});
    // Once its one-command forced route ends, the character gets back its page route (code 11),
    // and savedRoute is emptied.
    other.StartMoveRoute(RouteOf({Move(9)}));
    UpdateForcedMoveRoute(other);
    EXPECT_FALSE(other.routeRunning);
    EXPECT_EQ(other.route.commands.size(), 1u);
    EXPECT_EQ(other.route.commands[0].code, 11);
    EXPECT_TRUE(other.savedRoute.commands.empty());
}

TEST_F(MoveRouteTest, WaitsCountDownByTheFrameFactor) {
    // The wait of 60 lasts 60 / factor updates, and code 11 turns the waiter up on the next one:
    // 61 updates at factor 1, 31 at factor 2.
    for (int32_t factor : {1, 2}) {
        FrameFactor = factor;
        Game_Character waiter;
        waiter.id = 4;
        waiter.StartMoveRoute(RouteOf({Move(47, {60}), Move(11)}));
        int updates = 0;
        while (waiter.direction != 8 && updates < 200) {
            waiter.UpdateMovement();
            ++updates;
        }
        EXPECT_EQ(updates, 60 / factor + 1) << factor;
    }
}

TEST_F(MoveRouteTest, SelfVariablesAreRefusedForTheHero) {
    GlobalVariables.numberBlocks[0][0] = 0;
    // Operand 1100003 names a self variable, which is refused for the hero with one error box, so
    // variable 0 keeps its 0.
    hero.StartMoveRoute(RouteOf({Move(29, {1}), Move(28, {2000000, 1100003})}));
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_EQ(GlobalVariables.numberBlocks[0][0], 0);
    // For a map event the same operand reads its own self variable.
    GlobalVariables.mapSelfVariables.assign(2, {});
    GlobalVariables.mapSelfVariables[1].assign(2, std::vector<int32_t>(10, 0));
    GlobalVariables.mapSelfVariables[1][1][3] = 17;
    mover.StartMoveRoute(RouteOf({Move(28, {2000000, 1100003})}));
    EXPECT_EQ(GlobalVariables.numberBlocks[0][0], 17);
    EXPECT_EQ(recorder.ErrorBoxes().size(), 1u);
    // Operand 1600001 is a common self variable. It is refused when the route is set up and reads
    // as 0, so variable 0 drops from 17 to 0.
    mover.StartMoveRoute(RouteOf({Move(28, {2000000, 1600001})}));
    EXPECT_EQ(recorder.ErrorBoxes().size(), 2u) << "common self variables are refused at set-up";
    EXPECT_EQ(GlobalVariables.numberBlocks[0][0], 0) << "and read as 0";
}

} // namespace
