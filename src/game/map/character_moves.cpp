// The elementary moves of a character: straight and diagonal steps with the
// slide rule, approach and flight, the backward step, jumps, turns, the graphic
// and overlay setters and moves by pixels.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/map/game_character.h"
#include "game/map/game_map.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"

namespace {

// The game's movement setting: 8 or 4 directions (anything else: none).
int32_t MovementSetting() {
    // The movement mode is the third game setting; with fewer settings it is 0, and the approach,
    // flight and random-turn moves then do nothing.
    return GameInfo.settings.size() > 2 ? GameInfo.settings[2] : 0;
}

int32_t DataVersion() {
    return GameInfo.Number(kNumberDataVersion);
}

uint32_t NextRandom() {
    return Services().NextRandom();
}

// The straight parts (vertical, horizontal) of a diagonal.
struct DiagonalParts {
    int32_t vertical, horizontal;
};

// Splits a keypad diagonal into its vertical part (2 down, 8 up) and its horizontal part (4 left,
// 6 right). Any value other than 1, 3 or 7 is treated as 9 (up-right).
DiagonalParts PartsOf(int32_t diagonal) {
    switch (diagonal) {
    case 1:
        return {2, 4};
    case 3:
        return {2, 6};
    case 7:
        return {8, 4};
    default:
        return {8, 6};
    }
}

// The position of a character for targeting: rounded to the nearer half tile.
void RoundedPosition(const Game_Character &c, int32_t *outX, int32_t *outY) {
    *outX = c.x + (c.remX >= TileSize / 4 ? 1 : 0);
    *outY = c.y + (c.remY >= TileSize / 4 ? 1 : 0);
}

} // namespace

// A fixed direction ignores the turn, and then the idle counter is not reset either.
void Game_Character::TurnTo(int32_t newDirection) {
    if (!directionFixed) {
        direction = static_cast<int16_t>(newDirection);
        idleCounter = 0;
    }
}

// Newest step first: each step is inserted at the front of the history.
void Game_Character::PushStepHistory(int32_t stepDirection) {
    stepHistory.insert(stepHistory.begin(), stepDirection);
    stepped = true;
}

// Moves by the step offsets scaled by stepSize without any passability check, so every caller
// tests CanMove first.
void Game_Character::StepTo(int32_t stepDirection) {
    x += StepOffsetX(stepDirection, stepSize);
    y += StepOffsetY(stepDirection, stepSize);
    idleCounter = 0;
}

// The remainder checks after a step down or right.
void Game_Character::AfterStepRemainders(int32_t stepDirection) {
    // After a step down or right, a leftover pixel remainder on that axis is dropped when the next
    // cell that way cannot be entered.
    if (stepDirection == 2 && remY > 0 && !CanMove(x, y, 2)) {
        remY = 0;
    }
    if (stepDirection == 6 && remX > 0 && !CanMove(x, y, 6)) {
        remX = 0;
    }
}

// With turnFirst the character faces d even when the step is blocked. A blocked step left or up
// clears the remainder on that axis, while down and right are handled by AfterStepRemainders after
// a step. A successful step faces d again, so it ends facing d whatever turnFirst was, unless the
// direction is fixed.
bool Game_Character::StraightStep(int32_t d, bool turnFirst) {
    if (turnFirst) {
        TurnTo(d);
    }
    if (!CanMove(x, y, d)) {
        if (d == 4) {
            remX = 0;
        } else if (d == 8) {
            remY = 0;
        }
        return false;
    }
    TurnTo(d);
    StepTo(d);
    if (isHero) {
        PushStepHistory(d);
    }
    lastStepDirection = d;
    AfterStepRemainders(d);
    return true;
}

bool Game_Character::MoveDown(bool turnFirst) {
    return StraightStep(2, turnFirst);
}

bool Game_Character::MoveLeft(bool turnFirst) {
    return StraightStep(4, turnFirst);
}

bool Game_Character::MoveRight(bool turnFirst) {
    return StraightStep(6, turnFirst);
}

bool Game_Character::MoveUp(bool turnFirst) {
    return StraightStep(8, turnFirst);
}

void Game_Character::DiagonalTurn(int32_t diagonal) {
    switch (diagonal) {
    case 1:
        TurnDownLeft();
        break;
    case 3:
        TurnDownRight();
        break;
    case 7:
        TurnUpLeft();
        break;
    default:
        TurnUpRight();
        break;
    }
}

