/*
 * Checks the turning commands and the one-step moves that aim at the hero or at another target.
 * Each case uses a fresh Game_Character on the fixture's open 20 x 15 tile map, whose hero has id
 * -2. Facings are numpad numbers (2 down, 4 left, 6 right, 8 up, with the diagonals at the
 * matching corners), so each check reads the number left in direction. Tests that depend on chance
 * build a ScriptedRandom whose list fixes every draw, and they set the movement rule through
 * GameInfo.settings[2] before the call.
 */
#include <gtest/gtest.h>

#include "character_fixture.h"

namespace {

// Random numbers handed out in order.
class ScriptedRandom : public FakeGameServices {
public:
    // An empty list always gives 0. Otherwise next walks the list and wraps modulo its size, so
    // values {1} gives 1 on every call and a nine-value list starts over at the tenth draw.
    uint32_t NextRandom() override { return values.empty() ? 0 : values[next++ % values.size()]; }
    std::vector<uint32_t> values;
    size_t next = 0;
};

// Each row is one diagonal turn from one starting facing. withDiagonal is the result when
// diagonalFrames is on, and without is the result when it is off. Without diagonal frames the
// straight facing depends on the start: TurnDownLeft from 6 gives 4, but from 8 gives 2.
TEST_F(CharacterTest, DiagonalTurnsDependOnDiagonalFrames) {
    const struct {
        void (Game_Character::*turn)();
        int32_t from, withDiagonal, without;
    } cases[] = {
        {&Game_Character::TurnDownLeft, 6, 1, 4},  {&Game_Character::TurnDownLeft, 8, 1, 2},
        {&Game_Character::TurnUpLeft, 6, 7, 4},    {&Game_Character::TurnUpLeft, 2, 7, 8},
        {&Game_Character::TurnUpRight, 4, 9, 6},   {&Game_Character::TurnUpRight, 2, 9, 8},
        {&Game_Character::TurnDownRight, 4, 3, 6}, {&Game_Character::TurnDownRight, 8, 3, 2},
    };
    for (const auto &c : cases) {
        for (bool diagonal : {true, false}) {
            Game_Character character;
            character.diagonalFrames = diagonal;
            character.direction = static_cast<int16_t>(c.from);
            (character.*c.turn)();
            EXPECT_EQ(character.direction, diagonal ? c.withDiagonal : c.without) << c.from << " " << diagonal;
        }
    }
    // With directionFixed set, both TurnUpLeft and TurnTo(4) leave the default facing 2 unchanged.
    Game_Character fixed;
    fixed.directionFixed = true;
    fixed.TurnUpLeft();
    fixed.TurnTo(4);
    EXPECT_EQ(fixed.direction, 2);
}

// Starting from the default facing 2 with diagonal frames, each call moves one eighth of the
// circle, 2 to 1 to 4 and so on, and the eighth call comes back to 2.
TEST_F(CharacterTest, ClockwiseTurnsWalkTheCircle) {
    Game_Character c;
    std::vector<int32_t> seen;
    for (int i = 0; i < 8; ++i) {
        c.TurnClockwise();
        seen.push_back(c.direction);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 4, 7, 8, 9, 6, 3, 2}));
    // From 2, one counter-clockwise eighth gives 3.
    c.TurnCounterClockwise();
    EXPECT_EQ(c.direction, 3);
    // Without diagonal frames the cycle has only the four straight facings, one quarter per call.
    c.diagonalFrames = false;
    c.direction = 2;
    seen.clear();
    for (int i = 0; i < 4; ++i) {
        c.TurnClockwise();
        seen.push_back(c.direction);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 8, 6, 2}));
    c.direction = 3;
    c.TurnClockwise();
    EXPECT_EQ(c.direction, 3) << "a facing outside the cycle stays";
}

// The first eight draws, 0 to 7, give the facings 8, 6, 4, 2, 1, 3, 7, 9 in that order. The ninth
// draw, 1, is used by TurnRandomSide.
TEST_F(CharacterTest, RandomTurnsFollowTheMovementSetting) {
    ScriptedRandom random;
    random.values = {0, 1, 2, 3, 4, 5, 6, 7, 1};
    Game_Character c;
    std::vector<int32_t> seen;
    for (int i = 0; i < 8; ++i) {
        c.TurnRandom();
        seen.push_back(c.direction);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{8, 6, 4, 2, 1, 3, 7, 9}));
    c.direction = 2;
    c.TurnRandomSide(); // bit 1: counter-clockwise
    EXPECT_EQ(c.direction, 3);
    // The tenth draw wraps back to 0, which would give 8 under the default setting. With setting 3
    // the facing stays at 3.
    GameInfo.settings[2] = 3;
    c.TurnRandom();
    EXPECT_EQ(c.direction, 3);
}

