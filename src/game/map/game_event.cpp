// Map events: page choice, per-frame update, triggers, the erase fade, the
// parallel interpreter and the automatic moves.
#include "game/map/game_event.h"

#include <algorithm>
#include <cstdlib>

#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"

// While set, ApplyPage leaves the graphic, the animation flags, opacity, blend mode and the
// movement settings as the character already has them, and applies only the facing, route, flag
// and option parts of the page.
bool MapUpdateAfterLoad = false;

namespace {

// Refresh switches rules at 323 and ApplyPage at 316 on this number.
int32_t DataVersion() {
    return GameInfo.Number(kNumberDataVersion);
}

// Zero when the settings hold fewer than three entries; the automatic steps act only for 4 or 8,
// so any other value makes them do nothing.
int32_t MovementSetting() {
    return GameInfo.settings.size() > 2 ? GameInfo.settings[2] : 0;
}

// 2 only when the ninth setting exists and equals 1; 1 in every other case, including short
// settings.
int32_t SettingStepSize() {
    return GameInfo.settings.size() > 8 && GameInfo.settings[8] == 1 ? 2 : 1;
}

bool MainInterpreterRunning() {
    return Services().MainInterpreterRunning();
}

// The first four entries are the straight directions and the last four the diagonals, so a random
// index modulo 4 picks only straight steps and modulo 8 picks any of the eight.
constexpr int32_t kRandomStepDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};

} // namespace

Game_Event::Game_Event(int32_t number, const MapEventDef &eventDefinition)
    : mapNumber(number), definition(eventDefinition) {
    id = definition.id;
    erased = false;
    startRequested = false;
    passThrough = true;
    SetPosition(definition.x, definition.y, false);
    // This page choice only supplies the half-tile flags; Refresh below chooses again and applies
    // the page. When no page qualifies, page 0's flags are used, and an event with no pages skips
    // them.
    int32_t start = ChoosePage();
    if (start < 0) {
        start = 0;
    }
    if (static_cast<size_t>(start) < definition.pages.size()) {
        const uint8_t flags = definition.pages[static_cast<size_t>(start)].moveRoute.characterFlags;
        if (flags & kCharacterHalfTileUp) {
            // The half-tile row above row 2 * definition.y: for definition.y = 3 it is 5, and
            // drawY is set to match so the event does not glide there.
            y = 2 * definition.y - 1;
            drawY = y * TileSize * 2;
        }
        if (flags & kCharacterHalfTileLeft) {
            x = 2 * definition.x - 1;
            drawX = x * TileSize * 2;
        }
    }
    Refresh(false);
}

Game_Event::~Game_Event() = default;

// During Run, interpreters move to retired_ so the running one outlives this call until Update
// clears retired_ after Run returns; otherwise clear() destroys them here. One reading this
// event's list takes over its buffer, so Refresh can then clear or reassign commands without
// freeing what it reads.
void Game_Event::RetireInterpreters() {
    if (interpreterRunning_) {
        for (auto &interpreter : interpreters) {
            // The running pass keeps reading its list: hand it the buffer
            // (a move keeps the elements where they are).
            if (interpreter->commands == &commands) {
                interpreter->ownCommands = std::move(commands);
                interpreter->commands = &interpreter->ownCommands;
                commands.clear();
            }
            retired_.push_back(std::move(interpreter));
        }
    }
    interpreters.clear();
}

// Pages are tried from last to first, so the highest-numbered page whose conditions pass wins; -1
// when erased or when none passes.
int32_t Game_Event::ChoosePage() const {
    if (erased) {
        return -1;
    }
    const VariableNumberReader reader = NumberReaderOf(GlobalVariables);
    for (int32_t i = static_cast<int32_t>(definition.pages.size()) - 1; i >= 0; --i) {
        if (CheckPageConditions(definition.pages[static_cast<size_t>(i)].conditions, id, reader)) {
            return i;
        }
    }
    return -1;
}

