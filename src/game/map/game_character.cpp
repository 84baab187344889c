// The character record: settings, the passability of a step, placement,
// screen positions, the per-frame movement update and the save record.
#include "game/map/game_character.h"

#include <algorithm>
#include <cstdlib>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/map/game_map.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/runtime_values.h"

// Hooks for move routes. StartMoveRoute and UpdateMovement call each one only when it is set.
CharacterHooks CharacterWorld;
// CanMove treats this character as a blocker for every other mover that has a graphic.
Game_Character *HeroCharacter = nullptr;
std::array<Game_Character *, 5> FollowerCharacters{};
// LowerWrapLimit adds one to this. The default -1 gives a limit of 0.
int32_t VisibleStartRow = -1;
// Frames the animation accumulator must pass before the pattern advances, indexed by animation
// speed 0 to 6.
std::array<int32_t, 7> AnimationWaits{0, 6, 10, 16, 24, 60, 84};
// The first UpdateMovement swaps in shorter waits once for games with 5 patterns.
bool AnimationWaitsAdjusted = false;

namespace {

uint8_t Setting(size_t index) {
    // An index beyond the settings reads as 0.
    return index < GameInfo.settings.size() ? GameInfo.settings[index] : 0;
}

int32_t Factor() {
    // At least 1, so the per-update steps still advance when FrameFactor is zero or negative.
    return std::max(FrameFactor, 1);
}

// Quarter pixels rounded up to pixels (toward zero for negative values).
int32_t Ceil4(int32_t value) {
    // For example, 5 gives 2 and -5 gives -1.
    return value > 0 ? static_cast<int32_t>((int64_t{value} + 3) / 4) : value / 4;
}

int32_t Wrap(int32_t value, int32_t length) {
    return WrapCoordinate(value, length);
}

// Arithmetic on positions read from save data wraps as two's complement: a
// damaged save gives odd positions, never an overflow.
int32_t WrappingProduct(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t WrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Index into the tables of speeds 0-6; values from saves may lie outside.
size_t SpeedIndex(int32_t speed) {
    return static_cast<size_t>(std::clamp(speed, 0, 6));
}

// Reads a move route in its save form; false (overflow set) when it does not fit.
bool ReadSavedRoute(SaveCursor &cursor, MoveRoute &out) {
    // Reads through a ByteCursor over the same buffer. out changes only after a whole route has
    // been read.
    ByteCursor bytes;
    bytes.data = std::span<const uint8_t>(cursor.buffer.data(), cursor.buffer.size());
    bytes.position = cursor.position;
    MoveRoute read;
    // A position past the end is rejected before the span is used, and failure moves the cursor to
    // the end.
    if (cursor.position > cursor.buffer.size() || !read.Read(bytes)) {
        cursor.overflow = true;
        cursor.position = cursor.buffer.size();
        return false;
    }
    cursor.position = bytes.position;
    out = std::move(read);
    return true;
}

// Passes over a move route as ReadSavedRoute reads it.
bool SkipSavedRoute(SaveCursor &cursor) {
    ByteCursor bytes;
    bytes.data = std::span<const uint8_t>(cursor.buffer.data(), cursor.buffer.size());
    bytes.position = cursor.position;
    if (cursor.position > cursor.buffer.size() || !MoveRoute::Skip(bytes)) {
        cursor.overflow = true;
        cursor.position = cursor.buffer.size();
        return false;
    }
    cursor.position = bytes.position;
    return true;
}

} // namespace

int32_t StepOffsetX(int32_t d, int32_t s) {
    // Directions follow a numeric keypad: 3, 6 and 9 step right by s, and 1, 4 and 7 step left.
    if (d == 3 || d == 6 || d == 9) {
        return s;
    }
    // Non-positive values of the form -2, -5, -8 and so on also step left.
    if (d == 1 || d == 4 || d == 7 || (d <= 0 && (d + 2) % 3 == 0)) {
        return -s;
    }
    return 0;
}

int32_t StepOffsetY(int32_t d, int32_t s) {
    // 1 to 3 step down (positive y), 7 to 9 step up, and all other values give 0.
    if (d == 1 || d == 2 || d == 3) {
        return s;
    }
    if (d == 7 || d == 8 || d == 9) {
        return -s;
    }
    return 0;
}

// On a looping axis, picks the shortest of d, d + length and d - length, keeping d on ties. For
// example, d = 18 with length 20 gives -2.
int32_t LoopDistance(int32_t d, int32_t length, bool loops) {
    if (!loops) {
        return d;
    }
    int32_t best = d;
    for (int32_t candidate : {d + length, d - length}) {
        if (std::abs(candidate) < std::abs(best)) {
            best = candidate;
        }
    }
    return best;
}

Game_Character::Game_Character() {
    // Starts on the middle pattern: 2 with five patterns, 1 with three.
    diagonalFrames = Setting(1) == 8;
    pattern = Setting(7) == 5 ? 2 : 1;
    SetGraphicName("");
    ApplyGameSettings();
}

void Game_Character::ApplyGameSettings() {
    tall = Setting(9) == 1;
    // Step size is in half tiles: 2 moves a whole tile per step.
    stepSize = Setting(8) == 1 ? 2 : 1;
    // Setting values other than 3 and 5 leave the base and standing patterns unchanged.
    if (Setting(7) == 3) {
        basePattern = standingPattern = 1;
    } else if (Setting(7) == 5) {
        basePattern = standingPattern = 2;
    }
}

bool Game_Character::IsMoving() {
    const int64_t tile2 = int64_t{TileSize} * 2;
    // Draw positions are in quarter pixels. At rest, the draw position minus four times the pixel
    // remainder equals the cell times 2 * TileSize. The products are taken in 64 bits, and the
    // result is also kept in moving.
    moving = int64_t{drawX} - int64_t{remX} * 4 != x * tile2 || int64_t{drawY} - int64_t{remY} * 4 != y * tile2;
    return moving;
}

bool Game_Character::IsBusy() const {
    // Counting the last two frames keeps the walking frames shown across the short gaps between
    // steps.
    return busyLastFrame || moving || busyTwoFramesAgo || pixelAnimHold > 0;
}

void Game_Character::StartMoveRoute(const MoveRoute &newRoute) {
    // The replaced route is saved only when none is saved yet, so nested routes keep the first one
    // to return to.
    if (savedRoute.commands.empty()) {
        savedRoute = route;
        savedRouteIndex = routeIndex;
    }
    route = newRoute;
    routeRunning = true;
    routeIndex = 0;
    savedFacing = 0;
    waitFrames = 0;
    // The setup hook runs, then one forced-route update at once, on the frame the route starts.
    if (CharacterWorld.setupMoveRoute != nullptr) {
        CharacterWorld.setupMoveRoute(*this);
    }
    if (CharacterWorld.updateForcedMoveRoute != nullptr) {
        CharacterWorld.updateForcedMoveRoute(*this);
    }
}

namespace {

bool HasGraphic(const Game_Character &character) {
    // A character counts as having a graphic when it has a sheet name or a tile.
    return !character.graphicName.empty() || character.tileGraphic != -1;
}

} // namespace

// Positions are in half tiles, so the map spans width * 2 by height * 2 cells. A tall character
// with step size 1 is checked a second time one row up, for its upper half.
bool Game_Character::CanMove(int32_t fromX, int32_t fromY, int32_t d) const {
    const Game_Map &map = GameMap;
    const int32_t spanX = map.GetWidth() * 2;
    const int32_t spanY = map.GetHeight() * 2;
    const int32_t s = stepSize;
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t sourceY = fromY - pass;
        int32_t tx = fromX + StepOffsetX(d, s);
        int32_t ty = sourceY + StepOffsetY(d, s);
        // Without looping, a character covering two cells must stay within 0 to span - 2. A tall
        // character may stand one row above the top.
        if (!map.loopX && (tx < 0 || tx >= spanX - 1)) {
            return false;
        }
        if (!map.loopY && (ty < (tall ? -1 : 0) || ty >= spanY - 1)) {
            return false;
        }
        if (map.loopX) {
            tx = Wrap(tx, spanX);
        }
        if (map.loopY) {
            ty = Wrap(ty, spanY);
        }
        if (!passThrough) {
            // The step must be allowed out of the source cell in direction d and into the target
            // cell from 10 - d, the keypad opposite (6 and 4, 1 and 9).
            if (!map.IsPassable(fromX, sourceY, d, 0, s, tall) || !map.IsPassable(tx, ty, 10 - d, 0, s, tall)) {
                return false;
            }
            for (const auto &event : map.events) {
                const Game_Character *other = event->Body();
                if (other == nullptr || other->id == id) {
                    continue;
                }
                const int32_t ey = Wrap(other->y, spanY);
                const bool rows =
                    ey == ty || (other->tall && (ey == (ty + 1) % std::max(spanY, 1) ||
                                                 (s == 2 && tall && ey == (ty - 1) % std::max(spanY, 1))));
                const int32_t ex = Wrap(other->x, spanX);
                const bool columns = ex == Wrap(tx - 1, spanX) || ex == tx || ex == Wrap(tx + 1, spanX);
                // Events without a graphic block only movers that are neither the hero nor a
                // follower.
                if (rows && columns && !other->passThrough && ((!isHero && !isFollower) || HasGraphic(*other))) {
                    return false;
                }
            }
            const Game_Character *hero = HeroCharacter;
            // The hero blocks other movers only when the mover itself has a graphic.
            if (!isHero && hero != nullptr) {
                const int32_t hy = Wrap(hero->y, spanY);
                const bool rows = hy == ty || (hero->tall && Wrap(hero->y - 1, spanY) == ty);
                const int32_t hx = Wrap(hero->x, spanX);
                const bool columns = hx == Wrap(tx + 1, spanX) || hx == Wrap(tx, spanX) || hx == Wrap(tx - 1, spanX);
                if (rows && columns && !hero->passThrough && HasGraphic(*this)) {
                    return false;
                }
            }
        }
        // Only a tall mover with step size 1 goes on to the second pass. Every other case is
        // decided by the first.
        if (!(pass == 0 && s == 1 && tall)) {
            return true;
        }
    }
    return true;
}

