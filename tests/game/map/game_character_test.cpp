/*
 * Checks the core of Game_Character: step offsets, the defaults new characters take from GameInfo,
 * passability against map edges, walls and events, straight and diagonal steps with sliding, the
 * per-frame UpdateMovement (gliding, walk patterns, jumps, effects, shakes), screen positions,
 * pixel moves, and the save record in its read, skip and older forms. Positions x and y are in
 * half tiles of 16 pixels, drawX and drawY are in quarter pixels (64 per half tile), and remX and
 * remY are pixel remainders inside a half tile. Walls set with Wall(tx, ty) fill the half cells
 * 2tx to 2tx + 1 and 2ty to 2ty + 1. The last test points the game services at the real characters
 * and then puts the neutral services back.
 */
#include "game/map/game_character.h"

#include <gtest/gtest.h>

#include "character_fixture.h"
#include "game/interpreter/interpreter_services.h"
#include "game/scene/player_services.h"
#include "support/neutral_services.h"
#include "support/save_damage.h"

namespace {

// The offset is the direction's numpad offset times the distance 2. Direction 5, 0 and -1 give no
// offset, while -2 gives x -2 and y 0.
TEST(StepOffset, FollowsTheNumpad) {
    const struct {
        int32_t d, dx, dy;
    } cases[] = {{1, -2, 2},  {2, 0, 2},  {3, 2, 2},  {4, -2, 0}, {5, 0, 0},   {6, 2, 0},
                 {7, -2, -2}, {8, 0, -2}, {9, 2, -2}, {0, 0, 0},  {-2, -2, 0}, {-1, 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(StepOffsetX(c.d, 2), c.dx) << c.d;
        EXPECT_EQ(StepOffsetY(c.d, 2), c.dy) << c.d;
    }
}

// Under these four settings a new character starts on pattern 2 for all three pattern fields, uses
// whole steps, is tall, has no diagonal frames, and has id -2.
TEST_F(CharacterTest, NewCharactersTakeTheGameSettings) {
    GameInfo.settings[7] = 5;
    GameInfo.settings[8] = 1;
    GameInfo.settings[9] = 1;
    GameInfo.settings[1] = 4;
    Game_Character c;
    EXPECT_EQ(c.pattern, 2);
    EXPECT_EQ(c.basePattern, 2);
    EXPECT_EQ(c.standingPattern, 2);
    EXPECT_EQ(c.stepSize, 2);
    EXPECT_TRUE(c.tall);
    EXPECT_FALSE(c.diagonalFrames);
    EXPECT_EQ(c.id, -2);
    EXPECT_EQ(c.flashFrames, 1);
    EXPECT_EQ(c.shakePeriod, 1);
}

// The map is 20 tiles, or 40 half tiles, wide. A character covers two half-tile columns, so 38
// (covering 38 and 39) is the last place on the right, and the step from 38 fails. The 15-tile
// height likewise stops the hero at y 28.
TEST_F(CharacterTest, HeroReachesTheLastFullColumnOfAMapThatDoesNotLoop) {
    hero.x = 36;
    EXPECT_TRUE(hero.MoveRight(true));
    EXPECT_TRUE(hero.MoveRight(true));
    EXPECT_EQ(hero.x, 38);
    EXPECT_FALSE(hero.MoveRight(true));
    EXPECT_EQ(hero.x, 38);
    hero.x = 0;
    EXPECT_FALSE(hero.MoveLeft(true));
    hero.y = 27;
    EXPECT_TRUE(hero.MoveDown(true));
    EXPECT_EQ(hero.y, 28);
    EXPECT_FALSE(hero.MoveDown(true));
}

// CanMove(x, y, 8) is the check for an up step from (x, y). A tall character at y 1 may reach y -1
// with a whole step or y 0 with a half step. From y 0, a half step leaves y - 1 at -1, which is
// below the -1 the upper row may use, so the move fails. A character that is not tall cannot go
// above row 0 at all.
TEST_F(CharacterTest, TallCharactersMayStandAboveTheTopRowOnlyWithWholeSteps) {
    Game_Character c;
    c.id = 1;
    c.tall = true;
    c.y = 1;
    c.stepSize = 2;
    EXPECT_TRUE(c.CanMove(4, 1, 8)) << "whole step to y -1";
    c.stepSize = 1;
    EXPECT_TRUE(c.CanMove(4, 1, 8)) << "half step to y 0";
    EXPECT_FALSE(c.CanMove(4, 0, 8)) << "the upper row's pass fails at y - 1 < -1";
    c.tall = false;
    EXPECT_FALSE(c.CanMove(4, 0, 8));
}

// Three events stand in column 6. Event 1 has no graphic, event 2 has a sheet, and event 3 has no
// name but tile graphic 5. The hero is blocked only by events that draw something. The walker (id
// 9) is blocked even by event 1.
TEST_F(CharacterTest, EventsWithoutGraphicsLetTheHeroPassButBlockOtherEvents) {
    AddEvent(1, 6, 4, "");
    AddEvent(2, 6, 8, "people.png");
    Game_Character &tileEvent = AddEvent(3, 6, 12, "");
    tileEvent.tileGraphic = 5;
    Game_Character walker;
    walker.id = 9;
    walker.graphicName = "walker.png";
    const struct {
        const char *what;
        Game_Character *mover;
        int32_t x, y;
        bool can;
    } cases[] = {
        {"hero into an event without a graphic", &hero, 4, 4, true},
        {"hero into an event with a graphic", &hero, 4, 8, false},
        {"hero into an event with a tile graphic", &hero, 4, 12, false},
        {"hero beside an event, one column apart", &hero, 3, 8, true},
        {"event into an event without a graphic", &walker, 4, 4, false},
        {"event into an event with a graphic", &walker, 4, 8, false},
    };
    for (const auto &c : cases) {
        // A step right from x to x + 1: the columns x, x + 1, x + 2 meet column 6 at x + 1 = 5..7.
        EXPECT_EQ(c.mover->CanMove(c.x, c.y, 6), c.can) << c.what;
    }
    // Event 4 sits in column 8. The walker stepping from 6 to 7 would meet it, yet passes.
    AddEvent(4, 8, 16, "x.png").passThrough = true;
    EXPECT_TRUE(walker.CanMove(6, 16, 6)) << "pass-through events never block";
    // A map event never blocks itself.
    EXPECT_TRUE(GameMap.events[1]->Body()->CanMove(6, 8, 2));
}

// The hero stands at (10, 10). A drawn event stepping right from 8 to 9 meets it, but the plain
// event does not.
TEST_F(CharacterTest, TheHeroBlocksOnlyEventsThatHaveAGraphic) {
    hero.x = 10;
    hero.y = 10;
    Game_Character &plain = AddEvent(1, 8, 10, "");
    Game_Character &drawn = AddEvent(2, 8, 12, "guard.png");
    EXPECT_TRUE(plain.CanMove(8, 10, 6));
    plain.y = 20;
    drawn.y = 10;
    EXPECT_FALSE(drawn.CanMove(8, 10, 6));
    // The hero's passThrough lets the drawn event through.
    hero.passThrough = true;
    EXPECT_TRUE(drawn.CanMove(8, 10, 6));
    hero.passThrough = false;
    // Here the drawn event steps on row 9, one row above the hero, which is blocked only because
    // the hero is tall.
    hero.tall = true;
    drawn.y = 8;
    EXPECT_FALSE(drawn.CanMove(8, 9, 6)) << "a tall hero also fills the row above";
}

// On a looping map the step left from x 0 succeeds, and stored positions are compared after
// wrapping them into 0..39.
TEST_F(CharacterTest, LoopingMapsWrapStepsAndCompareEventsAfterWrapping) {
    GameMap.loopX = true;
    hero.x = 0;
    hero.y = 4;
    EXPECT_TRUE(hero.MoveLeft(true));
    EXPECT_EQ(hero.x, -1) << "the position wraps later, at rest";
    Game_Character walker;
    walker.id = 9;
    walker.graphicName = "w.png";
    AddEvent(1, -1, 8, "e.png");
    // The walker steps from 37 to 38 and meets column 39.
    EXPECT_FALSE(walker.CanMove(37, 8, 6)) << "an event stored at -1 sits in column 39";
    AddEvent(2, 40, 12, "e.png");
    // The walker steps from 2 to 1 and meets column 0. From 4 to 5 it meets nothing.
    EXPECT_FALSE(walker.CanMove(2, 12, 4)) << "an event stored at 40 sits in column 0";
    EXPECT_TRUE(walker.CanMove(4, 12, 6));
}

// The hero at (4, 4) stepping right would cover half cells 5 and 6, and half cell 6 is walled.
TEST_F(CharacterTest, StraightStepsTurnOnlyWhenAskedAndResetRemainders) {
    Wall(3, 2); // cells 6-7, 4-5
    hero.x = 4;
    hero.y = 4;
    hero.direction = 2;
    EXPECT_FALSE(hero.MoveRight(false));
    EXPECT_EQ(hero.direction, 2) << "blocked without turning first keeps the facing";
    // With turning asked for, the facing changes to 6 even though the step fails.
    EXPECT_FALSE(hero.MoveRight(true));
    EXPECT_EQ(hero.direction, 6);
    hero.remX = 5;
    EXPECT_FALSE(hero.MoveRight(true));
    EXPECT_EQ(hero.remX, 5) << "a blocked right step keeps the remainder";
    // The successful step left records its direction in stepHistory and lastStepDirection and sets
    // stepped.
    EXPECT_TRUE(hero.MoveLeft(true));
    EXPECT_EQ(hero.x, 3);
    EXPECT_EQ(hero.stepHistory, std::vector<int32_t>{4});
    EXPECT_TRUE(hero.stepped);
    EXPECT_EQ(hero.lastStepDirection, 4);
    hero.x = 8;
    hero.remY = 3;
    Wall(4, 4); // below: cells 8-9, 8-9
    hero.y = 5;
    // The hero moves from y 5 to 6, covering rows 6 and 7. Rows 8 and 9 below are the wall, so
    // remY 3 is dropped.
    EXPECT_TRUE(hero.MoveDown(true));
    EXPECT_EQ(hero.remY, 0) << "after a step down that cannot go on, the remainder goes";
}

// Diagonal steps on an open map with walls placed per case; the character
// starts at (10, 10) with whole steps (tile (5, 5)).
TEST_F(CharacterTest, BlockedDiagonalsSlideAsTheRuleSays) {
    // slide stands for slideAlways, and lastStep is the lastStepDirection before the call. From
    // (10, 10) a whole step down-right lands on (12, 12), which is tile (6, 6). In the corner
    // cases, a wall on only one straight part still refuses the diagonal: with tile (5, 6) walled,
    // the destination is open, yet the mover slides right to (12, 10). The facing becomes 3
    // whether or not it moves.
    const struct {
        const char *what;
        std::vector<std::pair<int32_t, int32_t>> walls;
        bool slide;
        int32_t lastStep;
        int32_t x, y; // expected position
        bool moved;
        int32_t facing;
    } cases[] = {
        {"open diagonal", {}, false, 0, 12, 12, true, 3},
        {"diagonal cell walled, no slide", {{6, 6}}, false, 0, 10, 10, false, 3},
        {"slide: vertical first", {{6, 6}}, true, 0, 10, 12, true, 3},
        {"slide: horizontal after a vertical step", {{6, 6}}, true, 2, 12, 10, true, 3},
        {"round a corner: only the horizontal part is open", {{5, 6}}, true, 0, 12, 10, true, 3},
        {"round a corner: only the vertical part is open", {{6, 5}}, true, 2, 10, 12, true, 3},
        {"both parts walled", {{5, 6}, {6, 5}}, true, 0, 10, 10, false, 3},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh open map, so walls from earlier cases are gone.
        MakeOpenMap(20, 15);
        for (const auto &[wx, wy] : c.walls) {
            Wall(wx, wy);
        }
        Game_Character mover;
        mover.id = 5;
        mover.stepSize = 2;
        mover.x = 10;
        mover.y = 10;
        mover.slideAlways = c.slide;
        mover.lastStepDirection = c.lastStep;
        EXPECT_EQ(mover.MoveDownRight(true), c.moved) << c.what;
        EXPECT_EQ(mover.x, c.x) << c.what;
        EXPECT_EQ(mover.y, c.y) << c.what;
        EXPECT_EQ(mover.direction, c.facing) << c.what;
    }
}

// A vertical slide after diagonals 1, 7 or 9 clears remX and keeps remY. A horizontal slide after
// 1 clears remY and keeps remX. Diagonal 3 keeps both remainders in either slide.
TEST_F(CharacterTest, SlidesResetTheRemainderAcrossExceptDownRight) {
    const struct {
        int32_t diagonal;
        bool vertical; // the slide that happens
        int32_t remX, remY;
    } cases[] = {
        {1, true, 0, 3}, {7, true, 0, 3}, {9, true, 0, 3}, {3, true, 3, 3}, {1, false, 3, 0}, {3, false, 3, 3},
    };
    for (const auto &c : cases) {
        MakeOpenMap(20, 15);
        Game_Character mover;
        mover.id = 5;
        mover.stepSize = 2;
        mover.x = 10;
        mover.y = 10;
        mover.slideAlways = true;
        // dx and dy are the diagonal's signs, so the wall goes on the diagonal tile next to tile
        // (5, 5).
        const int32_t dx = (c.diagonal == 3 || c.diagonal == 9) ? 1 : -1;
        const int32_t dy = (c.diagonal == 1 || c.diagonal == 3) ? 1 : -1;
        Wall(5 + dx, 5 + dy);
        // For a horizontal case, the tile straight along the vertical part is walled too, so that
        // the vertical slide, which lastStepDirection 0 tries first, cannot happen.
        if (!c.vertical) {
            Wall(5, 5 + dy);
        }
        mover.lastStepDirection = 0;
        mover.remX = 3;
        mover.remY = 3;
        ASSERT_TRUE(mover.MoveInDirection(c.diagonal, true)) << c.diagonal;
        EXPECT_EQ(mover.remX, c.remX) << c.diagonal << (c.vertical ? " vertical" : " horizontal");
        EXPECT_EQ(mover.remY, c.remY) << c.diagonal << (c.vertical ? " vertical" : " horizontal");
    }
}

TEST_F(CharacterTest, StepsGlideAtTheMoveSpeedAndTheWalkCycleSwings) {
    Game_Character c;
    c.id = 1;
    // SetPosition puts half tile 4 at drawX 256. The step right targets 5 × 64 = 320, which is
    // reached in four frames of 16. The fifth update stays at 320, and idleCounter reads 2
    // afterwards.
    c.moveSpeed = 4; // 16 quarter pixels per frame
    c.SetPosition(4, 4, true);
    ASSERT_TRUE(c.MoveRight(true));
    std::vector<int32_t> drawn;
    for (int i = 0; i < 5; ++i) {
        c.UpdateMovement();
        drawn.push_back(c.drawX);
    }
    EXPECT_EQ(drawn, (std::vector<int32_t>{272, 288, 304, 320, 320}));
    EXPECT_EQ(c.idleCounter, 2);

    // Walking animation with wait 10: a new pattern after every 11 moving frames.
    Game_Character walker;
    walker.id = 2;
    // Two steps are 128 quarter pixels, longer than the 55 frames at one per frame, so every frame
    // counts as moving. Fifty-five frames give five pattern changes in the 1, 2, 1, 0 walk cycle.
    walker.moveSpeed = 0; // one quarter pixel per frame: always moving
    walker.SetPosition(2, 2, true);
    walker.MoveRight(true);
    walker.MoveRight(true);
    std::vector<int32_t> patterns;
    for (int frame = 0; frame < 55; ++frame) {
        walker.UpdateMovement();
        if (patterns.empty() || patterns.back() != walker.pattern) {
            patterns.push_back(walker.pattern);
        }
    }
    EXPECT_EQ(patterns, (std::vector<int32_t>{1, 2, 1, 0, 1, 2}));
}

// settings[7] of 5 gives five patterns, starting at 2. The first UpdateMovement rewrites the
// shared AnimationWaits table from {0, 6, 10, 16, 24, 60, 84} to the shown values and sets the
// flag that the fixture clears, and the walk then runs 2 up to 4, down to 0 and back.
TEST_F(CharacterTest, FivePatternsChangeTheWaitsOnceAndCycleWide) {
    GameInfo.settings[7] = 5;
    Game_Character c;
    c.stepAnimation = true;
    c.animSpeed = 1;
    std::vector<int32_t> patterns;
    for (int frame = 0; frame < 40; ++frame) {
        c.UpdateMovement();
        if (patterns.empty() || patterns.back() != c.pattern) {
            patterns.push_back(c.pattern);
        }
    }
    EXPECT_EQ(AnimationWaits, (std::array<int32_t, 7>{0, 3, 5, 8, 12, 40, 63}));
    EXPECT_EQ(patterns, (std::vector<int32_t>{2, 3, 4, 3, 2, 1, 0, 1, 2}));
    // A second character's update leaves the already changed table as it is.
    Game_Character other;
    other.UpdateMovement();
    EXPECT_EQ(AnimationWaits[1], 3) << "changed once per run, not per character";
}

TEST_F(CharacterTest, WithoutStepAnimationACharacterStopsOnItsStandingPattern) {
    // With the pattern at 0 and no pixel hold, eleven frames at rest bring the pattern back to
    // standingPattern and animStep to 0.
    Game_Character c;
    c.pattern = 0;
    c.idleCounter = 5;
    c.pixelAnimHold = 0;
    for (int frame = 0; frame < 11; ++frame) {
        c.UpdateMovement();
    }
    EXPECT_EQ(c.pattern, c.standingPattern);
    EXPECT_EQ(c.animStep, 0);
    // Pixel moves keep the walk going while pixelAnimHold is above the idle count.
    Game_Character held;
    held.pattern = 0;
    held.idleCounter = 0;
    held.pixelAnimHold = 100;
    held.animAccumulator = 11;
    held.UpdateMovement();
    EXPECT_NE(held.pattern, held.standingPattern);
}

// At moveSpeed 3 a jump in place has peak (0 - 3 + 15) / 2 = 6 and lasts 2 × 6 = 12 frames. Screen
// Y is 64 pixels for y 4, plus 32, less (peak² - (framesLeft - peak)²) × 3 / 5. At the start this
// is 36 - 36 = 0. After one update (11 - 6)² = 25, so 96 + (-11 × 3 / 5) = 96 - 6 = 90.
TEST_F(CharacterTest, JumpsTurnLandAndArc) {
    Game_Character c;
    c.id = 1;
    c.SetPosition(4, 4, true);
    c.moveSpeed = 3;
    ASSERT_TRUE(c.Jump(0, 0));
    EXPECT_EQ(c.jumpPeak, 6) << "(0 - 3 + 15) / 2";
    EXPECT_EQ(c.jumpFramesLeft, 12);
    EXPECT_EQ(c.GetScreenY(false), (36 - 36) * 3 / 5 + 64 + 32);
    c.UpdateMovement();
    EXPECT_EQ(c.GetScreenY(false), (25 - 36) * 3 / 5 + 64 + 32);

    Game_Character jumper;
    jumper.id = 2;
    jumper.SetPosition(4, 4, true);
    // The jump by (3, -1) faces right, the larger part, and sets x and y to the landing place at
    // once. Only drawX and drawY travel during the arc, and they end at 7 × 64 and 3 × 64.
    ASSERT_TRUE(jumper.Jump(3, -1));
    EXPECT_EQ(jumper.direction, 6);
    EXPECT_EQ(jumper.x, 7);
    EXPECT_EQ(jumper.y, 3);
    EXPECT_EQ(jumper.jumpPeak, (3 - 3 + 15) / 2);
    while (jumper.jumpFramesLeft > 0) {
        jumper.UpdateMovement();
    }
    EXPECT_EQ(jumper.drawX, 7 * 64);
    EXPECT_EQ(jumper.drawY, 3 * 64);

    // Tile (5, 5) fills half rows 10 and 11, so landing at (10, 10) is refused and y stays 4.
    Wall(5, 5);
    Game_Character blocked;
    blocked.id = 3;
    blocked.SetPosition(10, 4, true);
    EXPECT_FALSE(blocked.Jump(0, 6));
    EXPECT_EQ(blocked.direction, 2) << "the turn stays";
    EXPECT_EQ(blocked.y, 4);
}

// With false, the arguments are tiles: (5, 6) becomes half tiles (10, 12), drawX 640, and remX is
// cleared. Tile 25 lies past the 20-tile map, so x is clamped to 38, and one error box is shown
// whose first line carries the id 7.
TEST_F(CharacterTest, SetPositionConvertsTilesAndClampsOffMapPlaces) {
    Game_Character c;
    c.id = 7;
    c.remX = 3;
    c.SetPosition(5, 6, false);
    EXPECT_EQ(c.x, 10);
    EXPECT_EQ(c.y, 12);
    EXPECT_EQ(c.drawX, 10 * 64);
    EXPECT_EQ(c.remX, 0);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
    c.SetPosition(25, 3, false);
    EXPECT_EQ(c.x, 38);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_NE(recorder.ErrorBoxes()[0].line1.find("7"), std::string::npos);
    // With true, the arguments are half tiles: 45 and 40 clamp to 19 and 14.
    c.SetPosition(45, 40, true);
    EXPECT_EQ(c.x, 19) << "half-tile places clamp to W - 1 half tiles";
    EXPECT_EQ(c.y, 14);
}

TEST_F(CharacterTest, ScreenPositionsFollowTheScrollAndLoops) {
    Game_Character c;
    // scrollX 40 and scrollY 10 are quarter pixels, so X is 96 - 10 + 16 and Y is 64 - 2.5 + 32.
    // The screen Z equals that Y here.
    c.SetPosition(6, 4, true); // 96, 64 pixels
    GameMap.scrollX = 40;
    GameMap.scrollY = 10;
    EXPECT_EQ(c.GetScreenX(false), 96 - 10 + 16);
    EXPECT_EQ(c.GetScreenY(false), 64 - 2 + 32) << "61.5 pixels round up";
    EXPECT_EQ(c.GetScreenZ(), 32 + 64 - 2);
    // The character's own shake moves it; the map's shake is the sprite's to add.
    c.shakeOffsetX = 3;
    c.shakeOffsetY = -2;
    GameMap.shakeOffsetX = 5;
    EXPECT_EQ(c.GetScreenX(false), 96 - 10 + 16 + 3);
    EXPECT_EQ(c.GetScreenZ(), 32 + 64 - 2 - 2);
    c.shakeOffsetX = c.shakeOffsetY = 0;
    GameMap.shakeOffsetX = 0;
    // On a looping map a character past the screen's right side is drawn left of it.
    GameMap.loopX = true;
    GameMap.scrollX = 0;
    ScreenWidth = 320;
    c.SetPosition(38, 4, true);
    EXPECT_EQ(c.GetScreenX(false), 38 * 16 + 16 - 20 * 32);
    ScreenWidth = 640;
    // In a 320 x 240 game (pixel scale 2) the seam lies by the game screen's width.
    PixelScale = 2;
    c.SetPosition(38, 4, true);
    EXPECT_EQ(c.GetScreenX(false), 38 * 16 + 16 - 20 * 32);
    PixelScale = 1;
    // drawX -400 is -100 pixels. Passing true adds the 640-pixel map width to that result.
    c.drawX = -400;
    EXPECT_EQ(c.GetScreenX(false), -100 + 16);
    EXPECT_EQ(c.GetScreenX(true), -100 + 16 + 20 * 32);
}

TEST_F(CharacterTest, PixelMovesCrossCellsAndStopAtWalls) {
    // Half tile 4 is 64 pixels, and drawX is 12 quarter pixels past it. A move of 32 pixels
    // crosses two 16-pixel half tiles to x 6 and keeps remX 3. The move is recorded in pixelDoneX
    // and in the two this-frame counters, and stepSize becomes 1.
    Game_Character c;
    c.id = 1;
    c.SetPosition(4, 4, true);
    c.remX = 3;
    c.drawX += 12;
    c.MoveByPixels(32, 0);
    EXPECT_EQ(c.x, 6) << "a tile's worth of pixels is two half tiles";
    EXPECT_EQ(c.remX, 3);
    EXPECT_EQ(c.pixelDoneX, 32);
    EXPECT_EQ(c.pixelMovedThisFrame, 1);
    EXPECT_EQ(c.crossedCellThisFrame, 1);
    EXPECT_EQ(c.stepSize, 1);

    Wall(4, 2); // cells 8-9: the step from x 6 to 7 is blocked
    // The step from x 6 to 7 would cover half cell 8, so the 40-pixel move stops at x 6, with remX
    // 0 and drawX snapped to 384.
    c.MoveByPixels(40, 0);
    EXPECT_EQ(c.x, 6);
    EXPECT_EQ(c.remX, 0);
    EXPECT_EQ(c.drawX, 6 * 64);

    // Going back 20 pixels from 96 reaches 76, which is half tile 4 (64 pixels) plus 12. That
    // gives remX 12 and drawX 256 + 48.
    c.MoveByPixels(-20, 0);
    EXPECT_EQ(c.x, 4);
    EXPECT_EQ(c.remX, 12);
    EXPECT_EQ(c.drawX, 4 * 64 + 48);
    // Five pixels up from y 4 (64 pixels) reaches 59, which is half tile 3 plus 11.
    c.MoveByPixels(0, -5);
    EXPECT_EQ(c.y, 3);
    EXPECT_EQ(c.remY, 11);
}

TEST_F(CharacterTest, MovementUpdateRunsEffectsAndHistory) {
    // One update counts flashLeft and opacityTweenLeft down by one and brings blink phase 5 at
    // period 3 back to 0. It also moves pixelDoneX into pixelDonePrevX, with pixelAnimHold
    // becoming 4.
    Game_Character c;
    c.flashLeft = 2;
    c.blinkPeriod = 3;
    c.blinkPhase = 5;
    c.opacityTweenLeft = 1;
    c.pixelDoneX = 4;
    c.UpdateMovement();
    EXPECT_EQ(c.flashLeft, 1);
    EXPECT_EQ(c.blinkPhase, 0);
    EXPECT_EQ(c.opacityTweenLeft, 0);
    EXPECT_EQ(c.pixelDonePrevX, 4);
    EXPECT_EQ(c.pixelAnimHold, 4);
    // In blink mode 1, phase 2 at period 3 also comes back to 0. The second update shifts the
    // earlier 4 into pixelDonePrev2X.
    c.blinkMode = 1;
    c.blinkPhase = 2;
    c.UpdateMovement();
    EXPECT_EQ(c.blinkPhase, 0);
    EXPECT_EQ(c.pixelDonePrev2X, 4);
}

TEST_F(CharacterTest, ShakesEndAfterTheirCountUnlessEndless) {
    // With amplitude 8 and period 2, the offset moves 4 per frame and each swing out and back
    // takes four frames. The count drops to 0 after the second swing, and from then on the offset
    // stays 0.
    Game_Character c;
    c.shakeAmpX = 8;
    c.shakePeriod = 2;
    c.shakeCount = 2;
    c.shakePhase = 4;
    std::vector<int32_t> offsets;
    for (int frame = 0; frame < 12; ++frame) {
        c.UpdateMovement();
        offsets.push_back(c.shakeOffsetX);
    }
    // Count 2 (even): negative; then count 1: positive; then rest.
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, -4, -8, -4, 0, 4, 8, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.shakeCount, 0);

    Game_Character endless;
    endless.shakeAmpX = 8;
    endless.shakePeriod = 1;
    // With the endless count, 100 frames leave shakeCount at least kEndlessCharacterShake - 1.
    endless.shakeCount = kEndlessCharacterShake;
    endless.shakePhase = 1;
    for (int frame = 0; frame < 100; ++frame) {
        endless.UpdateMovement();
    }
    EXPECT_GE(endless.shakeCount, kEndlessCharacterShake - 1);
}

TEST_F(CharacterTest, CellsAreClearOfEventsWithoutGraphics) {
    // Event 1 has no graphic, so it leaves its cell clear. Event 2 at x 10 fills half cells 10 and
    // 11 but not 12.
    AddEvent(1, 6, 4, "");
    AddEvent(2, 10, 4, "a.png");
    AddEvent(3, 14, 4, "b.png").tall = true;
    EXPECT_TRUE(IsCellClearOfEvents(6, 4));
    EXPECT_FALSE(IsCellClearOfEvents(10, 4));
    EXPECT_FALSE(IsCellClearOfEvents(11, 4));
    EXPECT_TRUE(IsCellClearOfEvents(12, 4));
    EXPECT_FALSE(IsCellClearOfEvents(14, 5)) << "a tall event fills the row above its own";
    EXPECT_TRUE(IsCellClearOfEvents(14, 6));
}

TEST_F(CharacterTest, SaveRecordRoundTripsAndRefusesTruncation) {
    Game_Character c;
    c.id = 12;
    c.x = 7;
    c.y = 9;
    // remX 5 and remY 6 are pixels, so the reader rebuilds drawX as 7 × 64 + 5 × 4 and drawY as 9
    // × 64 + 6 × 4.
    c.heightOffset = 4;
    c.tileGraphic = 3;
    c.SetGraphicName("Chara/heroTX.png");
    c.opacity = 200;
    c.blendMode = 1;
    c.direction = 9;
    c.pattern = 0;
    c.routeRunning = true;
    c.route.commands.resize(2);
    c.route.commands[0].code = 1;
    c.route.commands[1].code = 45;
    c.route.commands[1].arguments = {3, 4};
    c.route.commands[1].text = "x";
    c.savedRoute.moveType = 2;
    c.moveType = 3;
    c.moveSpeed = 5;
    c.routeIndex = 1;
    c.directionFixed = true;
    c.extraValues = {1, -2, 3};
    c.walkAnimation = false;
    c.blinkStrength = 0x102030;
    c.blinkPeriod = 6;
    c.stepSize = 2;
    c.opacityTarget = -40;
    // Overlay slots 1 and 3 come back as a three-entry list with an empty middle entry.
    c.SetOverlayGraphic("hat.png", 1);
    c.SetOverlayGraphic("cape.png", 3);
    c.fixedFrame = 2;
    c.useScreenMask = true;
    c.remX = 5;
    c.remY = 6;
    c.animationMode = 1;
    c.standingPattern = 2;
    c.pageDirection = 8;
    SaveCursor cursor;
    ASSERT_TRUE(c.WriteSave(cursor));
    cursor.position = 0;
    Game_Character read;
    ASSERT_TRUE(read.ReadSave(cursor));
    // The reader must consume exactly the bytes the writer produced.
    EXPECT_EQ(cursor.position, cursor.buffer.size());
    EXPECT_EQ(read.id, 12);
    EXPECT_EQ(read.drawX, 7 * 64 + 20);
    EXPECT_EQ(read.drawY, 9 * 64 + 24);
    EXPECT_EQ(read.graphicName, c.graphicName);
    // sheetKind is not compared to a written value. It comes out as 2 from the TX name.
    EXPECT_EQ(read.sheetKind, 2);
    EXPECT_EQ(read.route, c.route);
    EXPECT_EQ(read.savedRoute, c.savedRoute);
    EXPECT_EQ(read.direction, 9);
    EXPECT_EQ(read.moveSpeed, 5);
    EXPECT_EQ(read.routeIndex, 1);
    EXPECT_TRUE(read.directionFixed);
    EXPECT_EQ(read.extraValues, c.extraValues);
    EXPECT_FALSE(read.walkAnimation);
    EXPECT_EQ(read.blinkStrength, 0x102030);
    EXPECT_EQ(read.stepSize, 2);
    EXPECT_EQ(read.opacityTarget, -40);
    EXPECT_EQ(read.overlayNames, (std::vector<std::string>{"hat.png", "", "cape.png"}));
    EXPECT_EQ(read.fixedFrame, 2);
    EXPECT_TRUE(read.useScreenMask);
    EXPECT_EQ(read.animationMode, 1);
    EXPECT_EQ(read.standingPattern, 2);
    EXPECT_EQ(read.pageDirection, 8);
    EXPECT_FALSE(read.IsMoving()) << "a loaded character is at rest";

    // Every shorter prefix, down to the empty buffer, must fail and set overflow.
    for (size_t length = 0; length < cursor.buffer.size(); ++length) {
        SaveCursor cut;
        cut.buffer.assign(cursor.buffer.begin(), cursor.buffer.begin() + static_cast<std::ptrdiff_t>(length));
        Game_Character partial;
        EXPECT_FALSE(partial.ReadSave(cut)) << length;
        EXPECT_TRUE(cut.overflow) << length;
    }
}

// Passing over a record (as a save is checked without loading it) must end
// where reading ends and fail where reading fails: whole records of every
// version form, every truncation and every damaged byte.
TEST_F(CharacterTest, PassingARecordOverChecksItAsReadingDoes) {
    // The routes, extra values and overlays give the record variable-length parts for the
    // truncations and damaged bytes to land in.
    Game_Character c;
    c.SetGraphicName("Chara/heroTX.png");
    c.route.commands.resize(2);
    c.route.commands[0].code = 1;
    c.route.commands[1].code = 45;
    c.route.commands[1].arguments = {3, 4};
    c.route.commands[1].text = "x";
    c.savedRoute.commands.resize(1);
    c.savedRoute.commands[0].arguments = {7};
    c.extraValues = {1, -2, 3};
    c.SetOverlayGraphic("hat.png", 1);
    c.SetOverlayGraphic("cape.png", 3);
    SaveCursor written;
    ASSERT_TRUE(c.WriteSave(written));

    // Both copies start from the same bytes. The read and the skip must agree on success, on
    // overflow and on where they stop, and the skip's result is returned so that the whole record
    // can also be required to pass.
    const auto expectSame = [](const SaveCursor &bytes, const std::string &what) {
        SaveCursor reading = bytes;
        SaveCursor passing = bytes;
        Game_Character read;
        const bool readOk = read.ReadSave(reading);
        const bool passOk = Game_Character::SkipSave(passing);
        EXPECT_EQ(passOk, readOk) << what;
        EXPECT_EQ(passing.overflow, reading.overflow) << what;
        EXPECT_EQ(passing.position, reading.position) << what;
        return passOk;
    };
    // The record written in the current form is read under each listed version number.
    // ForEachCutAndDamagedForm gets the byte values 0x7F, 0x80 and 0xFF as damage, with expectSame
    // as the check for both its cut forms and its damaged forms.
    for (const int32_t version : {144, 140, 139, 138, 137, 133, 120, 115, 112, 111}) {
        SaveCursor full = written;
        full.position = 0;
        full.version = version;
        const std::string form = "version " + std::to_string(version);
        EXPECT_TRUE(expectSame(full, form));
        ForEachCutAndDamagedForm(full, form, {0x7F, 0x80, 0xFF}, expectSame, expectSame);
    }
}

TEST_F(CharacterTest, OlderSaveRecordsLeaveTheirMissingFieldsAlone) {
    Game_Character c;
    c.id = 3;
    c.walkAnimation = false;
    c.stepSize = 2;
    c.remX = 4;
    c.standingPattern = 0;
    SaveCursor full;
    c.WriteSave(full);
    // Build the older record by cutting the fields that version did not have.
    const struct {
        int32_t version;
        size_t tailBytes; // bytes of the fields from that version on
        bool walk;
        int32_t step;
        int32_t remX;
    } cases[] = {
        {139, 4, false, 2, 4},
        {137, 4 + 4 + 2 + 4 + 1 + 8, false, 2, 0},
        {119, 4 + 4 + 2 + 4 + 1 + 8 + 12 + 4, false, 1, 0},
        {111, 4 + 4 + 2 + 4 + 1 + 8 + 12 + 4 + 16 + 2, true, 1, 0},
    };
    for (const auto &k : cases) {
        SaveCursor cursor;
        cursor.buffer.assign(full.buffer.begin(), full.buffer.end() - static_cast<std::ptrdiff_t>(k.tailBytes));
        cursor.version = k.version;
        Game_Character read;
        ASSERT_TRUE(read.ReadSave(cursor)) << k.version;
        EXPECT_EQ(cursor.position, cursor.buffer.size()) << k.version;
        EXPECT_EQ(read.walkAnimation, k.walk) << k.version;
        EXPECT_EQ(read.stepSize, k.step) << k.version;
        EXPECT_EQ(read.remX, k.remX) << k.version;
        EXPECT_EQ(read.standingPattern, 1) << k.version;
    }
}

} // namespace

