// Move routes: the checks of a route given to a character, and the two
// executors: a map event's page route and a route given by a command.
#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/map/game_event.h"
#include "game/shell/error_box.h"
#include "game/shell/runtime_values.h"

namespace {

// Variable codes in these ranges refer to the running character. Before a command runs, the self
// and info codes are rewritten with the character's id, and common self codes are refused.
constexpr int32_t kThisEventSelfStart = 1100000;
constexpr int32_t kThisEventSelfEnd = 1199999;
constexpr int32_t kThisEventInfoStart = 9190000;
constexpr int32_t kThisEventInfoEnd = 9199999;
constexpr int32_t kCommonSelfStart = 1600000;
constexpr int32_t kCommonSelfEnd = 1699999;

bool InRange(int32_t code, int32_t low, int32_t high) {
    return code >= low && code <= high;
}

// Keeps the last digit and puts the id in front of it: code 1100003 with id 12 becomes 1000123.
int32_t RebaseSelf(int32_t code, int32_t id) {
    return 1000000 + id * 10 + code % 10;
}

// Same shape for the info range: 9190004 with id 7 becomes 9100074.
int32_t RebaseInfo(int32_t code, int32_t id) {
    return 9100000 + id * 10 + code % 10;
}

void RouteErrorBox(const char16_t *message) {
    // The error box shows the localized message together with the location being processed.
    const std::string location = GetProcessingLocationText();
    ShowErrorBox(true, GetLocalizedText(message), location.c_str(), "");
}

// Holds for the whole run, so the follower speed warning appears at most once.
bool FollowerSpeedWarned = false;

// The step of a route code 0-7.
constexpr int32_t kRouteStepDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};

// After a movement code, RunRoute ends its pass. Codes 53 and 54 are the targeted steps.
bool IsMovementCode(int32_t code) {
    return (code >= 0 && code <= 7) || (code >= 16 && code <= 21) || code == 53 || code == 54;
}

// A turn advances the route and ends the pass.
bool IsTurnCode(int32_t code) {
    return (code >= 8 && code <= 15) || (code >= 22 && code <= 27);
}

// A missing argument reads as 0.
int32_t Argument(const std::vector<int32_t> &arguments, size_t index) {
    return index < arguments.size() ? arguments[index] : 0;
}

int32_t Value(const std::vector<int32_t> &arguments, size_t index) {
    // The argument is taken as a variable code and read through GlobalVariables.
    return GlobalVariables.GetNumber(Argument(arguments, index));
}

int16_t Raw(const std::vector<int32_t> &arguments, size_t index) {
    // Only the low 16 bits are kept, not a variable's value: 65537 becomes 1.
    return static_cast<int16_t>(Argument(arguments, index) & 0xFFFF);
}

// A plain step for a command route's random step: no turn first.
void PlainRandomStep(Game_Character &character) {
    // The step count comes from setting 2. With 4, r picks one of the first four table entries (2,
    // 4, 6, 8). With 8, the diagonals are included too. Any other value takes no step.
    const int32_t m = GameInfo.settings.size() > 2 ? GameInfo.settings[2] : 0;
    if (m != 8 && m != 4) {
        return;
    }
    const uint32_t r = Services().NextRandom() % static_cast<uint32_t>(m);
    character.MoveInDirection(kRouteStepDirections[r], false);
}