// True when no visible event that is not pass-through covers half-tile cell (x, y). An event
// covers its own column and the one to its right.
bool IsCellClearOfEvents(int32_t x, int32_t y) {
    const Game_Map &map = GameMap;
    const int32_t spanX = map.GetWidth() * 2;
    const int32_t spanY = map.GetHeight() * 2;
    for (const auto &event : map.events) {
        const Game_Character *other = event->Body();
        if (other == nullptr) {
            continue;
        }
        const int32_t ey = Wrap(other->y, spanY);
        const int32_t ex = Wrap(other->x, spanX);
        const bool rows = ey == (spanY > 0 ? y % spanY : 0) || (other->tall && ey == y - 1);
        const bool columns = ex == Wrap(x - 1, spanX) || ex == x;
        if (rows && columns && !other->passThrough && HasGraphic(*other)) {
            return false;
        }
    }
    return true;
}

void Game_Character::SetPosition(int32_t newX, int32_t newY, bool halfTile) {
    const Game_Map &map = GameMap;
    const int32_t width = map.GetWidth();
    const int32_t height = map.GetHeight();
    const int32_t k = halfTile ? 2 : 1;
    // Only the upper bounds are checked. A position past them shows an error and is clamped to the
    // last tile. For example, width 20 with tile x 25 becomes 19, stored as 38.
    if (width >= 1 && height >= 1 && (newX / k >= width || newY / k >= height)) {
        const std::string line1 = FormatText(
            GetLocalizedText(u"エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"), id, newX,
            newY, map.mapNumber);
        const std::string line2 = FormatText(
            GetLocalizedText(u"強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"), width - 1, height - 1);
        const std::string location = GetProcessingLocationText();
        ShowErrorBox(true, line1.c_str(), line2.c_str(), location.c_str());
        newX = std::min(newX, width - 1);
        newY = std::min(newY, height - 1);
    }
    // Tile positions are doubled into half tiles. Remainders are cleared and the draw position
    // snapped, so the character does not glide to its new place.
    const int32_t u = halfTile ? 1 : 2;
    x = (width > 0 ? newX % (width * 2) : newX) * u;
    y = (height > 0 ? newY % (height * 2) : newY) * u;
    remX = remY = 0;
    drawX = x * TileSize * 2;
    drawY = y * TileSize * 2;
}