void Game_Event::Refresh(bool keepPage) {
    const int32_t previousActive = activePage;
    int32_t b = ChoosePage();
    // An erased event's fade is over: it loses its page at once.
    const bool fading = eraseFramesLeft >= 0 && !erased;
    // While a fade runs on newer data, the page stays as chosen and only a pending apply goes on;
    // otherwise nothing happens when the chosen page is already both active and applied.
    if (DataVersion() < 323 || !fading) {
        if (b == activePage && b == appliedPage) {
            return;
        }
    } else {
        if (activePage == appliedPage) {
            return;
        }
        b = activePage;
    }
    bool changed = false;
    if (!keepPage && b != activePage) {
        // No page qualifies: graphic, trigger, movement, interpreters and commands are all
        // dropped.
        if (b == -1) {
            activePage = -1;
            startRequested = false;
            appliedPage = -1;
            tileGraphic = -1;
            graphicName.clear();
            overlayNames.clear();
            overlaysChanged = 1;
            GameRuntime.spriteRefresh = true;
            moveType = 0;
            triggerKind = 0;
            RetireInterpreters();
            commands.clear();
            return;
        }
        page = definition.pages[static_cast<size_t>(b)];
        startRequested = false;
        activePage = b;
        changed = true;
    }
    if (b != appliedPage) {
        appliedPage = b;
        if (b < 0) {
            tileGraphic = -1;
            graphicName.clear();
            overlayNames.clear();
            moveType = 0;
        } else {
            // hadPage lets the page's keep option act only when the event already had an active
            // page.
            ApplyPage(b, previousActive != -1);
        }
    }
    if (changed) {
        triggerKind = page.conditions.trigger;
        // Interpreters are retired before commands is replaced, so a running one keeps the old
        // list instead of having it overwritten.
        RetireInterpreters();
        commands = page.commands;
        // A parallel interpreter is only created here; Update starts it on the event's commands on
        // its first frame.
        if (triggerKind == 2) {
            auto interpreter = std::make_unique<EventInterpreter>();
            interpreter->Reset(false);
            interpreter->isParallel = 1;
            interpreters.push_back(std::move(interpreter));
        } else if (triggerKind == 4 && !MainInterpreterRunning()) {
            UpdateTriggers();
        } else if (triggerKind == 1) {
            RequestStart();
        }
    }
}

void Game_Event::ApplyPage(int32_t index, bool hadPage) {
    const EventPage &source = definition.pages[static_cast<size_t>(index)];
    const MoveRoute &pageRoute = source.moveRoute;
    const uint8_t flags = pageRoute.characterFlags;
    tileGraphic = source.tileGraphic;
    if (!MapUpdateAfterLoad) {
        SetGraphicName(source.graphicName);
        walkAnimation = (flags & kCharacterWalkAnimation) != 0;
        stepAnimation = (flags & kCharacterStepAnimation) != 0;
        opacity = source.opacity;
        blendMode = source.blendMode;
        moveType = pageRoute.moveType;
        moveSpeed = pageRoute.moveSpeed;
        moveFrequency = pageRoute.moveFrequency;
        animSpeed = pageRoute.animationSpeed;
    }
    // Options shorter than four entries, or a first page, never keep the facing.
    const bool keep = source.options.size() >= 4 && hadPage && source.options[3] != 0;
    // On newer data the pattern is reset unless kept and standingPattern always follows it; on
    // older data a kept page changes nothing, and otherwise only values that differ from the page
    // are rewritten.
    if (DataVersion() > 316) {
        if (keep || direction == source.direction) {
            pageDirection = direction;
            if (!keep) {
                pattern = source.pattern;
            }
        } else {
            direction = pageDirection = source.direction;
            savedFacing = 0;
            pattern = source.pattern;
        }
        standingPattern = pattern;
    } else if (!keep) {
        if (pageDirection != source.direction) {
            direction = pageDirection = source.direction;
            savedFacing = 0;
        }
        if (standingPattern != source.pattern) {
            pattern = standingPattern = source.pattern;
        }
    }
    // While a commanded route runs, the page route is stored to resume from its start later;
    // otherwise it is installed now, with CurrentLocation pointing at this event during setup and
    // restored afterwards.
    if (routeRunning) {
        savedRoute = pageRoute;
        savedRouteIndex = 0;
    } else {
        route = pageRoute;
        routeIndex = 0;
        routeRunning = false;
        const ProcessingLocation saved = CurrentLocation;
        CurrentLocation = ProcessingLocation{id, -1, 0};
        SetupMoveRoute(*this);
        CurrentLocation = saved;
    }
    eraseFramesLeft = eraseFrames = -1;
    tall = (flags & kCharacterTall) != 0;
    directionFixed = (flags & kCharacterDirectionFixed) != 0;
    passThrough = (flags & kCharacterPassThrough) != 0;
    alwaysOnTop = (flags & kCharacterOnTop) != 0;
    rangeBytes = source.options;
    stepSize = SettingStepSize();
}