// The hero stands at half tile (10, 10). For (6, 8), dx is +4 and dy is +2, so the character faces
// down-right (3) toward the hero and up-left (7) away from it. For (16, 11), the one-row
// difference is ignored, so it faces 4 toward and 6 away.
TEST_F(CharacterTest, TurnsTowardAndAwayFromTheHero) {
    hero.x = 10;
    hero.y = 10;
    const struct {
        int32_t x, y, toward, away;
    } cases[] = {
        {6, 8, 3, 7},   {14, 8, 1, 9}, {6, 12, 9, 1},  {14, 12, 7, 3}, {4, 10, 6, 4},
        {16, 11, 4, 6}, {10, 4, 2, 8}, {11, 16, 8, 2}, {10, 10, 2, 2},
    };
    for (const auto &c : cases) {
        Game_Character character;
        character.x = c.x;
        character.y = c.y;
        character.TurnTowardHero();
        EXPECT_EQ(character.direction, c.toward) << c.x << "," << c.y;
        // The facing is reset to 2 so that the same-place case (10, 10) can show that neither turn
        // moves it.
        character.direction = 2;
        character.TurnAwayFromHero();
        EXPECT_EQ(character.direction, c.away) << c.x << "," << c.y;
    }
    // Across the seam of a looping map the hero is nearer the other way.
    GameMap.loopX = true;
    // The map is 40 half tiles wide. From x 0, the hero at 38 is 38 half tiles to the right
    // directly, but only 2 to the left across the seam, so the character faces left.
    hero.x = 38;
    Game_Character near;
    near.x = 0;
    near.y = 10;
    near.TurnTowardHero();
    EXPECT_EQ(near.direction, 4);
}

// (dx, dy) is split into eight sectors when diagonalFrames is on and into four when it is off.
// Without diagonals, an exact diagonal falls to the vertical facing: (5, -5) gives 8 and (5, 5)
// gives 2. A mostly sideways angle such as (5, -1) gives 6 either way.
TEST_F(CharacterTest, FaceAngleChoosesEightOrFourSectors) {
    const struct {
        int32_t dx, dy, diagonal, straight;
    } cases[] = {
        {0, -5, 8, 8}, {5, -5, 9, 8}, {5, 0, 6, 6},   {5, 5, 3, 2},  {0, 5, 2, 2},
        {-5, 5, 1, 2}, {-5, 0, 4, 4}, {-5, -5, 7, 8}, {5, -1, 6, 6}, {4, 5, 3, 2},
    };
    for (const auto &c : cases) {
        Game_Character diagonal;
        diagonal.FaceAngle(c.dx, c.dy);
        EXPECT_EQ(diagonal.direction, c.diagonal) << c.dx << "," << c.dy;
        Game_Character straight;
        straight.diagonalFrames = false;
        straight.FaceAngle(c.dx, c.dy);
        EXPECT_EQ(straight.direction, c.straight) << c.dx << "," << c.dy;
    }
    // Data version 330 is below 331, so a character without diagonal frames facing (5, 0) is left
    // at the default 2.
    GameInfo.numbers[kNumberDataVersion] = 330;
    Game_Character old;
    old.diagonalFrames = false;
    old.FaceAngle(5, 0);
    EXPECT_EQ(old.direction, 2) << "no four-way facing before data version 331";
}

// sheetKind comes from the file name: plain gives 0, a trailing T gives 1, TX gives 2 and $ gives
// -1. The upper-case HEROT.PNG still gives 1.
TEST_F(CharacterTest, GraphicAndOverlaySetters) {
    const struct {
        const char *name;
        int16_t kind;
    } cases[] = {{"a.png", 0}, {"heroT.png", 1}, {"heroTX.png", 2}, {"door$.PNG", -1}, {"HEROT.PNG", 1}};
    for (const auto &c : cases) {
        Game_Character character;
        character.SetGraphicName(c.name);
        EXPECT_EQ(character.sheetKind, c.kind) << c.name;
    }
    // A map event (id 1) that is erased does not take the new name. The hero takes it even when
    // erased.
    Game_Character event;
    event.id = 1;
    event.erased = true;
    event.SetGraphicName("x.png");
    EXPECT_EQ(event.graphicName, "");
    hero.erased = true;
    hero.SetGraphicName("x.png");
    EXPECT_EQ(hero.graphicName, "x.png");

    // An empty name at slot 5 of a two-entry list adds nothing. Slot 9 grows the list to five
    // entries. Clearing slots 5 and 2 trims it back to {"a.png"}, and overlaysChanged ends at 1.
    Game_Character c;
    c.SetOverlayGraphic("a.png", 0);
    c.SetOverlayGraphic("b.png", 2);
    c.SetOverlayGraphic("", 5);
    EXPECT_EQ(c.overlayNames, (std::vector<std::string>{"a.png", "b.png"}));
    c.SetOverlayGraphic("e.png", 9);
    EXPECT_EQ(c.overlayNames.size(), 5u);
    c.SetOverlayGraphic("", 5);
    c.SetOverlayGraphic("", 2);
    EXPECT_EQ(c.overlayNames, (std::vector<std::string>{"a.png"}));
    EXPECT_EQ(c.overlaysChanged, 1);
}