// Runs one command; the result of a targeted step (codes 53 and 54), true otherwise.
bool RunCommand(Game_Character &c, Game_Event *pageEvent, const MoveCommand &command,
                const std::vector<int32_t> &arguments) {
    const int32_t code = command.code;
    // For codes up to 7, a page route steps through EventStep, so the event's own step rules
    // apply; a command route uses a plain MoveInDirection.
    if (code <= 7) {
        const int32_t d = kRouteStepDirections[code];
        if (pageEvent != nullptr) {
            pageEvent->EventStep(d, true);
        } else {
            c.MoveInDirection(d, true);
        }
        return true;
    }
    switch (code) {
    case 8:
        c.TurnTo(2);
        break;
    case 9:
        c.TurnTo(4);
        break;
    case 10:
        c.TurnTo(6);
        break;
    case 11:
        c.TurnTo(8);
        break;
    case 12:
        c.TurnDownLeft();
        break;
    case 13:
        c.TurnDownRight();
        break;
    case 14:
        c.TurnUpLeft();
        break;
    case 15:
        c.TurnUpRight();
        break;
    case 16:
        // Random, toward-hero and forward moves use the event's automatic movement on a page
        // route, and a plain step on a command route.
        if (pageEvent != nullptr) {
            pageEvent->AutoMoveRandom();
        } else {
            PlainRandomStep(c);
        }
        break;
    case 17:
        if (pageEvent != nullptr) {
            pageEvent->AutoMoveTowardHero();
        } else {
            c.MoveTowardHero();
        }
        break;
    case 18:
        c.MoveAwayFromHero();
        break;
    case 19:
        if (pageEvent != nullptr) {
            pageEvent->AutoMoveForward();
        } else {
            c.MoveInDirection(c.direction, false);
        }
        break;
    case 20:
        c.MoveBackward();
        break;
    case 21:
        c.Jump(Value(arguments, 0), Value(arguments, 1));
        break;
    case 22:
        c.TurnClockwise();
        break;
    case 23:
        c.TurnCounterClockwise();
        break;
    case 24:
        c.TurnRandomSide();
        break;
    case 25:
        c.TurnRandom();
        break;
    case 26:
        c.TurnTowardHero();
        break;
    case 27:
        c.TurnAwayFromHero();
        break;
    case 28:
        GlobalVariables.SetNumber(Argument(arguments, 0), Value(arguments, 1));
        // Setting the refresh request makes the next RefreshMapIfNeeded run GameMap.Start.
        GameMap.refreshRequested = true;
        break;
    case 29:
        // Codes 29 to 31 store the raw argument's low bits, not a variable's value.
        c.moveSpeed = Raw(arguments, 0);
        break;
    case 30:
        c.moveFrequency = Raw(arguments, 0);
        break;
    case 31:
        c.animSpeed = Raw(arguments, 0);
        break;
    case 32:
    case 33:
        c.stepAnimation = code == 32;
        break;
    case 34:
    case 35:
        c.walkAnimation = code == 34;
        break;
    case 36:
    case 37:
        c.directionFixed = code == 36;
        break;
    case 38:
    case 39:
        c.passThrough = code == 38;
        break;
    case 40:
    case 41:
        c.alwaysOnTop = code == 40;
        break;
    case 44:
        c.SetGraphicName(SystemDatabase.GetText(8, Value(arguments, 0), 0));
        break;
    case 45:
        // Opacity is clamped to 0..255, so 300 is stored as 255.
        c.opacity = static_cast<int16_t>(std::clamp(Value(arguments, 0), 0, 255));
        break;
    case 46:
        MapSound().Play(2, Value(arguments, 0), 0, 0, -1);
        break;
    case 47:
        // While waitFrames is positive, RunRoute returns at the top of its loop without running
        // anything.
        c.waitFrames = Value(arguments, 0);
        break;
    case 48:
    case 49:
        c.stepSize = code == 48 ? 1 : 2;
        break;
    case 50:
    case 51:
    case 52:
    case 56:
    case 57: {
        // Codes 50, 51 and 52 give patterns 0 to 2, and codes 56 and 57 give 3 and 4. The shown
        // pattern changes at once only when the data version is above 305.
        const int16_t pattern = static_cast<int16_t>(code <= 52 ? code - 50 : code - 53);
        c.standingPattern = pattern;
        if (GameInfo.Number(kNumberDataVersion) > 305) {
            c.pattern = pattern;
        }
        break;
    }
    case 53:
        // Returns whether the target was reached; RunRoute advances past a step that did not reach
        // it.
        return c.MoveTowardTarget(true, Value(arguments, 0), 0);
    case 54:
        return c.MoveTowardTarget(false, Value(arguments, 0), Value(arguments, 1));
    case 55: {
        const int32_t target = Argument(arguments, 0);
        // The sum is taken in 64 bits and clamped, so INT32_MAX plus 1 stays INT32_MAX.
        const int64_t sum = int64_t{GlobalVariables.GetNumber(target)} + Value(arguments, 1);
        GlobalVariables.SetNumber(target, static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)));
        GameMap.refreshRequested = true;
        break;
    }
    case 58:
        c.heightOffset = Value(arguments, 0);
        break;
    default:
        break;
    }
    return true;
}

