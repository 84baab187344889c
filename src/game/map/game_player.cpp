// The hero: input, trigger tests, followers, camera, looping maps and the
// hero's save block.
#include "game/map/game_player.h"

#include <algorithm>

#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/map/game_event.h"
#include "game/map/game_map.h"
#include "game/shell/game_input.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"

namespace {

// The hero reads the game input polled by the frame loop; the input control
// command's hero switches disable directions and decide.
class GameInputForHero final : public HeroInput {
public:
    int32_t Direction8() override { return GameInput.direction8; }
    int32_t Direction4() override { return GameInput.direction4; }
    bool DecidePressed() override { return GameInput.decidePressed != 0; }
    // Only the four orthogonal directions map to hero input switches; any other value, such as a
    // diagonal or 0, counts as enabled. HandleInput therefore splits a diagonal into its two parts
    // before asking.
    bool DirectionEnabled(int32_t direction) override {
        switch (direction) {
        case 2:
            return GameInput.kindEnabled[kInputHeroDown] != 0;
        case 4:
            return GameInput.kindEnabled[kInputHeroLeft] != 0;
        case 6:
            return GameInput.kindEnabled[kInputHeroRight] != 0;
        case 8:
            return GameInput.kindEnabled[kInputHeroUp] != 0;
        default:
            return true;
        }
    }
    bool DecideEnabled() override { return GameInput.kindEnabled[kInputHeroDecide] != 0; }
};
// The default source. InstalledInput starts here, and SetHeroInput returns to it when given null,
// so HeroInputSource never dereferences null.
GameInputForHero GameHeroInput;
HeroInput *InstalledInput = &GameHeroInput;

int32_t DataVersion() {
    return GameInfo.Number(kNumberDataVersion);
}

// The third game setting picks the input mode: HandleInput reads 8 as eight directions and 4 as
// four; any other value, including 0 when the list has fewer than three settings, gives no
// movement.
int32_t MovementSetting() {
    return GameInfo.settings.size() > 2 ? GameInfo.settings[2] : 0;
}

bool MainRunning() {
    return Services().MainInterpreterRunning();
}

// The shadow byte of follower i (0-based) from the system state's setting.
uint8_t FollowerShadow(size_t i) {
    // -1 means "same as the hero", so the follower takes the hero's shadow setting. Any value
    // below -1 gives 255, and other values keep their low byte.
    const int32_t value = GlobalSystemState.followerShadows[i];
    if (value == -1) {
        return static_cast<uint8_t>(GlobalSystemState.heroShadow);
    }
    return value < -1 ? 255 : static_cast<uint8_t>(value);
}

// Visits only the objects that AsGameEvent turns into a Game_Event. The visitor returns false to
// stop the scan early; CheckTriggersInFront uses this to start at most one event per pass.
template <typename Visit> void ForEachGameEvent(Visit visit) {
    for (auto &object : GameMap.events) {
        if (Game_Event *event = AsGameEvent(object.get())) {
            if (!visit(*event)) {
                return;
            }
        }
    }
}

} // namespace

HeroInput &HeroInputSource() {
    return *InstalledInput;
}

void SetHeroInput(HeroInput *input) {
    InstalledInput = input != nullptr ? input : &GameHeroInput;
}

// The follower pointers point into the player's own array, so they stay valid only while that
// player object lives. A null player clears the hero and every follower pointer.
void SetPlayer(Game_Player *player) {
    HeroCharacter = player;
    for (size_t i = 0; i < kFollowerCount; ++i) {
        FollowerCharacters[i] = player != nullptr ? &player->followers[i] : nullptr;
    }
}