bool Game_Character::DiagonalStep(int32_t d, bool turnFirst) {
    const auto [v, h] = PartsOf(d);
    if (turnFirst) {
        DiagonalTurn(d);
    }
    const int32_t s = stepSize;
    // A diagonal is open only when both L-shaped paths are clear: vertical then horizontal from
    // the cell below or above, and horizontal then vertical from the cell beside.
    const bool open = CanMove(x, y, v) && CanMove(x, y + StepOffsetY(v, s), h) && CanMove(x, y, h) &&
                      CanMove(x + StepOffsetX(h, s), y, v);
    if (open) {
        lastStepDirection = d;
        DiagonalTurn(d);
        StepTo(d);
        if (isHero) {
            PushStepHistory(d);
        }
        // Remainders are checked only on the down and right axes: both for 3, down only for 1,
        // right only for 9, and none for 7.
        if (d == 3) {
            AfterStepRemainders(6);
            AfterStepRemainders(2);
        } else {
            if (d == 1) {
                AfterStepRemainders(2);
            }
            if (d == 9) {
                AfterStepRemainders(6);
            }
        }
        return true;
    }
    // A blocked diagonal may slide along one axis only when sliding is on for the character or for
    // this step; the approach moves set slideThisStep.
    const bool slide = slideAlways || slideThisStep;
    if (!slide) {
        return false;
    }
    int32_t slideDirection = 0;
    // The vertical part is preferred unless the last step was already vertical. Then the
    // horizontal part is tried, then vertical again. For example, after a step 2, a blocked move 1
    // with both parts open slides 4.
    if (lastStepDirection != v && CanMove(x, y, v)) {
        slideDirection = v;
    } else if (CanMove(x, y, h)) {
        slideDirection = h;
    } else if (CanMove(x, y, v)) {
        slideDirection = v;
    } else {
        return false;
    }
    lastStepDirection = slideDirection;
    // Even a slide faces the diagonal through DiagonalTurn, not the slide axis.
    DiagonalTurn(d);
    StepTo(slideDirection);
    if (isHero) {
        PushStepHistory(slideDirection);
    }
    const bool vertical = slideDirection == v;
    if (d != 3) {
        // Across a slide the remainder of the other axis no longer applies.
        if (vertical) {
            remX = 0;
        } else {
            remY = 0;
        }
    }
    AfterStepRemainders(slideDirection);
    return true;
}

bool Game_Character::MoveDownLeft(bool turnFirst) {
    return DiagonalStep(1, turnFirst);
}

bool Game_Character::MoveDownRight(bool turnFirst) {
    return DiagonalStep(3, turnFirst);
}

bool Game_Character::MoveUpLeft(bool turnFirst) {
    return DiagonalStep(7, turnFirst);
}

bool Game_Character::MoveUpRight(bool turnFirst) {
    return DiagonalStep(9, turnFirst);
}

// Any value that is not a keypad direction returns false without turning.
bool Game_Character::MoveInDirection(int32_t d, bool turnFirst) {
    switch (d) {
    case 2:
    case 4:
    case 6:
    case 8:
        return StraightStep(d, turnFirst);
    case 1:
    case 3:
    case 7:
    case 9:
        return DiagonalStep(d, turnFirst);
    default:
        return false;
    }
}

// The longer axis is tried first. A tie is broken at random by adding one to one side. When the
// first step leaves the character not moving and the other axis has distance, the other axis is
// tried.
void Game_Character::FourWayStep(int32_t dx, int32_t dy, bool away) {
    int32_t a = std::abs(dx);
    int32_t b = std::abs(dy);
    if (a == b) {
        if (NextRandom() & 1) {
            ++b;
        } else {
            ++a;
        }
    }
    // Toward the hero: right when dx < 1, down when dy < 1; away reverses.
    const int32_t horizontal = (dx < 1) != away ? 6 : 4;
    const int32_t vertical = (dy < 1) != away ? 2 : 8;
    if (away ? b < a : a > b) {
        MoveInDirection(horizontal, true);
        if (!IsMoving() && dy != 0) {
            MoveInDirection(vertical, true);
        }
    } else {
        MoveInDirection(vertical, true);
        if (!IsMoving() && dx != 0) {
            MoveInDirection(horizontal, true);
        }
    }
}