int32_t Game_Character::GetScreenX(bool wrap) const {
    const Game_Map &map = GameMap;
    // Converts quarter pixels to pixels and adds half a tile to get the centre.
    int32_t sx = Ceil4(drawX - map.scrollX) + TileSize / 2;
    if (map.loopX) {
        const int32_t mapWidth = map.GetWidth() * TileSize;
        if (wrap && mapWidth > 0) {
            while (sx < 0) {
                sx += mapWidth;
            }
        }
        const int32_t screenWidth = GameScreenWidth();
        // On a looping map, a position past the screen's right edge plus half the extra map width
        // moves back one map width. With map 640 and screen 320, 500 becomes -140.
        if (sx > std::max(0, (mapWidth - screenWidth) / 2) + screenWidth) {
            sx -= mapWidth;
        }
    }
    return sx + shakeOffsetX;
}

namespace {

int32_t LowerWrapLimit() {
    // With a loop-draw setting of 1 or more, wrapping may leave positions down to this negative
    // limit. Otherwise the limit is 0.
    if (GlobalSystemState.loopDraw >= 1) {
        return std::min(0, 4 * TileSize * (VisibleStartRow + 1));
    }
    return 0;
}

} // namespace

int32_t Game_Character::GetScreenY(bool wrap) const {
    const Game_Map &map = GameMap;
    const int32_t p = jumpPeak;
    const int32_t j = std::abs(jumpFramesLeft - p);
    const int32_t divisor = std::max(160 / std::max(TileSize, 1), 1);
    // The jump arc is 0 when jumpFramesLeft is 0 or 2 * peak, and highest at the peak. With
    // TileSize 32, the divisor is 5, so peak 10 lifts the sprite (0 - 100) * 3 / 5 = -60 pixels.
    const int32_t arc = static_cast<int32_t>((int64_t{j} * j - int64_t{p} * p) * 3 / divisor);
    // The base of the sprite sits at the bottom of its tile and rises by the height offset.
    int32_t sy = arc + Ceil4(drawY - map.scrollY) + TileSize - heightOffset;
    if (map.loopY) {
        const int32_t limit = LowerWrapLimit();
        const int32_t mapHeight = map.GetHeight() * TileSize;
        if (wrap && mapHeight > 0) {
            while (sy < limit) {
                sy += mapHeight;
            }
        }
        // A position past the map height wraps up one map height, unless that would put it at or
        // below the limit.
        if (sy > mapHeight) {
            sy -= mapHeight;
            if (sy <= limit) {
                sy += mapHeight;
            }
        }
    }
    return sy + shakeOffsetY;
}