// Followers pass through everything and get ids -3, -4, … by index. This keeps them apart from the
// hero and from map events; the hero's own shadow byte is seeded from the system state.
Game_Player::Game_Player() {
    ApplyGameSettings();
    graphicName.clear();
    isHero = true;
    slideAlways = true;
    shadowShown = -1;
    rangeBytes[0] = static_cast<uint8_t>(GlobalSystemState.heroShadow);
    stepped = false;
    stepHistory.clear();
    pixelHistoryX.clear();
    pixelHistoryY.clear();
    route.commands.clear();
    for (size_t i = 0; i < kFollowerCount; ++i) {
        followers[i].passThrough = true;
        followers[i].isFollower = true;
        followers[i].id = -3 - static_cast<int32_t>(i);
    }
}

// When moving together, only the latest direction is kept for the followers. Otherwise the newest
// step goes to the front of the history, where UpdateFollowers indexes it by distance. stepped
// tells UpdateFollowers to replay one step this frame.
void Game_Player::PushStepHistory(int32_t stepDirection) {
    if (moveTogether) {
        togetherDirection = stepDirection;
    } else {
        stepHistory.insert(stepHistory.begin(), stepDirection);
    }
    stepped = true;
}

// The flag is cleared first, so a frame with no pixel motion leaves followers still. Zero moves
// are never recorded, so the history counts only frames that moved.
void Game_Player::PushPixelStepHistory(int32_t dx, int32_t dy) {
    pixelHistoryPushed = false;
    if (dx == 0 && dy == 0) {
        return;
    }
    pixelHistoryX.insert(pixelHistoryX.begin(), dx);
    pixelHistoryY.insert(pixelHistoryY.begin(), dy);
    pixelHistoryPushed = true;
}

bool Game_Player::Ready() {
    return !IsMoving() && !MainRunning() && !routeRunning && !GameRuntime.messageWindowOpen && !GameRuntime.screenHeld;
}

// The target is wrapped over the map span in half-tiles; the max of 1 avoids division by zero on
// an empty map. Example: a 20-tile-wide map gives span 40, and a target column of 41 becomes 1. A
// negative target stays negative (C++ %), and IsInsideMap decides it.
bool Game_Player::HeroCanMove(int32_t fromX, int32_t fromY, int32_t d) const {
    const int32_t spanX = std::max(GameMap.GetWidth() * 2, 1);
    const int32_t spanY = std::max(GameMap.GetHeight() * 2, 1);
    const int32_t tx = (fromX + StepOffsetX(d, stepSize)) % spanX;
    const int32_t ty = (fromY + StepOffsetY(d, stepSize)) % spanY;
    return GameMap.IsInsideMap(tx, ty, false) && CanMove(fromX, fromY, d);
}

// Data versions up to 325, or any step the hero cannot take, test touch events at the target cell
// before moving. This way bumping into an event can start it. A movable step on newer data skips
// this and relies on the arrival checks in Update.
bool Game_Player::Step(int32_t d, bool turnFirst) {
    if (!(DataVersion() > 325 && HeroCanMove(x, y, d))) {
        CheckTouchAt(x + StepOffsetX(d, stepSize), y + StepOffsetY(d, stepSize), 0);
    }
    return MoveInDirection(d, turnFirst);
}

// Orthogonal input steps when enabled. For a diagonal, a disabled half makes the other half the
// step, or no step if both are disabled. Only with both halves enabled is the diagonal itself
// moved, after the same touch test as Step.
void Game_Player::HandleInput() {
    const int32_t m = MovementSetting();
    HeroInput &input = HeroInputSource();
    const int32_t d = m == 8 ? input.Direction8() : (m == 4 ? input.Direction4() : 0);
    const bool turnFirst = !directionFixed;
    if (d == 2 || d == 4 || d == 6 || d == 8) {
        if (input.DirectionEnabled(d)) {
            Step(d, turnFirst);
        }
        return;
    }
    if (d != 1 && d != 3 && d != 7 && d != 9) {
        return;
    }
    // Example: d = 7 splits into vertical 8 and horizontal 4; d = 3 splits into 2 and 6.
    const int32_t vertical = d <= 3 ? 2 : 8;
    const int32_t horizontal = (d == 1 || d == 7) ? 4 : 6;
    if (!input.DirectionEnabled(vertical)) {
        if (input.DirectionEnabled(horizontal)) {
            Step(horizontal, turnFirst);
        }
        return;
    }
    if (!input.DirectionEnabled(horizontal)) {
        Step(vertical, turnFirst);
        return;
    }
    if (DataVersion() < 326 || !HeroCanMove(x, y, d)) {
        CheckTouchAt(x + StepOffsetX(d, stepSize), y + StepOffsetY(d, stepSize), 0);
    }
    MoveInDirection(d, turnFirst);
}