namespace {

// Differences are from minus target in half tiles, so the loop length passed is twice the map size
// in tiles, together with the map's loop flag for each axis.
void DifferenceTo(const Game_Character &from, int32_t targetX, int32_t targetY, int32_t *dx, int32_t *dy) {
    const Game_Map &map = GameMap;
    *dx = LoopDistance(from.x - targetX, map.GetWidth() * 2, map.loopX);
    *dy = LoopDistance(from.y - targetY, map.GetHeight() * 2, map.loopY);
}

// Any vertical other than 2 is taken as 8.
int32_t DiagonalOf(int32_t vertical, int32_t horizontal) {
    if (vertical == 2) {
        return horizontal == 4 ? 1 : 3;
    }
    return horizontal == 4 ? 7 : 9;
}

} // namespace

void Game_Character::MoveTowardHero() {
    if (HeroCharacter == nullptr) {
        return;
    }
    int32_t dx = 0;
    int32_t dy = 0;
    DifferenceTo(*this, HeroCharacter->x, HeroCharacter->y, &dx, &dy);
    if (dx == 0 && dy == 0) {
        return;
    }
    const int32_t m = MovementSetting();
    if (m == 8) {
        // Marks this step as one that may slide when the diagonal is blocked.
        slideThisStep = true;
        const int32_t vertical = dy < 1 ? 2 : 8;
        const int32_t horizontal = dx < 1 ? 6 : 4;
        if (dx == 0) {
            MoveInDirection(vertical, true);
        } else if (dy != 0) {
            MoveInDirection(DiagonalOf(vertical, horizontal), true);
        } else {
            MoveInDirection(horizontal, true);
        }
    } else if (m == 4) {
        FourWayStep(dx, dy, false);
    }
}

void Game_Character::MoveAwayFromHero() {
    if (HeroCharacter == nullptr) {
        return;
    }
    int32_t dx = 0;
    int32_t dy = 0;
    DifferenceTo(*this, HeroCharacter->x, HeroCharacter->y, &dx, &dy);
    if (dx == 0 && dy == 0) {
        return;
    }
    const int32_t m = MovementSetting();
    // Diagonal flight needs 8-way movement and data version 220 or later. Otherwise an 8-way game
    // flees in four directions like a 4-way one, and without slideThisStep.
    if (m == 8 && DataVersion() >= 220) {
        const int32_t vertical = dy < 1 ? 8 : 2;
        const int32_t horizontal = dx < 1 ? 4 : 6;
        const int64_t a = std::abs(dx);
        const int64_t b = std::abs(dy);
        if (dx == 0) {
            MoveInDirection(vertical, true);
        } else if (dy != 0 && a <= 3 * b && b <= 3 * a) {
            MoveInDirection(DiagonalOf(vertical, horizontal), true);
        } else if (b >= a) {
            MoveInDirection(vertical, true);
        } else {
            MoveInDirection(horizontal, true);
        }
    } else if (m == 8 || m == 4) {
        FourWayStep(dx, dy, true);
    }
}

bool Game_Character::MoveTowardTarget(bool isCharacter, int32_t a, int32_t b) {
    int32_t targetX = 0;
    int32_t targetY = 0;
    if (isCharacter) {
        const Game_Map &map = GameMap;
        // With no map events at all, even a hero or follower target returns false.
        if (map.events.empty() || a == -1) {
            return false;
        }
        const Game_Character *target = nullptr;
        if (a >= 0) {
            const int32_t index = map.definition.FindEventIndex(a);
            if (index >= 0 && static_cast<size_t>(index) < map.events.size()) {
                target = map.events[static_cast<size_t>(index)]->Body();
            }
        } else if (a == -2) {
            target = HeroCharacter;
        } else if (a >= -7) {
            // Follower numbers map as -3 to index 0 through -7 to index 4.
            target = FollowerCharacters[static_cast<size_t>(-a - 3)];
        }
        // An id the map does not hold or a follower number below -7 has no target.
        if (target == nullptr) {
            return false;
        }
        RoundedPosition(*target, &targetX, &targetY);
    } else {
        // Tile coordinates are doubled into the half-tile units of positions.
        targetX = a * 2;
        targetY = b * 2;
    }
    int32_t dx = 0;
    int32_t dy = 0;
    DifferenceTo(*this, targetX, targetY, &dx, &dy);
    if (dx == 0 && dy == 0) {
        return false;
    }
    const int32_t m = MovementSetting();
    if (m == 8) {
        slideThisStep = true;
        const int32_t vertical = dy < 1 ? 2 : 8;
        const int32_t horizontal = dx < 1 ? 6 : 4;
        if (dx != 0) {
            MoveInDirection(dy != 0 ? DiagonalOf(vertical, horizontal) : horizontal, true);
        } else {
            MoveInDirection(vertical, true);
        }
    } else if (m == 4) {
        FourWayStep(dx, dy, false);
    }
    // Returns true once a step was attempted, whether or not it moved, and also when the movement
    // mode is neither 8 nor 4. False means no target or already on it.
    return true;
}