int32_t Game_Character::GetScreenZ() const {
    const Game_Map &map = GameMap;
    // The feet line ignores the jump arc and the height offset. Update uses it for the shadow and
    // for culling.
    int32_t sz = TileSize + Ceil4(drawY - map.scrollY);
    if (map.loopY) {
        const int32_t limit = LowerWrapLimit();
        const int32_t mapHeight = map.GetHeight() * TileSize;
        if (mapHeight > 0) {
            while (sz < limit) {
                sz += mapHeight;
            }
        }
        if (sz > mapHeight - map.scrollY / 4) {
            sz -= mapHeight;
        }
        if (sz <= limit) {
            sz += mapHeight;
        }
        if (sz > mapHeight) {
            sz -= mapHeight;
        }
    }
    return sz + shakeOffsetY;
}

int32_t Game_Character::TargetDrawX() const {
    // Converts half-tile x to quarter pixels (x * TileSize * 2) and adds the pixel remainder times
    // 4.
    return (x * TileSize + remX * 2) * 2;
}

int32_t Game_Character::TargetDrawY() const {
    return (y * TileSize + remY * 2) * 2;
}

void Game_Character::UpdateMovement() {
    if (!AnimationWaitsAdjusted) {
        AnimationWaitsAdjusted = true;
        if (Setting(7) == 5) {
            AnimationWaits = {0, 3, 5, 8, 12, 40, 63};
        }
    }
    const int32_t n = Factor();
    if (jumpFramesLeft > 0) {
        // A jump glides 1 / (r + 1) of the way to its target each update and lands exactly on it
        // when r reaches 0. From 0 toward 100 with r = 4, it moves to 20.
        const int32_t r = std::max(0, jumpFramesLeft - n);
        jumpFramesLeft = r;
        drawX = static_cast<int32_t>((int64_t{drawX} * r + TargetDrawX()) / (r + 1));
        drawY = static_cast<int32_t>((int64_t{drawY} * r + TargetDrawY()) / (r + 1));
    } else if (IsMoving() || pixelMovedThisFrame) {
        UpdateStepGlide();
    } else {
        UpdateStanding();
    }
    if (flashLeft > 0) {
        --flashLeft;
    }
    if (blinkPeriod > 0) {
        if (blinkMode == 0) {
            // Blink mode 0 cycles through 0 to 2 * period - 1, and mode 1 through 0 to period - 1.
            // The products are taken in 64 bits.
            blinkPhase = static_cast<int32_t>((int64_t{blinkPhase} + 1) % (int64_t{blinkPeriod} * 2));
        } else if (blinkMode == 1) {
            blinkPhase = static_cast<int32_t>((int64_t{blinkPhase} + 1) % blinkPeriod);
        }
    }
    UpdateShakeEffect();
    if (opacityTweenLeft > 0) {
        --opacityTweenLeft;
    }
    UpdateAnimation();
    // The forced route runs only after the wait has ended, and never for the hero.
    if (waitFrames > 0) {
        waitFrames -= n;
    } else if (!isHero && routeRunning && CharacterWorld.updateForcedMoveRoute != nullptr) {
        CharacterWorld.updateForcedMoveRoute(*this);
    }
    // This history is what IsBusy reads for the last two frames.
    busyTwoFramesAgo = busyLastFrame;
    busyLastFrame = moving;
    pixelDonePrev2X = pixelDonePrevX;
    pixelDonePrev2Y = pixelDonePrevY;
    pixelDonePrevX = pixelDoneX;
    pixelDonePrevY = pixelDoneY;
    // From data version 331 on, any pixel movement holds the animation for 4 updates, which then
    // count down.
    if (GameInfo.Number(kNumberDataVersion) > 330) {
        pixelAnimHold = std::max(0, pixelAnimHold - 1);
        if (pixelDoneX != 0 || pixelDoneY != 0) {
            pixelAnimHold = 4;
        }
    }
}