// Without commands, or while an erase fade is set, no start is requested.
void Game_Event::RequestStart() {
    if (!commands.empty() && eraseFrames == -1) {
        startRequested = true;
    }
}

// A shown graphic (tile or name) blocks unless pass-through; otherwise the map's passability at
// the event's cell decides.
bool Game_Event::IsWalkableEvent() const {
    if ((tileGraphic != -1 || !graphicName.empty()) && !passThrough) {
        return false;
    }
    return GameMap.IsPassable(x, y, 0, 0, SettingStepSize(), false);
}

// Both reaches are zero without an active page or when the options hold fewer than three entries.
void Game_Event::TriggerReach(int32_t *sides, int32_t *rows) const {
    *sides = *rows = 0;
    if (activePage >= 0 && page.options.size() >= 3) {
        *sides = page.options[1];
        *rows = page.options[2];
    }
}

void Game_Event::UpdateTriggers() {
    const Game_Character *hero = HeroCharacter;
    if (triggerKind == 4 && hero != nullptr && !MainInterpreterRunning()) {
        int32_t r1 = 0;
        int32_t r2 = 0;
        TriggerReach(&r1, &r2);
        const int32_t ht = hero->tall ? 1 : 0;
        // With zero reach and a short hero this needs hero->y == y and hero->x within x - 1 to x +
        // 1; a tall hero may also stand one row above, or one below when the event is short. The
        // event must be walkable and not jumping.
        if (hero->y >= y - r2 - ht && y + r2 >= hero->y - (tall ? 0 : ht) && hero->x >= x - r1 - 1 &&
            hero->x <= x + r1 + 1 && jumpFramesLeft <= 0 && IsWalkableEvent()) {
            RequestStart();
        }
    }
    if (triggerKind == 1 && !commands.empty() && eraseFrames == -1) {
        startRequested = true;
    }
}

// The same reach box, symmetric in rows, around a given cell, but only for events that are not
// walkable, so a blocked bump rather than an overlap starts them.
void Game_Event::CheckTouchFrom(int32_t cellX, int32_t cellY) {
    const Game_Character *hero = HeroCharacter;
    if (hero == nullptr || MainInterpreterRunning() || triggerKind != 4) {
        return;
    }
    int32_t r1 = 0;
    int32_t r2 = 0;
    TriggerReach(&r1, &r2);
    const int32_t ht = hero->tall ? 1 : 0;
    if (hero->y >= cellY - r2 - ht && hero->y <= cellY + r2 + ht && hero->x >= cellX - r1 - 1 &&
        hero->x <= cellX + r1 + 1 && jumpFramesLeft <= 0 && !IsWalkableEvent()) {
        RequestStart();
    }
}

bool Game_Event::EventStep(int32_t d, bool turnFirst) {
    const bool enlarged = page.options.size() >= 3 && (page.options[1] != 0 || page.options[2] != 0);
    // The touch check uses the target cell before the step, and always for events with an enlarged
    // reach; the step is then tried either way and its result returned.
    if (!CanMove(x, y, d) || enlarged) {
        CheckTouchFrom(x + StepOffsetX(d, stepSize), y + StepOffsetY(d, stepSize));
    }
    return MoveInDirection(d, turnFirst);
}

void Game_Event::AutoMoveRandom() {
    const int32_t m = MovementSetting();
    if (m != 8 && m != 4) {
        return;
    }
    // Setting 4 draws only indexes 0 to 3, the straight steps; setting 8 draws all eight.
    EventStep(kRandomStepDirections[Services().NextRandom() % static_cast<uint32_t>(m)], false);
}