void Game_Character::MoveBackward() {
    const bool saved = directionFixed;
    // Fixing the direction for the step keeps the current facing, so the character walks backward
    // instead of turning around.
    directionFixed = true;
    // Maps each keypad direction to its opposite (1 and 9, 2 and 8, 4 and 6, 3 and 7). 0 and 5
    // give 0, which MoveInDirection rejects.
    static constexpr int32_t kBackward[10] = {0, 9, 8, 7, 6, 0, 4, 3, 2, 1};
    if (direction >= 1 && direction <= 9) {
        MoveInDirection(kBackward[direction], false);
    }
    directionFixed = saved;
}

bool Game_Character::Jump(int32_t dx, int32_t dy) {
    const int32_t cx = dx * stepSize;
    const int32_t cy = dy * stepSize;
    if (cx != 0 || cy != 0) {
        // Faces the dominant axis, with ties going vertical. A jump in place skips both the turn
        // and the landing check.
        if (std::abs(cy) >= std::abs(cx)) {
            TurnTo(cy < 0 ? 8 : 2);
        } else {
            TurnTo(cx < 0 ? 4 : 6);
        }
        // Only the landing cell is checked, with direction 0; the cells in between are not tested.
        if (!CanMove(x + cx, y + cy, 0)) {
            return false;
        }
    }
    if (walkAnimation || stepAnimation) {
        pattern = standingPattern;
    }
    animAccumulator = 0.0;
    x += cx;
    y += cy;
    const int32_t distance = static_cast<int32_t>(std::sqrt(double(cx) * cx + double(cy) * cy));
    idleCounter = 0;
    // The arc comes from the truncated straight distance: cx = 4, cy = 0, moveSpeed 4 gives (4 - 4
    // + 15) / 2 = 7 frames up and 14 frames in all.
    const int32_t peak = (distance - moveSpeed + 15) / 2;
    jumpPeak = peak;
    jumpFramesLeft = 2 * peak;
    savedFacing = 0;
    return true;
}

void Game_Character::TurnDownLeft() {
    if (!directionFixed) {
        // Without diagonal frames, the straight part is chosen from the current facing: facing
        // right turns left (4), anything else turns down (2).
        TurnTo(diagonalFrames ? 1 : (direction == 6 ? 4 : 2));
    }
}

void Game_Character::TurnUpLeft() {
    if (!directionFixed) {
        TurnTo(diagonalFrames ? 7 : (direction == 6 ? 4 : 8));
    }
}

void Game_Character::TurnUpRight() {
    if (!directionFixed) {
        TurnTo(diagonalFrames ? 9 : (direction == 4 ? 6 : 8));
    }
}

void Game_Character::TurnDownRight() {
    if (!directionFixed) {
        TurnTo(diagonalFrames ? 3 : (direction == 4 ? 6 : 2));
    }
}

namespace {

// The next facing clockwise on screen (0: not in the cycle).
int32_t Clockwise(int32_t d, bool diagonal) {
    // The 8-way cycle runs 2, 1, 4, 7, 8, 9, 6, 3 and back to 2. The 4-way cycle is 2, 4, 8, 6. A
    // facing outside the cycle gives 0.
    if (diagonal) {
        switch (d) {
        case 2:
            return 1;
        case 1:
            return 4;
        case 4:
            return 7;
        case 7:
            return 8;
        case 8:
            return 9;
        case 9:
            return 6;
        case 6:
            return 3;
        case 3:
            return 2;
        default:
            return 0;
        }
    }
    switch (d) {
    case 2:
        return 4;
    case 4:
        return 8;
    case 8:
        return 6;
    case 6:
        return 2;
    default:
        return 0;
    }
}

int32_t CounterClockwise(int32_t d, bool diagonal) {
    // Searches 1 to 9 for the direction whose clockwise successor is d; for d = 4 in 8-way mode it
    // finds 1. 0 means none.
    for (int32_t candidate = 1; candidate <= 9; ++candidate) {
        if (Clockwise(candidate, diagonal) == d && d != 0) {
            return candidate;
        }
    }
    return 0;
}

} // namespace