// Position and moving state are captured before input, so a step begun by HandleInput this frame
// counts as movement for the arrival triggers. The order matters. Pixel history is pushed before
// UpdateFollowers reads it. The camera follows before WrapOnLoopingMap shifts scroll and draw
// positions together.
void Game_Player::Update(bool inputPhase, bool movePhase) {
    const bool wasMoving = IsMoving();
    const int32_t x0 = x;
    const int32_t y0 = y;
    const bool ready = Ready();
    if (inputPhase && ready) {
        HandleInput();
    }
    if (movePhase) {
        // Re-applies the hero's shadow setting to its first range byte whenever it differs from
        // the value noted in shadowShown.
        if (shadowShown != GlobalSystemState.heroShadow) {
            rangeBytes[0] = static_cast<uint8_t>(GlobalSystemState.heroShadow);
        }
        const int32_t oldDrawX = drawX;
        const int32_t oldDrawY = drawY;
        if (x != x0 || y != y0) {
            steppedThisFrame = true;
        }
        UpdateMovement();
        PushPixelStepHistory(pixelDoneX, pixelDoneY);
        UpdateFollowers();
        // The camera follows the change in draw position made by this frame's movement, and only
        // while it is not locked.
        if (GlobalSystemState.cameraLocked == 0) {
            FollowCamera(drawX - oldDrawX, drawY - oldDrawY);
        }
        WrapOnLoopingMap();
        const bool mayMove = GlobalSystemState.movingDuringEvents != 0 || !MainRunning();
        // An idle route runs only for move type 1 once the idle counter passes frequency² × 20;
        // for frequency 3 that is more than 180 frames. The 64-bit product keeps a large frequency
        // from overflowing.
        if (mayMove && int64_t{moveFrequency} * moveFrequency * 20 < idleCounter && moveType == 1) {
            UpdateForcedMoveRoute(*this);
        }
        if (routeRunning) {
            UpdateForcedMoveRoute(*this);
        }
        // For pixel movement, touch is tested at the half-tile ahead on each moving axis. Moving
        // negatively with a remainder keeps x itself, because the hero already straddles it. kind
        // is the keypad direction; for example, +x with −y gives 9.
        if (pixelSumX != 0 || pixelSumY != 0) {
            const int32_t cellX = pixelSumX > 0 ? x + 1 : (pixelSumX < 0 ? x - 1 + (remX > 0 ? 1 : 0) : x);
            const int32_t cellY = pixelSumY > 0 ? y + 1 : (pixelSumY < 0 ? y - 1 + (remY > 0 ? 1 : 0) : y);
            const int32_t kind = pixelSumX > 0   ? (pixelSumY < 0   ? 9
                                                    : pixelSumY > 0 ? 3
                                                                    : 6)
                                 : pixelSumX < 0 ? (pixelSumY < 0   ? 7
                                                    : pixelSumY > 0 ? 1
                                                                    : 4)
                                                 : (pixelSumY > 0 ? 2 : 8);
            CheckTouchAt(cellX, cellY, kind);
            FaceAngle(pixelSumX, pixelSumY);
        }
        // Arrival triggers run when the hero stands still or has just crossed a cell. After any
        // movement, kinds 3 and 4 are tested; otherwise only kind 4. steppedThisFrame is cleared
        // only on the first branch, so it persists until the hero stops.
        if (!IsMoving() || crossedCellThisFrame) {
            if (wasMoving || steppedThisFrame || crossedCellThisFrame) {
                steppedThisFrame = false;
                CheckTriggersHere({false, false, false, true, true});
            } else {
                CheckTriggersHere({false, false, false, false, true});
            }
        }
        // Per-frame pixel accumulators are reset here, so the next frame's touch, facing and
        // history start from zero.
        pixelMovedThisFrame = crossedCellThisFrame = 0;
        pixelSumX = pixelSumY = pixelDoneX = pixelDoneY = 0;
    }
    HeroInput &input = HeroInputSource();
    // The decide key uses readiness taken at the start of the frame. It tests kind-0 events on the
    // hero's cell, then in front of it.
    if (inputPhase && ready && input.DecideEnabled() && input.DecidePressed()) {
        CheckTriggersHere({true, false, false, false, false});
        CheckTriggersInFront({true, false, false, false, false});
    }
}