void Game_Event::AutoMoveTowardHero() {
    const Game_Character *hero = HeroCharacter;
    if (hero == nullptr) {
        return;
    }
    // Differences are event minus hero, shortened across a looping edge: event x = 10, hero x = 14
    // gives dx = -4, so horizontal is 6.
    const int32_t dx = LoopDistance(x - hero->x, GameMap.GetWidth() * 2, GameMap.loopX);
    const int32_t dy = LoopDistance(y - hero->y, GameMap.GetHeight() * 2, GameMap.loopY);
    if (dx == 0 && dy == 0) {
        return;
    }
    const int32_t horizontal = dx < 1 ? 6 : 4;
    const int32_t vertical = dy < 1 ? 2 : 8;
    const int32_t m = MovementSetting();
    if (m == 8) {
        slideThisStep = true;
        if (dx != 0 && dy != 0) {
            // Numpad diagonals: 1 down-left, 3 down-right, 7 up-left, 9 up-right.
            const int32_t diagonal = vertical == 2 ? (horizontal == 4 ? 1 : 3) : (horizontal == 4 ? 7 : 9);
            EventStep(diagonal, true);
        } else {
            EventStep(dx != 0 ? horizontal : vertical, true);
        }
    } else if (m == 4) {
        int32_t a = std::abs(dx);
        int32_t b = std::abs(dy);
        // A tie is broken at random by adding one to either side, choosing which axis goes first.
        if (a == b) {
            if (Services().NextRandom() & 1) {
                ++b;
            } else {
                ++a;
            }
        }
        const int32_t first = a > b ? horizontal : vertical;
        const int32_t second = a > b ? vertical : horizontal;
        const int32_t secondDifference = a > b ? dy : dx;
        EventStep(first, true);
        // The second axis is tried only when the first step left the event standing and that axis
        // still has a difference; with dx = -4 and dy = 0 only the step 6 is taken.
        if (!IsMoving() && secondDifference != 0) {
            EventStep(second, true);
        }
    }
}

void Game_Event::AutoMoveForward() {
    if (direction >= 1 && direction <= 9 && direction != 5) {
        EventStep(direction, false);
    }
}

void Game_Event::AutoMoveRandomly() {
    // Four in six draws step at random, one steps forward and one resets idleCounter, which delays
    // the next automatic move.
    const uint32_t r = Services().NextRandom() % 6;
    if (r <= 3) {
        AutoMoveRandom();
    } else if (r == 4) {
        AutoMoveForward();
    } else {
        idleCounter = 0;
    }
}

void Game_Event::AutoMoveApproach() {
    const Game_Character *hero = HeroCharacter;
    if (hero == nullptr) {
        return;
    }
    // Keeps d on a tie, since only a strictly shorter candidate replaces it.
    const auto nearest = [](int32_t d, int32_t length, bool loops) {
        if (!loops) {
            return d;
        }
        int32_t best = d;
        for (int32_t candidate : {d - length, d + length}) {
            if (std::abs(candidate) < std::abs(best)) {
                best = candidate;
            }
        }
        return best;
    };
    const int32_t dx = nearest(x - hero->x, GameMap.GetWidth() * 2, GameMap.loopX);
    const int32_t dy = nearest(y - hero->y, GameMap.GetHeight() * 2, GameMap.loopY);
    const uint32_t r = Services().NextRandom() % 6;
    // Within a half-tile Manhattan distance under 20 (dx = -12, dy = 5 gives 17), four in six
    // draws approach, one steps at random and one forward; farther away every move is random.
    if (std::abs(dx) + std::abs(dy) < 20) {
        if (r <= 3) {
            AutoMoveTowardHero();
        } else if (r == 4) {
            AutoMoveRandom();
        } else {
            AutoMoveForward();
        }
    } else {
        AutoMoveRandom();
    }
}