void Game_Character::TurnClockwise() {
    const int32_t next = Clockwise(direction, diagonalFrames);
    // Diagonal results go through DiagonalTurn so the diagonal-frame rules apply; 0 leaves the
    // facing unchanged.
    if (next == 1 || next == 3 || next == 7 || next == 9) {
        DiagonalTurn(next);
    } else if (next != 0) {
        TurnTo(next);
    }
}

void Game_Character::TurnCounterClockwise() {
    const int32_t next = CounterClockwise(direction, diagonalFrames);
    if (next == 1 || next == 3 || next == 7 || next == 9) {
        DiagonalTurn(next);
    } else if (next != 0) {
        TurnTo(next);
    }
}

void Game_Character::TurnRandomSide() {
    if (NextRandom() & 1) {
        TurnCounterClockwise();
    } else {
        TurnClockwise();
    }
}

void Game_Character::TurnRandom() {
    const int32_t m = MovementSetting();
    if (m != 8 && m != 4) {
        return;
    }
    // A 4-way game draws 0 to 3 and only faces straight; an 8-way game draws 0 to 7, and 4 to 7
    // turn diagonally.
    switch (NextRandom() % static_cast<uint32_t>(m)) {
    case 0:
        TurnTo(8);
        break;
    case 1:
        TurnTo(6);
        break;
    case 2:
        TurnTo(4);
        break;
    case 3:
        TurnTo(2);
        break;
    case 4:
        TurnDownLeft();
        break;
    case 5:
        TurnDownRight();
        break;
    case 6:
        TurnUpLeft();
        break;
    default:
        TurnUpRight();
        break;
    }
}

namespace {

// The difference from the hero's rounded position, with the loop candidates of
// the unrounded difference.
bool HeroDifference(const Game_Character &from, int32_t *dx, int32_t *dy) {
    const Game_Character *hero = HeroCharacter;
    if (hero == nullptr) {
        return false;
    }
    const Game_Map &map = GameMap;
    const int32_t r = hero->remX >= TileSize / 4 ? 1 : 0;
    const int32_t r2 = hero->remY >= TileSize / 4 ? 1 : 0;
    // On a looping axis, when the raw difference plus or minus the loop length is shorter, that
    // unrounded candidate is used. With length 40 and raw 35, -5 is used and the rounding is
    // dropped. Otherwise the rounded difference is used.
    const auto axis = [](int32_t rounded, int32_t raw, int32_t length, bool loops) {
        if (loops) {
            for (int32_t candidate : {raw + length, raw - length}) {
                if (std::abs(candidate) < std::abs(raw)) {
                    return candidate;
                }
            }
        }
        return rounded;
    };
    *dx = axis((from.x - r) - hero->x, from.x - hero->x, map.GetWidth() * 2, map.loopX);
    *dy = axis((from.y - r2) - hero->y, from.y - hero->y, map.GetHeight() * 2, map.loopY);
    // False when there is no hero or the difference is zero on both axes, so callers keep their
    // facing.
    return *dx != 0 || *dy != 0;
}

bool WithinThreeTimes(int32_t dx, int32_t dy) {
    // 64-bit so that abs of the int32 minimum and 3 * b cannot overflow.
    const int64_t a = std::abs(int64_t{dx});
    const int64_t b = std::abs(int64_t{dy});
    return dx != 0 && dy != 0 && a <= 3 * b && b <= 3 * a;
}

} // namespace

void Game_Character::TurnTowardHero() {
    int32_t dx = 0;
    int32_t dy = 0;
    if (!HeroDifference(*this, &dx, &dy)) {
        return;
    }
    if (WithinThreeTimes(dx, dy)) {
        // dx <= 0 and dy <= 0 put the hero right of and below the character, or level with it,
        // hence down-right. This runs whatever the movement setting.
        if (dx <= 0 && dy <= 0) {
            TurnDownRight();
        } else if (dx <= 0) {
            TurnUpRight();
        } else if (dy <= 0) {
            TurnDownLeft();
        } else {
            TurnUpLeft();
        }
    } else if (std::abs(dy) < std::abs(dx)) {
        TurnTo(dx <= 0 ? 6 : 4);
    } else {
        TurnTo(dy > 0 ? 8 : 2);
    }
}