// qx and qy are the hero's position on screen in quarter pixels. On a looping map, a negative
// screen position is raised by whole map widths. The map scrolls only when the hero moves away
// from the centre line while already past it.
void Game_Player::FollowCamera(int32_t movedX, int32_t movedY) {
    Game_Map &map = GameMap;
    const int32_t mapWidth = map.GetWidth() * TileSize * 4;
    const int32_t mapHeight = map.GetHeight() * TileSize * 4;
    int32_t qx = drawX - map.scrollX;
    int32_t qy = drawY - map.scrollY;
    if (map.loopX && mapWidth > 0) {
        for (int32_t px = drawX / 4 - map.scrollX / 4; px < 0; px += mapWidth / 4) {
            qx += mapWidth;
        }
    }
    if (map.loopY && mapHeight > 0) {
        for (int32_t py = drawY / 4 - map.scrollY / 4; py < 0; py += mapHeight / 4) {
            qy += mapHeight;
        }
    }
    const int32_t ox = GlobalSystemState.cameraOffset[0];
    const int32_t oy = GlobalSystemState.cameraOffset[1];
    // The centre is in quarter pixels and includes the camera offset. Example: a 320-pixel screen,
    // zero offset and a 16-pixel tile give (320 − 16) × 2 = 608.
    const int32_t centreX = (GameScreenWidth() + 2 * ox - TileSize) * 2;
    const int32_t centreY = (GameScreenHeight() + 2 * oy - TileSize) * 2;
    if (movedY > 0 && qy > centreY) {
        map.ScrollDown(movedY);
    }
    if (movedX < 0 && qx < centreX) {
        map.ScrollLeft(-movedX);
    } else if (movedX > 0 && qx > centreX) {
        map.ScrollRight(movedX);
    }
    if (movedY < 0 && qy < centreY) {
        map.ScrollUp(-movedY);
    }
}

// Wrapping happens only when the hero sits exactly on its cell and lies outside [0, span). With
// the camera unlocked, x moves by whole spans while scroll and draw position move by the map width
// in quarter pixels, so nothing jumps on screen. Example: span 40 and x = 40 give x = 0. With the
// camera locked, the coordinate is wrapped and the draw position snapped.
void Game_Player::WrapOnLoopingMap() {
    Game_Map &map = GameMap;
    const int32_t spanX = map.GetWidth() * 2;
    const int32_t spanY = map.GetHeight() * 2;
    const int32_t tile2 = TileSize * 2;
    const bool locked = GlobalSystemState.cameraLocked != 0;
    if (map.loopX && spanX > 0 && drawX == x * tile2 && (x < 0 || x >= spanX)) {
        if (locked) {
            x = (x + 2 * spanX) % spanX;
            drawX = x * tile2;
        } else {
            const int32_t shift = map.GetWidth() * TileSize * 4;
            while (x >= spanX) {
                x -= spanX;
                map.scrollX -= shift;
                drawX -= shift;
            }
            while (x < 0) {
                x += spanX;
                map.scrollX += shift;
                drawX += shift;
            }
        }
    }
    if (map.loopY && spanY > 0 && drawY == y * tile2 && (y < 0 || y >= spanY)) {
        if (locked) {
            y = (y + 2 * spanY) % spanY;
            drawY = y * tile2;
        } else {
            const int32_t shift = map.GetHeight() * TileSize * 4;
            while (y >= spanY) {
                y -= spanY;
                map.scrollY -= shift;
                drawY -= shift;
            }
            while (y < 0) {
                y += spanY;
                map.scrollY += shift;
                drawY += shift;
            }
        }
    }
}