void Game_Character::UpdateStepGlide() {
    const int32_t n = Factor();
    const size_t speed = SpeedIndex(moveSpeed);
    // The hero and followers read even entries of the speed table, and every other character reads
    // the odd entry after them.
    const size_t number =
        (isHero || isFollower) ? kNumberFirstMoveSpeed + speed * 2 : kNumberFirstMoveSpeed + 1 + speed * 2;
    const int32_t v = GameInfo.Number(number) * n;
    const int32_t targetX = TargetDrawX();
    const int32_t targetY = TargetDrawY();
    // On a diagonal, each axis moves its percentage of v, but at least 1. An axis moving alone
    // uses the full v. With v = 8 and 70 percent, the step is 5.
    const auto partial = [v](int32_t percent) { return std::max(1, static_cast<int32_t>(int64_t{v} * percent / 100)); };
    const int32_t percentX = GlobalSystemState.diagonalSpeed[0];
    const int32_t percentY = GlobalSystemState.diagonalSpeed[1];
    // The axes move in the order down, left, right, up. A rightward move along a settled row skips
    // the upward step.
    if (drawY < targetY) {
        drawY = std::min(drawY + (drawX == targetX ? v : partial(percentY)), targetY);
    }
    if (drawX > targetX) {
        drawX = std::max(drawX - (drawY == targetY ? v : partial(percentX)), targetX);
    }
    bool skipUp = false;
    if (drawX < targetX) {
        if (drawY == targetY) {
            drawX = std::min(drawX + v, targetX);
            skipUp = true;
        } else {
            drawX = std::min(drawX + partial(percentX), targetX);
        }
    }
    if (!skipUp && drawY > targetY) {
        drawY = std::max(drawY - (drawX == targetX ? v : partial(percentY)), targetY);
    }
    const int64_t tile2 = int64_t{TileSize} * 2;
    if (x * tile2 < int64_t{drawX} - remX * 4 && y * tile2 == int64_t{drawY} - remY * 4) {
        slideThisStep = false;
    }
    if (drawX == targetX && drawY == targetY) {
        // idleCounter grows only while the character is resting on its target.
        idleCounter += n;
    }
    if (walkAnimation) {
        // Walk animation accumulates at full rate, and step animation at three quarters.
        animAccumulator += n;
    } else if (stepAnimation) {
        animAccumulator += n * 0.75;
    }
}