void Game_Character::TurnAwayFromHero() {
    int32_t dx = 0;
    int32_t dy = 0;
    if (!HeroDifference(*this, &dx, &dy)) {
        return;
    }
    if (MovementSetting() == 8 && DataVersion() >= 220 && WithinThreeTimes(dx, dy)) {
        if (dx <= 0 && dy <= 0) {
            TurnUpLeft();
        } else if (dx <= 0) {
            TurnDownLeft();
        } else if (dy <= 0) {
            TurnUpRight();
        } else {
            TurnDownRight();
        }
    } else if (std::abs(dy) >= std::abs(dx)) {
        TurnTo(dy <= 0 ? 8 : 2);
    } else {
        TurnTo(dx <= 0 ? 4 : 6);
    }
}

void Game_Character::FaceAngle(int32_t dx, int32_t dy) {
    if (directionFixed) {
        return;
    }
    // atan2(dx, -dy) measures the angle clockwise from up in radians. Scaled to tenths of a degree
    // and offset by 3600, it stays positive. Adding 225 (half a 45° sector) centres each of the
    // eight sectors of 450 on a direction. For example, dx = 1, dy = 0 gives 900 + 225 = 1125, so
    // k = 2, which is right.
    const double degrees = std::atan2(double(dx), double(-dy)) / 3.1415926535 * 1800.0 + 3600.0;
    const int32_t a = static_cast<int32_t>(degrees) % 3600 + 225;
    const int32_t k = a / 450;
    const auto face = [this](int32_t d) {
        direction = static_cast<int16_t>(d);
        idleCounter = 0;
    };
    // k = 0 and k = 8 both fall to the default and face up.
    if (diagonalFrames) {
        switch (k) {
        case 1:
            TurnUpRight();
            break;
        case 2:
            face(6);
            break;
        case 3:
            TurnDownRight();
            break;
        case 4:
            face(2);
            break;
        case 5:
            TurnDownLeft();
            break;
        case 6:
            face(4);
            break;
        case 7:
            TurnUpLeft();
            break;
        default:
            face(8);
            break;
        }
        return;
    }
    // Without diagonal frames, data versions before 331 do not turn at all.
    if (DataVersion() < 331) {
        return;
    }
    if (k == 2) {
        face(6);
    } else if (k >= 3 && k <= 5) {
        // Sectors 3 to 5 all face down, and sectors 0, 1, 7 and 8 face up, so straight-only
        // characters turn diagonals onto the vertical axis.
        face(2);
    } else if (k == 6) {
        face(4);
    } else {
        face(8);
    }
}

void Game_Character::SetGraphicName(const std::string &name) {
    // An erased map event keeps its graphic; the hero and followers change even when erased.
    if (erased && !isHero && !isFollower) {
        return;
    }
    graphicName = name;
    sheetKind = 0;
    // Later checks override earlier ones: a name containing "$.png" gives -1 even when it also
    // contains "T.png". "TX.png" does not contain "T.png", so it gives 2 on its own.
    if (name.find("T.png") != std::string::npos || name.find("T.PNG") != std::string::npos) {
        sheetKind = 1;
    }
    if (name.find("TX.png") != std::string::npos || name.find("TX.PNG") != std::string::npos) {
        sheetKind = 2;
    }
    if (name.find("$.png") != std::string::npos || name.find("$.PNG") != std::string::npos) {
        sheetKind = -1;
    }
    // Sets the runtime's sprite-refresh flag.
    GameRuntime.spriteRefresh = true;
}

void Game_Character::SetOverlayGraphic(const std::string &name, int32_t slot) {
    if (erased && !isHero && !isFollower) {
        return;
    }
    // Slots are clamped to 1..kOverlaySlots, and the list grows up to the slot.
    const size_t n = static_cast<size_t>(std::clamp(slot, 1, static_cast<int32_t>(kOverlaySlots)));
    if (overlayNames.size() < n) {
        overlayNames.resize(n);
    }
    overlayNames[n - 1] = name;
    overlaysChanged = 1;
    // Trailing empty names are trimmed, so clearing the last slot shrinks the list: ["a", "b"]
    // with slot 2 set to "" becomes ["a"].
    while (!overlayNames.empty() && overlayNames.back().empty()) {
        overlayNames.pop_back();
    }
}