// Follower n (counting from 1) replays step entry n × spacing, with spacing at least 1; spacing 2
// sends follower 3 entry 6. Pixel entries sit at n × 3 × spacing, or n when spacing is below 1. A
// missing entry means direction 0 or no pixel motion.
void Game_Player::UpdateFollowers() {
    const int32_t spacingValue = GlobalSystemState.followerSpacing;
    const int32_t sp = std::max<int32_t>(spacingValue, 1);
    const bool shown = GlobalSystemState.followersShown != 0;
    const int32_t spanX = GameMap.GetWidth() * 2;
    const int32_t spanY = GameMap.GetHeight() * 2;
    const int32_t tile2 = TileSize * 2;
    for (size_t i = 0; i < kFollowerCount; ++i) {
        Game_Character &follower = followers[i];
        const size_t n = i + 1;
        if (shown) {
            // Speed is copied only while followers are shown; the shadow byte is refreshed every
            // frame regardless.
            follower.moveSpeed = moveSpeed;
        }
        if (follower.rangeBytes.empty()) {
            follower.rangeBytes.push_back(0);
        }
        follower.rangeBytes[0] = FollowerShadow(i);
        if (shown && stepped) {
            const size_t entry = n * static_cast<size_t>(sp);
            const int32_t d = moveTogether ? togetherDirection : (entry < stepHistory.size() ? stepHistory[entry] : 0);
            follower.MoveInDirection(d, true);
        }
        if (shown && pixelHistoryPushed) {
            int32_t dx = 0;
            int32_t dy = 0;
            if (moveTogether) {
                if (pixelHistoryX.size() >= 2) {
                    dx = pixelHistoryX[0];
                    dy = pixelHistoryY[0];
                }
            } else {
                const size_t entry = spacingValue < 1 ? n : n * 3 * static_cast<size_t>(spacingValue);
                if (entry < pixelHistoryX.size()) {
                    dx = pixelHistoryX[entry];
                    dy = pixelHistoryY[entry];
                }
            }
            follower.MoveByPixels(dx, dy);
            follower.FaceAngle(dx, dy);
        }
        follower.UpdateMovement();
        // Followers wrap by plain modulo on their own, with no scroll shift, and only when resting
        // on a cell.
        if (GameMap.loopX && spanX > 0 && follower.drawX == follower.x * tile2 &&
            (follower.x < 0 || follower.x >= spanX)) {
            follower.x = WrapCoordinate(follower.x, spanX);
            follower.drawX = follower.x * tile2;
        }
        if (GameMap.loopY && spanY > 0 && follower.drawY == follower.y * tile2 &&
            (follower.y < 0 || follower.y >= spanY)) {
            follower.y = WrapCoordinate(follower.y, spanY);
            follower.drawY = follower.y * tile2;
        }
    }
    // The flag is saved before it is cleared, because the trim below depends on it.
    const bool pixelsRecorded = pixelHistoryPushed;
    // Each replayed step drops the oldest entry, so a step history that GatherFollowers filled
    // with 100 entries stays at that length.
    if (stepped && !moveTogether && !stepHistory.empty()) {
        stepHistory.pop_back();
    }
    stepped = false;
    pixelHistoryPushed = false;
    // One pixel entry is dropped per recorded frame once the history holds more than 18 × spacing
    // entries.
    if (pixelsRecorded && !moveTogether && static_cast<int64_t>(pixelHistoryX.size()) > 18 * int64_t{spacingValue}) {
        pixelHistoryX.pop_back();
        pixelHistoryY.pop_back();
    }
}