void Game_Character::UpdateStanding() {
    const int32_t n = Factor();
    // Standing still, the animation runs for walk animation in mode 1, for step animation, or
    // until the pattern is back to standing.
    if (animationMode == 1 && walkAnimation) {
        animAccumulator += n;
    } else if (stepAnimation) {
        animAccumulator += n * 0.75;
    } else if (pattern != standingPattern) {
        animAccumulator += n;
    }
    idleCounter += n;
}

// Each half swing runs over 2 * period frames as the phase counts down: from 0 up to the amplitude
// and back to 0. The sign alternates with the count's parity.
void Game_Character::UpdateShakeEffect() {
    if (shakeCount <= 0) {
        return;
    }
    const int32_t sign = shakeCount % 2 == 1 ? 1 : -1;
    const int64_t period = std::max(shakePeriod, 1);
    const int64_t ph = shakePhase;
    int64_t ox;
    int64_t oy;
    if (ph < period) {
        ox = ph * shakeAmpX / period;
        oy = ph * shakeAmpY / period;
    } else {
        ox = shakeAmpX - shakeAmpX * (ph - period) / period;
        oy = shakeAmpY - shakeAmpY * (ph - period) / period;
    }
    shakeOffsetX = static_cast<int32_t>(sign * ox);
    shakeOffsetY = static_cast<int32_t>(sign * oy);
    if (--shakePhase <= 0) {
        // An even count at or above kEndlessCharacterShake gains 2 before the decrement, so it
        // alternates between two values and never runs out.
        if (shakeCount >= kEndlessCharacterShake && shakeCount % 2 == 0) {
            shakeCount += 2;
        }
        --shakeCount;
        shakePhase = static_cast<int32_t>(period * 2);
    }
    if (shakeCount <= 0) {
        shakeOffsetX = shakeOffsetY = 0;
    }
}

void Game_Character::UpdateAnimation() {
    if (animAccumulator <= AnimationWaits[SpeedIndex(animSpeed)]) {
        return;
    }
    // After an idle time longer than the pixel hold plus the factor, with no step animation and
    // mode 0, the pattern resets to standing.
    if (!stepAnimation && idleCounter > pixelAnimHold + Factor() && animationMode == 0) {
        pattern = standingPattern;
        animStep = 0;
    } else if (Setting(34) != 0) {
        // With setting 34 set, the patterns cycle forward from the base.
        const int32_t patterns = Setting(7) == 5 ? 5 : 3;
        animStep = static_cast<int16_t>((animStep + 1) % patterns);
        pattern = static_cast<int16_t>((basePattern + animStep) % patterns);
    } else if (Setting(7) == 5) {
        animStep = static_cast<int16_t>((animStep + 1) % 8);
        // Five patterns ping-pong over 8 steps. With base 2 this gives 2, 3, 4, 3, 2, 1, 0, 1.
        pattern = static_cast<int16_t>(animStep < 5 ? basePattern - std::abs(2 - animStep) + 2
                                                    : basePattern + std::abs(6 - animStep) - 2);
    } else {
        animStep = static_cast<int16_t>((animStep + 1) % 4);
        // Three patterns cycle over 4 steps. With base 1 this gives 1, 2, 1, 0.
        pattern = static_cast<int16_t>(animStep < 2 ? basePattern + animStep : basePattern - animStep + 2);
    }
    animAccumulator = 0.0;
}