// Requested pixels are added to pixelSum; only the pixels actually moved, taken from the change in
// draw position, are added to pixelDone.
void Game_Character::MoveByPixels(int32_t dx, int32_t dy) {
    pixelSumX += dx;
    pixelSumY += dy;
    const int32_t savedStep = stepSize;
    // Step size is forced to 1 so every CanMove check looks one cell away; it is restored before
    // returning.
    stepSize = 1;
    // g is half a tile in pixels and at least 1. A remainder holds the pixels within the current
    // cell (0..g-1), and a draw position moves 4 units per pixel.
    const int32_t g = std::max(TileSize / 2, 1);
    const int32_t oldDrawX = drawX;
    const int32_t oldDrawY = drawY;
    if (dx > 0) {
        for (int32_t left = dx;;) {
            // When blocked right, or when straddling a row boundary whose lower next cell is
            // blocked, the draw position snaps back by the remainder and the remainder is cleared.
            if (!CanMove(x, y, 6) || (remY > 0 && !CanMove(x + 1, y, 2))) {
                drawX -= remX * 4;
                remX = 0;
                break;
            }
            // Example with g = 8, remX = 3, dx = 10: the cell is crossed with left = 2, then 2 + 3
            // = 5 < 8 leaves remX = 5. The draw position gains 32 + 8 = 40, which is 4 × 10.
            if (left + remX < g) {
                remX += left;
                drawX += 4 * left;
                break;
            }
            ++x;
            crossedCellThisFrame = 1;
            drawX += 4 * g;
            if (left == g) {
                break;
            }
            left -= g;
        }
    } else if (dx < 0) {
        // Moving left while blocked, the character may still move back only within its remainder:
        // remX = 3, left = -5 gives m = -3 and remX 0.
        for (int32_t left = dx; left != 0;) {
            if (!CanMove(x, y, 4) || (remY > 0 && !CanMove(x - 1, y, 2))) {
                const int32_t m = std::max(left, -remX);
                drawX += 4 * m;
                remX += m;
                break;
            }
            // Example with g = 8, remX = 3, dx = -5: one cell is crossed with left = 3, then remX
            // becomes 6. The draw position changes by -32 + 12 = -20.
            if (left + remX >= 0) {
                remX += left;
                drawX += 4 * left;
                break;
            }
            --x;
            crossedCellThisFrame = 1;
            drawX -= 4 * g;
            left += g;
        }
    }
    if (dy > 0) {
        for (int32_t left = dy;;) {
            if (!CanMove(x, y, 2) || (remX > 0 && !CanMove(x, y + 1, 6))) {
                drawY -= remY * 4;
                remY = 0;
                break;
            }
            if (left + remY < g) {
                remY += left;
                drawY += 4 * left;
                break;
            }
            ++y;
            crossedCellThisFrame = 1;
            drawY += 4 * g;
            if (left == g) {
                break;
            }
            left -= g;
        }
    } else if (dy < 0) {
        for (int32_t left = dy; left != 0;) {
            if (!CanMove(x, y, 8)) {
                const int32_t m = std::max(left, -remY);
                drawY += 4 * m;
                remY += m;
                break;
            }
            // Moving up while straddling a column whose upper-right cell is blocked, the character
            // may go only within its remainder.
            if (!CanMove(x, y - 1, 6) && remX >= 1) {
                const int32_t m = -std::min(remY, -left);
                drawY += 4 * m;
                remY += m;
                break;
            }
            if (left + remY >= 0) {
                remY += left;
                drawY += 4 * left;
                break;
            }
            --y;
            crossedCellThisFrame = 1;
            drawY -= 4 * g;
            left += g;
        }
    }
    // The flag is set for any nonzero request, even one that was fully blocked.
    if (dx != 0 || dy != 0) {
        pixelMovedThisFrame = 1;
    }
    pixelDoneX += (drawX - oldDrawX) / 4;
    pixelDoneY += (drawY - oldDrawY) / 4;
    stepSize = savedStep;
    // The camera follows the hero by the actual draw change only when the camera is not locked and
    // the follow hook is set.
    if (isHero && GlobalSystemState.cameraLocked == 0 && CharacterWorld.heroCameraFollow != nullptr) {
        CharacterWorld.heroCameraFollow(*this, drawX - oldDrawX, drawY - oldDrawY);
    }
}