namespace {

TEST_F(CharacterTest, VariableCodesReachTheRealCharacters) {
    // The map and player services make Services() reach the fixture's real events, hero and
    // followers.
    InstallMapServices();
    InstallPlayerServices();
    Game_Character &event = AddEvent(4, 6, 8, "e.png");
    Game_Character follower;
    follower.isFollower = true;
    FollowerCharacters[0] = &follower;
    // The view for event 4 reads and writes the event itself: y becomes 10, rangeBytes[0] takes
    // the shadow, and the name is set through SetGraphicName.
    VariableCharacter *view = Services().FindMapEvent(4);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->HalfTileX(), 6);
    view->SetHalfTileY(10);
    EXPECT_EQ(event.y, 10);
    view->SetShadow(3);
    EXPECT_EQ(event.rangeBytes[0], 3);
    view->SetGraphicName("f.png");
    EXPECT_EQ(event.graphicName, "f.png");
    view->MoveByPixels(5, 0);
    EXPECT_EQ(view->PixelOffsetX(), 5);
    EXPECT_EQ(Services().FindMapEvent(5), nullptr);
    // Party member 0 is the hero and member 1 is the first follower, while member 2 does not exist
    // with one follower.
    ASSERT_NE(Services().PartyMember(0), nullptr);
    Services().PartyMember(0)->SetDirection(4);
    EXPECT_EQ(hero.direction, 4);
    EXPECT_EQ(Services().FollowerCount(), 1);
    ASSERT_NE(Services().PartyMember(1), nullptr);
    Services().PartyMember(1)->SetHeight(7);
    EXPECT_EQ(follower.heightOffset, 7);
    EXPECT_EQ(Services().PartyMember(2), nullptr);
    // Setting drawX to 12 without touching the hero's half-tile place makes HeroMoving report
    // true.
    hero.drawX = 12;
    EXPECT_TRUE(Services().HeroMoving());
    // The fixture restores neither the follower slot nor the services. The follower is local, so
    // the pointer is cleared and the neutral services are installed again before the test ends.
    FollowerCharacters[0] = nullptr;
    InstallNeutralGameServices();
    InstallNeutralInterpreterServices();
}

} // namespace