// Every draw is 1. Under setting 8 the mover may step diagonally, so (4, 4) goes to (5, 5), and
// fleeing from (4, 8) goes to (3, 7). Under setting 4 only straight steps are made along the
// longer axis, so (4, 8) goes to (5, 8), and the tie at (6, 6) steps vertically to (6, 7).
TEST_F(CharacterTest, ApproachAndFlightStepTowardOrAwayFromTheHero) {
    ScriptedRandom random;
    random.values = {1};
    hero.x = 10;
    hero.y = 10;
    const struct {
        int32_t movement, x, y;
        bool away;
        int32_t endX, endY;
    } cases[] = {
        {8, 4, 4, false, 5, 5}, {8, 10, 4, false, 10, 5}, {8, 4, 10, false, 5, 10},
        {8, 4, 8, true, 3, 7},  {8, 4, 9, true, 3, 9},    {4, 4, 8, false, 5, 8},
        {4, 8, 4, false, 8, 5}, {4, 6, 6, false, 6, 7},   {4, 4, 8, true, 3, 8},
    };
    for (const auto &c : cases) {
        GameInfo.settings[2] = static_cast<uint8_t>(c.movement);
        Game_Character mover;
        mover.id = 1;
        mover.x = c.x;
        mover.y = c.y;
        if (c.away) {
            mover.MoveAwayFromHero();
        } else {
            mover.MoveTowardHero();
        }
        EXPECT_EQ(mover.x, c.endX) << c.movement << " from " << c.x << "," << c.y << (c.away ? " away" : "");
        EXPECT_EQ(mover.y, c.endY) << c.movement << " from " << c.x << "," << c.y << (c.away ? " away" : "");
    }
}

// With true, the second argument is an event id. The fixture's map has no events yet, so even -2
// finds nothing.
TEST_F(CharacterTest, MoveTowardTargetReportsWhetherThereIsSomewhereToGo) {
    Game_Character mover;
    mover.id = 1;
    mover.x = 4;
    mover.y = 4;
    EXPECT_FALSE(mover.MoveTowardTarget(true, -2, 0)) << "a map without events";
    Game_Character &target = AddEvent(5, 8, 4, "t.png");
    // Event 5 is at half tile 8, so the mover steps from 4 to 5.
    EXPECT_TRUE(mover.MoveTowardTarget(true, 5, 0));
    EXPECT_EQ(mover.x, 5);
    // Ids -1, 99 and -8 all report nothing to go to.
    EXPECT_FALSE(mover.MoveTowardTarget(true, -1, 0));
    EXPECT_FALSE(mover.MoveTowardTarget(true, 99, 0));
    EXPECT_FALSE(mover.MoveTowardTarget(true, -8, 0));
    mover.x = 4;
    // With false, the target is a tile. Tile (2, 2) is half tile (4, 4), where the mover already
    // stands. Tile (4, 4) is half tile (8, 8), so the mover steps diagonally to (5, 5).
    EXPECT_FALSE(mover.MoveTowardTarget(false, 2, 2)) << "already on the tile";
    EXPECT_TRUE(mover.MoveTowardTarget(false, 4, 4));
    EXPECT_EQ(mover.x, 5);
    EXPECT_EQ(mover.y, 5);
    // After rounding, the target counts as half tile 9, where the mover now stands, so there is
    // nowhere to go.
    target.remX = 8; // rounds to the next half tile
    mover.x = 9;
    mover.y = 4;
    EXPECT_FALSE(mover.MoveTowardTarget(true, 5, 0));
}

// Each facing gives the opposite one-half-tile offset: facing 2 (down) moves y from 10 to 9, and
// facing 1 moves to (11, 9). The facing is kept, and directionFixed is false afterwards.
TEST_F(CharacterTest, BackwardStepsKeepTheFacing) {
    const struct {
        int32_t facing, dx, dy;
    } cases[] = {{2, 0, -1}, {8, 0, 1}, {4, 1, 0}, {6, -1, 0}, {1, 1, -1}, {9, -1, 1}};
    for (const auto &c : cases) {
        Game_Character mover;
        mover.id = 1;
        mover.x = 10;
        mover.y = 10;
        mover.direction = static_cast<int16_t>(c.facing);
        mover.MoveBackward();
        EXPECT_EQ(mover.x, 10 + c.dx) << c.facing;
        EXPECT_EQ(mover.y, 10 + c.dy) << c.facing;
        EXPECT_EQ(mover.direction, c.facing);
        EXPECT_FALSE(mover.directionFixed);
    }
}

} // namespace