// Stacks every follower on the hero, remainders included. The 100 zero steps mean followers stand
// still until real steps reach their entry. Pixel history is emptied.
void Game_Player::GatherFollowers() {
    for (Game_Character &follower : followers) {
        follower.x = x;
        follower.y = y;
        follower.drawX = drawX;
        follower.drawY = drawY;
        follower.remX = remX;
        follower.remY = remY;
    }
    stepHistory.assign(100, 0);
    pixelHistoryX.clear();
    pixelHistoryY.clear();
}

namespace {

// The trigger reach of an event: (sides, rows).
void ReachOf(const Game_Event &event, int32_t *r1, int32_t *r2) {
    *r1 = *r2 = 0;
    // options[1] is the side reach in columns and options[2] the reach in rows. Both are 0 without
    // an active page or with fewer than three options.
    if (event.activePage >= 0 && event.page.options.size() >= 3) {
        *r1 = event.page.options[1];
        *r2 = event.page.options[2];
    }
}

} // namespace

// flags is indexed by trigger kind 0–4. A tall hero reaches one row higher, and a tall event one
// row lower. Kind 4 gets one extra column on each side; for example, with hero x = 10 and no reach
// it matches columns 9–11. Every match not in a jump is started.
bool Game_Player::CheckTriggersHere(const std::array<bool, 5> &flags) {
    if (MainRunning()) {
        return false;
    }
    const int32_t ht = tall ? 1 : 0;
    bool any = false;
    ForEachGameEvent([&](Game_Event &event) {
        const int32_t k = event.triggerKind;
        if (k < 0 || k > 4 || !flags[static_cast<size_t>(k)]) {
            return true;
        }
        int32_t r1 = 0;
        int32_t r2 = 0;
        ReachOf(event, &r1, &r2);
        const bool rows = y - r2 - ht <= event.y && event.y <= y + r2 + (event.tall ? 1 : 0);
        const int32_t extra = k == 4 ? 1 : 0;
        const bool columns = x - r1 - extra <= event.x && event.x <= x + r1 + extra;
        if (rows && columns && event.jumpFramesLeft < 1) {
            event.RequestStart();
            any = true;
        }
        return true;
    });
    return any;
}