// One call of either executor; `pageEvent` is set for a map event's page route.
void RunRoute(Game_Character &c, Game_Event *pageEvent) {
    // A forced route is one without a page event. Only a forced route with the instant flag set
    // skips the wait for a running jump or step.
    const bool forced = pageEvent == nullptr;
    const bool instant = forced && GlobalSystemState.instantRoute != 0;
    if (!instant && (c.jumpFramesLeft >= 1 || c.IsMoving())) {
        return;
    }
    // An index equal to the command count is allowed, so the end-of-route handling below can run.
    // A larger or negative index does nothing.
    if (c.routeIndex < 0 || static_cast<size_t>(c.routeIndex) > c.route.commands.size()) {
        return;
    }
    // Bounds every pass: at most one lap of setting commands.
    for (size_t guard = 0; guard <= c.route.commands.size(); ++guard) {
        if (c.waitFrames > 0) {
            return;
        }
        if (static_cast<size_t>(c.routeIndex) >= c.route.commands.size()) {
            // A repeating route wraps to 0 and waits for the next call. Otherwise, a running
            // forced route gives way to the saved route and index, and its saved copy is emptied.
            // The idle counter resets in both of these non-repeating cases.
            if (c.route.routeFlags & kRouteRepeat) {
                c.routeIndex = 0;
            } else {
                if (c.routeRunning) {
                    c.routeRunning = false;
                    c.route = c.savedRoute;
                    c.routeIndex = c.savedRouteIndex;
                    c.savedRoute.commands.clear();
                }
                c.idleCounter = 0;
            }
            return;
        }
        // The command and its arguments are copied, so the rewriting below never changes the
        // stored route.
        const MoveCommand command = c.route.commands[static_cast<size_t>(c.routeIndex)];
        std::vector<int32_t> arguments = command.arguments;
        for (size_t i = 0; i < arguments.size(); ++i) {
            int32_t &a = arguments[i];
            if (InRange(a, kThisEventSelfStart, kThisEventSelfEnd)) {
                // On a forced route the hero and followers have no self variables, so their self
                // codes become 0. Every other character is rebased by its id.
                a = forced && (c.isHero || c.isFollower) ? 0 : RebaseSelf(a, c.id);
            } else if (InRange(a, kCommonSelfStart, kCommonSelfEnd)) {
                if (!forced) {
                    // Common self codes always become 0, but only page routes report them here;
                    // SetupMoveRoute reports them for command routes.
                    RouteErrorBox(u"[動作指定]ではコモンセルフ変数を利用できません。");
                }
                a = 0;
            } else if (forced && InRange(a, kThisEventInfoStart, kThisEventInfoEnd) &&
                       !((command.code == 28 || command.code == 55) && i == 1)) {
                a = RebaseInfo(a, c.id);
            }
        }
        const bool reached = RunCommand(c, pageEvent, command, arguments);
        // At most one movement runs per call. A blocked step (no move or jump started) keeps the
        // same index unless the skip-blocked flag is set.
        if (IsMovementCode(command.code)) {
            if ((command.code == 53 || command.code == 54) && !reached) {
                ++c.routeIndex;
                return;
            }
            if (!(c.route.routeFlags & kRouteSkipBlocked) && !c.IsMoving() && c.jumpFramesLeft <= 0) {
                return; // blocked: the same step is tried again next time
            }
            ++c.routeIndex;
            return;
        }
        // Setting commands advance and loop on, so several can run within one call, up to the
        // guard.
        ++c.routeIndex;
        if (IsTurnCode(command.code)) {
            return;
        }
    }
}

} // namespace

// Only checks and reports; the route is not changed. Each offending argument raises its own box.
void SetupMoveRoute(Game_Character &c) {
    for (const MoveCommand &command : c.route.commands) {
        for (int32_t argument : command.arguments) {
            const bool self = InRange(argument, kThisEventSelfStart, kThisEventSelfEnd);
            const int32_t code = self ? RebaseSelf(argument, c.id) : argument;
            if (self && (c.isHero || c.isFollower)) {
                RouteErrorBox(u"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
            }
            if (InRange(code, kCommonSelfStart, kCommonSelfEnd)) {
                RouteErrorBox(u"[動作指定]ではコモンセルフ変数を利用できません。");
            }
        }
        // The speed warning needs a follower, code 29, test play and shown followers, and it fires
        // only once.
        if (c.isFollower && command.code == 29 && TestPlay != 0 && GlobalSystemState.followersShown != 0 &&
            !FollowerSpeedWarned) {
            FollowerSpeedWarned = true;
            RouteErrorBox(u"[動作指定]ﾃｽﾄ専用ｴﾗｰ(初回のみ): "
                          u"隊列ON時に仲間に対して「移動速度の設定」はできません(主人公の速度が使われます)。");
        }
    }
}

void UpdatePageMoveRoute(Game_Event &event) {
    // The event is both the character and the page event, which selects the page-route behaviour.
    RunRoute(event, &event);
}

void UpdateForcedMoveRoute(Game_Character &character) {
    // No page event, so RunRoute treats this as a forced route.
    RunRoute(character, nullptr);
}