bool Game_Character::WriteSave(SaveCursor &cursor) const {
    // Fixed-layout runs between the texts and lists, each stored with one
    // size check; the routes go through a buffer kept between records.
    SaveRecordWriter lead(cursor.Extend(4 * 4 + 1 + 4));
    lead.Int32s(id, x, y, heightOffset);
    lead.Byte(erased ? 1 : 0);
    lead.Int32(tileGraphic);
    cursor.WriteText16(graphicName);

    SaveRecordWriter state(cursor.Extend(4 * 2 + 2));
    for (int16_t value : {opacity, blendMode, direction, pattern}) {
        state.Int16(value);
    }
    state.Byte(routeRunning ? 1 : 0);
    state.Byte(passThrough ? 1 : 0);
    // The buffer is reused between records and cleared before each use. It holds the current
    // route, then the saved route.
    thread_local std::vector<uint8_t> routes;
    routes.clear();
    route.WriteToSave(routes);
    savedRoute.WriteToSave(routes);
    cursor.WriteBytes(routes.data(), routes.size());

    SaveRecordWriter movement(cursor.Extend(6 * 2 + 3 + 4));
    for (int16_t value : {moveType, moveSpeed, moveFrequency, animSpeed, routeIndex, savedRouteIndex}) {
        movement.Int16(value);
    }
    movement.Byte(directionFixed ? 1 : 0);
    movement.Byte(alwaysOnTop ? 1 : 0);
    movement.Byte(facingSaved ? 1 : 0);
    movement.Int32(static_cast<int32_t>(extraValues.size()));
    cursor.WriteInt32Array(extraValues.data(), extraValues.size());

    SaveRecordWriter effects(cursor.Extend(2 + 8 * 4 + 2));
    effects.Byte(walkAnimation ? 1 : 0);
    effects.Byte(stepAnimation ? 1 : 0);
    effects.Int32s(blinkStrength, blinkPeriod, blinkPhase, blinkMode, stepSize, opacityTarget, opacityTweenFrames,
                   opacityTweenLeft);
    // The overlay count is stored as 16 bits, ahead of one text per overlay.
    effects.Int16(static_cast<int16_t>(overlayNames.size()));
    for (const std::string &name : overlayNames) {
        cursor.WriteText16(name);
    }

    SaveRecordWriter tail(cursor.Extend(4 + 1 + 4 * 4));
    tail.Int32(fixedFrame);
    tail.Byte(useScreenMask ? 1 : 0);
    tail.Int32s(remX, remY, animationMode,
                (static_cast<uint32_t>(static_cast<uint16_t>(pageDirection)) << 16) |
                    static_cast<uint16_t>(standingPattern));
    return true;
}

bool Game_Character::SkipSave(SaveCursor &cursor) {
    // The reads of ReadSave, in its order and with its checks. Between two
    // checks, a run of reads either fits whole or ends at the data's end with
    // the overflow flag set, so each run is passed over in one step.
    const int32_t version = cursor.version;
    const auto failed = [&] { return cursor.overflow; };
    cursor.Skip(3 * 4); // id, x, y
    if (failed()) {
        return false;
    }
    cursor.Skip(4 + 1 + 4); // height offset, erased, tile graphic
    cursor.SkipText16();
    if (failed()) {
        return false;
    }
    cursor.Skip(4 * 2 + 2); // opacity, blend mode, direction, pattern; route running, pass through
    if (failed() || !SkipSavedRoute(cursor) || !SkipSavedRoute(cursor)) {
        return false;
    }
    cursor.Skip(6 * 2 + 3); // move type to saved route index; direction fixed, always on top, facing saved
    const int32_t extraCount = cursor.ReadInt32();
    // The count is checked against the remaining data before the cursor moves past the values.
    if (failed() || !cursor.CountFits(extraCount, 4)) {
        return false;
    }
    cursor.position += static_cast<size_t>(extraCount) * 4;
    size_t tail = 0;
    // Each version adds fields in order: 112 animation flags, 115 blink, 120 step size, 133
    // opacity tween.
    if (version >= 112) {
        tail += 2; // walk and step animation
    }
    if (version >= 115) {
        tail += 4 * 4; // blink
    }
    if (version >= 120) {
        tail += 4; // step size
    }
    if (version >= 133) {
        tail += 3 * 4; // opacity tween
    }
    cursor.Skip(tail);
    if (failed()) {
        return false;
    }
    // From version 138, overlays are followed by the fixed frame, screen mask and pixel
    // remainders.
    if (version >= 138) {
        const int16_t overlayCount = cursor.ReadInt16();
        if (failed() || !cursor.CountFits(overlayCount, 2)) {
            return false;
        }
        for (int16_t i = 0; i < overlayCount; ++i) {
            cursor.SkipText16();
        }
        if (failed()) {
            return false;
        }
        cursor.Skip(4 + 1 + 2 * 4); // fixed frame, screen mask, remainders
        if (failed()) {
            return false;
        }
    }
    tail = 0;
    if (version >= 139) {
        tail += 4; // animation mode
    }
    if (version >= 140) {
        tail += 4; // standing pattern and page direction
    }
    cursor.Skip(tail);
    return !failed();
}