void Game_Event::Update() {
    const int32_t n = std::max(FrameFactor, 1);
    // The fade counts down by the frame factor; once it has run out the event is marked erased,
    // which makes Refresh drop its page because ChoosePage then returns -1.
    if (eraseFrames != -1 && !erased) {
        if (eraseFramesLeft < 1) {
            graphicName.clear();
            overlayNames.clear();
            GameRuntime.spriteRefresh = true;
            erased = true;
            Refresh(false);
        }
        eraseFramesLeft -= n;
        const int32_t divisor = eraseFrames == 0 ? 1 : eraseFrames;
        // The fade ends at transparent, never below.
        opacity =
            static_cast<int16_t>(std::clamp<int64_t>(int64_t{eraseFramesLeft} * eraseStartOpacity / divisor, 0, 255));
    }
    UpdateMovement();
    const bool mayMove = GlobalSystemState.movingDuringEvents != 0 || !MainInterpreterRunning();
    // With moveFrequency 6 the threshold is 6 * 6 * 20 = 720, so an automatic move waits until
    // idleCounter passes 720.
    if (mayMove && int64_t{moveFrequency} * moveFrequency * 20 < idleCounter) {
        if (moveType == 1) {
            UpdatePageMoveRoute(*this);
        } else if (moveType == 2) {
            AutoMoveRandomly();
        } else if (moveType == 3) {
            AutoMoveApproach();
        }
    }
    // Only a frame whose pixel move had both components checks a touch, at the neighbouring cell
    // in that direction; a negative move with a positive remainder stays on the current cell.
    if (pixelSumX != 0 && pixelSumY != 0) {
        const int32_t cellX = pixelSumX > 0 ? x + 1 : x - 1 + (remX > 0 ? 1 : 0);
        const int32_t cellY = pixelSumY > 0 ? y + 1 : y - 1 + (remY > 0 ? 1 : 0);
        CheckTouchFrom(cellX, cellY);
    }
    const int32_t spanX = GameMap.GetWidth() * 2;
    const int32_t spanY = GameMap.GetHeight() * 2;
    const int32_t tile2 = TileSize * 2;
    // Wrapping waits until the drawn position has reached the cell, then shifts x and drawX by one
    // whole map span each (drawX by spanX * TileSize * 2), so the glide continues unbroken; width
    // 20 moves x = 40 to 0.
    if (GameMap.loopX && spanX > 0 && ((x < 0 && drawX >= x * tile2) || (x >= spanX && drawX <= x * tile2))) {
        while (x >= spanX) {
            x -= spanX;
            drawX -= GameMap.GetWidth() * TileSize * 4;
        }
        while (x < 0) {
            x += spanX;
            drawX += GameMap.GetWidth() * TileSize * 4;
        }
    }
    if (GameMap.loopY && spanY > 0 && ((y < 0 && drawY >= y * tile2) || (y >= spanY && drawY <= y * tile2))) {
        while (y >= spanY) {
            y -= spanY;
            drawY -= GameMap.GetHeight() * TileSize * 4;
        }
        while (y < 0) {
            y += spanY;
            drawY += GameMap.GetHeight() * TileSize * 4;
        }
    }
    UpdateTriggers();
    // Only the first interpreter runs, and not while an erase fade is set; interpreterRunning_
    // makes RetireInterpreters called during Run defer destruction until retired_ is cleared here.
    if (!interpreters.empty() && eraseFrames == -1) {
        EventInterpreter &interpreter = *interpreters.front();
        if (interpreter.commands == nullptr) {
            interpreter.Start(&commands, id, -1);
            interpreter.isParallel = 1;
        }
        interpreterRunning_ = true;
        interpreter.Run();
        interpreterRunning_ = false;
        retired_.clear();
    }
    // The per-frame pixel counters read above are zeroed last so the next frame's moves start from
    // nothing.
    pixelMovedThisFrame = crossedCellThisFrame = 0;
    pixelSumX = pixelSumY = pixelDoneX = pixelDoneY = 0;
}

// Null for any object that is not a MapEvent.
Game_Event *AsGameEvent(MapEventObject *object) {
    auto *event = dynamic_cast<MapEvent *>(object);
    return event != nullptr ? &event->event : nullptr;
}

// A null definition builds the event from a default MapEventDef.
std::unique_ptr<MapEventObject> MakeGameEvent(int32_t mapNumber, const MapEventDef *definition) {
    return std::make_unique<MapEvent>(mapNumber, definition != nullptr ? *definition : MapEventDef{});
}