// The tested cell is one step ahead in the facing direction; a tall hero facing up looks two rows
// up. A remainder moves the cell back by one when looking left or up. On looping maps, positions
// from span − 1 on lose span − 1, and negative ones gain span.
bool Game_Player::CheckTriggersInFront(const std::array<bool, 5> &flags) {
    if (MainRunning()) {
        return false;
    }
    const int32_t f = direction;
    const int32_t s = stepSize;
    const bool right = f == 3 || f == 6 || f == 9;
    const bool left = f == 1 || f == 4 || f == 7;
    const bool down = f == 1 || f == 2 || f == 3;
    const bool up = f == 7 || f == 8 || f == 9;
    int32_t cx = right ? x + s : (left ? x - s : x);
    int32_t cy = down ? y + s : (up ? (tall ? y - 2 : y - s) : y);
    if (left && remX > 0) {
        ++cx;
    }
    if (up && remY > 0) {
        ++cy;
    }
    const int32_t spanX = GameMap.GetWidth() * 2;
    const int32_t spanY = GameMap.GetHeight() * 2;
    if (GameMap.loopX) {
        if (cx >= spanX - 1) {
            cx -= spanX - 1;
        } else if (cx < 0) {
            cx += spanX;
        }
    }
    if (GameMap.loopY) {
        if (cy >= spanY - 1) {
            cy -= spanY - 1;
        } else if (cy < 0) {
            cy += spanY;
        }
    }
    // u, a and b widen the match when the hero or its remainder straddles rows or columns across
    // the facing direction.
    const int32_t u = (f == 4 || f == 5 || f == 6) && tall ? 1 : 0;
    const int32_t a = (f == 4 || f == 6) && remY > 0 ? 1 : 0;
    const int32_t b = (f == 2 || f == 8) && remX > 0 ? 1 : 0;
    bool started = false;
    ForEachGameEvent([&](Game_Event &event) {
        const int32_t k = event.triggerKind;
        if (k < 0 || k > 4 || !flags[static_cast<size_t>(k)]) {
            return true;
        }
        int32_t r1 = 0;
        int32_t r2 = 0;
        ReachOf(event, &r1, &r2);
        const bool rows = cy - r2 - u <= event.y && event.y <= cy + r2 + a + (event.tall ? 1 : 0);
        const bool columns = cx - r1 - 1 <= event.x && event.x <= cx + r1 + 1 + b;
        // Only the first matching event that is not walkable and not mid-jump starts; the scan
        // then stops.
        if (rows && columns && event.jumpFramesLeft < 1 && !event.IsWalkableEvent()) {
            event.RequestStart();
            started = true;
            return false;
        }
        return true;
    });
    if (started) {
        return true;
    }
    // With no match and a counter tile ahead, the test moves two half-tiles further across the
    // counter. That second scan does not skip walkable or jumping events.
    if (!GameMap.IsCounterAt(cx, cy)) {
        return false;
    }
    cx += right ? 2 : (left ? -2 : 0);
    cy += down ? 2 : (up ? -2 : 0);
    ForEachGameEvent([&](Game_Event &event) {
        const int32_t k = event.triggerKind;
        if (k < 0 || k > 4 || !flags[static_cast<size_t>(k)]) {
            return true;
        }
        int32_t r1 = 0;
        int32_t r2 = 0;
        ReachOf(event, &r1, &r2);
        const bool rows = cy - r2 <= event.y && event.y <= cy + r2 + (event.tall ? 1 : 0);
        const bool columns = cx - r1 - 1 <= event.x && event.x <= cx + r1 + 1;
        if (rows && columns) {
            event.RequestStart();
            started = true;
            return false;
        }
        return true;
    });
    return started;
}

// Only trigger kinds 3 and 4 are tested, whatever the caller's kind. Columns always widen by one
// on each side. a and b add a row or column when moving sideways while straddling rows, or
// vertically while straddling columns. Every match is started.
bool Game_Player::CheckTouchAt(int32_t cellX, int32_t cellY, int32_t directionKind) {
    if (MainRunning()) {
        return false;
    }
    const int32_t ht = tall ? 1 : 0;
    const int32_t a = (directionKind == 4 || directionKind == 6) && remY > 0 ? 1 : 0;
    const int32_t b = (directionKind == 2 || directionKind == 8) && remX > 0 ? 1 : 0;
    bool any = false;
    ForEachGameEvent([&](Game_Event &event) {
        if (event.triggerKind != 3 && event.triggerKind != 4) {
            return true;
        }
        int32_t r1 = 0;
        int32_t r2 = 0;
        ReachOf(event, &r1, &r2);
        const bool rows = cellY - r2 - ht <= event.y && event.y <= cellY + r2 + a + (event.tall ? 1 : 0);
        const bool columns = cellX - r1 - 1 <= event.x && event.x <= cellX + r1 + 1 + b;
        if (rows && columns && event.jumpFramesLeft < 1 && !event.IsWalkableEvent()) {
            event.RequestStart();
            any = true;
        }
        return true;
    });
    return any;
}