// Fields read before a failure stay assigned. The function returns false at the first overflow.
bool Game_Character::ReadSave(SaveCursor &cursor) {
    const int32_t version = cursor.version;
    const auto failed = [&] { return cursor.overflow; };
    id = cursor.ReadInt32();
    x = cursor.ReadInt32();
    y = cursor.ReadInt32();
    if (failed()) {
        return false;
    }
    // The draw position is snapped to the cell with wrapping products, so odd saved positions
    // cannot overflow.
    drawX = WrappingProduct(x, TileSize * 2);
    drawY = WrappingProduct(y, TileSize * 2);
    heightOffset = cursor.ReadInt32();
    erased = cursor.ReadByte() != 0;
    tileGraphic = cursor.ReadInt32();
    const std::string name = cursor.ReadText16();
    if (failed()) {
        return false;
    }
    // The graphic name is applied only after its text has been read whole.
    SetGraphicName(name);
    for (int16_t *value : {&opacity, &blendMode, &direction, &pattern}) {
        *value = cursor.ReadInt16();
    }
    routeRunning = cursor.ReadByte() != 0;
    passThrough = cursor.ReadByte() != 0;
    // Each route is replaced only when it has been read whole.
    if (failed() || !ReadSavedRoute(cursor, route) || !ReadSavedRoute(cursor, savedRoute)) {
        return false;
    }
    for (int16_t *value : {&moveType, &moveSpeed, &moveFrequency, &animSpeed, &routeIndex, &savedRouteIndex}) {
        *value = cursor.ReadInt16();
    }
    directionFixed = cursor.ReadByte() != 0;
    alwaysOnTop = cursor.ReadByte() != 0;
    facingSaved = cursor.ReadByte() != 0;
    const int32_t extraCount = cursor.ReadInt32();
    if (failed() || !cursor.CountFits(extraCount, 4)) {
        return false;
    }
    // The extra values are resized only after CountFits has accepted the count.
    extraValues.resize(static_cast<size_t>(extraCount));
    cursor.ReadInt32Array(extraValues.data(), extraValues.size());
    if (version >= 112) {
        walkAnimation = cursor.ReadByte() != 0;
        stepAnimation = cursor.ReadByte() != 0;
    }
    if (version >= 115) {
        for (int32_t *value : {&blinkStrength, &blinkPeriod, &blinkPhase, &blinkMode}) {
            *value = cursor.ReadInt32();
        }
    }
    if (version >= 120) {
        // A step size outside 1-2 would break the grid.
        stepSize = std::clamp(cursor.ReadInt32(), 1, 2);
    }
    if (version >= 133) {
        for (int32_t *value : {&opacityTarget, &opacityTweenFrames, &opacityTweenLeft}) {
            *value = cursor.ReadInt32();
        }
    }
    if (failed()) {
        return false;
    }
    if (version >= 138) {
        const int16_t overlayCount = cursor.ReadInt16();
        if (failed() || !cursor.CountFits(overlayCount, 2)) {
            return false;
        }
        // The names are read into a local list first, so a failed read leaves the current overlays
        // as they were.
        std::vector<std::string> names(static_cast<size_t>(overlayCount));
        for (std::string &overlay : names) {
            overlay = cursor.ReadText16();
        }
        if (failed()) {
            return false;
        }
        overlayNames.clear();
        for (size_t i = 0; i < names.size() && i < kOverlaySlots; ++i) {
            // Only the first kOverlaySlots names are kept, with slot numbers counted from 1.
            SetOverlayGraphic(names[i], static_cast<int32_t>(i) + 1);
        }
        fixedFrame = cursor.ReadInt32();
        useScreenMask = cursor.ReadByte() != 0;
        remX = cursor.ReadInt32();
        remY = cursor.ReadInt32();
        if (failed()) {
            return false;
        }
        // The pixel remainders are added in quarter pixels, matching TargetDrawX.
        drawX = WrappingSum(drawX, WrappingProduct(remX, 4));
        drawY = WrappingSum(drawY, WrappingProduct(remY, 4));
    }
    if (version >= 139) {
        animationMode = cursor.ReadInt32();
    }
    if (version >= 140) {
        const uint32_t packed = static_cast<uint32_t>(cursor.ReadInt32());
        // The low 16 bits are the standing pattern and the high 16 the page direction, as
        // WriteSave packs them.
        standingPattern = static_cast<int16_t>(packed & 0xFFFF);
        pageDirection = static_cast<int16_t>(packed >> 16);
    }
    return !failed();
}