// Scroll is set in quarter pixels so that the cell at half-tile (x, y) lands on the offset centre.
// Without looping, the value is clamped to [0, map − screen]. A map smaller than the screen clamps
// to 0 because the max is taken last.
void CenterCameraOn(int32_t x, int32_t y) {
    Game_Map &map = GameMap;
    const int32_t sw = GameScreenWidth();
    const int32_t sh = GameScreenHeight();
    const int32_t ox = GlobalSystemState.cameraOffset[0];
    const int32_t oy = GlobalSystemState.cameraOffset[1];
    int32_t scrollX = (2 * x + 2) * TileSize - 2 * sw - 4 * ox;
    int32_t scrollY = (2 * y + 2) * TileSize - 2 * sh - 4 * oy;
    if (!map.loopX) {
        scrollX = std::max(std::min(scrollX, (map.GetWidth() * TileSize - sw) * 4), 0);
    }
    if (!map.loopY) {
        scrollY = std::max(std::min(scrollY, (map.GetHeight() * TileSize - sh) * 4), 0);
    }
    map.scrollX = scrollX;
    map.scrollY = scrollY;
}

// Layout: hero record, follower count and records, the together byte, the stepped byte, then the
// step history and the x/y pixel pairs, each list with its count. A missing y value is written as
// 0.
bool Game_Player::WriteSave(SaveCursor &cursor) const {
    Game_Character::WriteSave(cursor);
    cursor.WriteInt32(static_cast<int32_t>(followers.size()));
    for (const Game_Character &follower : followers) {
        follower.WriteSave(cursor);
    }
    cursor.WriteByte(moveTogether);
    cursor.WriteByte(stepped);
    cursor.WriteInt32(static_cast<int32_t>(stepHistory.size()));
    for (int32_t d : stepHistory) {
        cursor.WriteInt32(d);
    }
    cursor.WriteInt32(static_cast<int32_t>(pixelHistoryX.size()));
    for (size_t i = 0; i < pixelHistoryX.size(); ++i) {
        cursor.WriteInt32(pixelHistoryX[i]);
        cursor.WriteInt32(i < pixelHistoryY.size() ? pixelHistoryY[i] : 0);
    }
    return true;
}

bool Game_Player::ReadSave(SaveCursor &cursor) {
    if (!Game_Character::ReadSave(cursor)) {
        return false;
    }
    const int32_t count = cursor.ReadInt32();
    // The player always has five followers; a save never writes another count.
    if (cursor.overflow || count < 0 || !cursor.CountFits(count, 1)) {
        cursor.overflow = true;
        return false;
    }
    // Extra follower records are read into a scratch character and dropped. Followers beyond the
    // count keep their current state.
    for (int32_t i = 0; i < count; ++i) {
        Game_Character scratch;
        Game_Character &target =
            static_cast<size_t>(i) < followers.size() ? followers[static_cast<size_t>(i)] : scratch;
        if (!target.ReadSave(cursor)) {
            return false;
        }
    }
    moveTogether = cursor.ReadByte() != 0;
    stepped = cursor.ReadByte() != 0;
    const int32_t steps = cursor.ReadInt32();
    // Each step costs 4 bytes, and the count must fit in what remains before resizing.
    if (cursor.overflow || !cursor.CountFits(steps, 4)) {
        return false;
    }
    stepHistory.resize(static_cast<size_t>(steps));
    for (int32_t &d : stepHistory) {
        d = cursor.ReadInt32();
    }
    // Pixel history exists only from save version 138. Older saves leave the current pixel history
    // untouched.
    if (cursor.version >= 138) {
        const int32_t pixels = cursor.ReadInt32();
        if (cursor.overflow || !cursor.CountFits(pixels, 8)) {
            return false;
        }
        pixelHistoryX.resize(static_cast<size_t>(pixels));
        pixelHistoryY.resize(static_cast<size_t>(pixels));
        for (size_t i = 0; i < pixelHistoryX.size(); ++i) {
            pixelHistoryX[i] = cursor.ReadInt32();
            pixelHistoryY[i] = cursor.ReadInt32();
        }
    }
    // Reports any overflow from the reads above, since individual values are read without checks.
    return !cursor.overflow;
}
