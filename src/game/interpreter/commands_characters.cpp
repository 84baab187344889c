// Character commands: moving a character or transferring the hero, move
// routes and the wait for them, and movement during events.
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/map/character_variables.h"
#include "game/map/game_character.h"
#include "game/map/game_event.h"
#include "game/map/game_map.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/shell/screen_services.h"

namespace {

// Runs the character event commands. A move either requests a hero transfer or places a map
// character directly. A transfer request is stored in the shared runtime state and the interpreter
// then waits a frame. Either kind of move can then start a screen transition that captures the
// current frame. A move route command gives the first route of the command to the character, with
// its operands resolved for newer data versions, and can make the interpreter wait on that
// character. The remaining commands only set interpreter or global flags.
constexpr int32_t kStoredLocation = -10001;
// System database type from which RequestHeroTransfer reads a stored location. Items 0, 1 and 2 of
// the chosen datum give its map, X and Y.
constexpr int32_t kLocationType = 7;
// For data versions from this number on, a route's operands are resolved when the command runs.
// Older data start the route exactly as stored.
constexpr int32_t kResolvedRoutesVersion = 230;

// A missing argument reads as 0, so a short command acts as if its trailing fields were zero.
int32_t Argument(const EventCommand &command, size_t k) {
    return k < command.arguments.size() ? command.arguments[k] : 0;
}

// The character on the map an operand names; null when there is none.
Game_Character *CharacterByOperand(EventInterpreter &interpreter, int32_t code) {
    int32_t id = 0;
    // GetCharacterByOperand also reports an id, and MapCharacterOf needs that id together with the
    // variable character to find the map character.
    VariableCharacter *character = interpreter.GetCharacterByOperand(code, &id);
    return MapCharacterOf(character, id);
}

// Holds the current screen and runs the prepared transition over the next
// frames. Drawing goes on: the next drawn frame starts the transition, and a
// suspended frame would never draw it.
void StartMoveTransition(int32_t kind) {
    Game_Runtime &runtime = GameRuntime;
    // An open message or choice window, an already held screen or a running transition turns the
    // call into a no-op. A transition therefore never starts on top of another one.
    if (runtime.messageWindowOpen || runtime.choiceWindowOpen || runtime.screenHeld || runtime.transitionActive) {
        return;
    }
    Screen().CaptureDrawScreenToGraph(ScreenWidth, ScreenHeight, runtime.heldScreen);
    runtime.screenHeld = true;
    runtime.transitionActive = true;
    runtime.transitionCounter = -1;
    runtime.transitionLength = runtime.transitionParameter;
    // Kind 2 is always a fade; kind 1 runs as the transition setting chose it.
    runtime.transitionKind = kind == 2 ? 2 : runtime.transitionOption;
    runtime.activeTransitionGraphic = runtime.loadedTransitionGraphic;
}

// Requests the hero's transfer; false while an earlier one is still pending.
bool RequestHeroTransfer(EventInterpreter &interpreter, const EventCommand &command, int32_t code, bool fromVariable) {
    Game_Runtime &runtime = GameRuntime;
    // A held screen blocks a new request just as a pending transfer does. CmdMoveCharacter then
    // returns false as well.
    if (runtime.transferPending || runtime.screenHeld) {
        return false;
    }
    // Bit 0 of argument 5 selects half-tile coordinates, which are used as given. Whole-tile
    // coordinates are doubled, so X 7 becomes target 14.
    const bool halfTiles = command.arguments.size() > 5 && (command.arguments[5] & 1) != 0;
    const int32_t scale = halfTiles ? 1 : 2;
    // A stored location is always doubled, whatever the half-tile bit says. Argument 2 names the
    // datum of type kLocationType.
    if (code == kStoredLocation) {
        const int32_t data = interpreter.GetOperandNumber(Argument(command, 2));
        runtime.targetMap = interpreter.GetOperandNumber(SystemDatabase.GetNumber(kLocationType, data, 0));
        runtime.targetX = interpreter.GetOperandNumber(SystemDatabase.GetNumber(kLocationType, data, 1)) * 2;
        runtime.targetY = interpreter.GetOperandNumber(SystemDatabase.GetNumber(kLocationType, data, 2)) * 2;
    } else {
        const int32_t map = Argument(command, 4);
        // Map -1, or a hero chosen through a variable, keeps the current map number.
        runtime.targetMap = map == -1 || fromVariable ? GameMap.mapNumber : interpreter.GetOperandNumber(map);
        runtime.targetX = interpreter.GetOperandNumber(Argument(command, 2)) * scale;
        runtime.targetY = interpreter.GetOperandNumber(Argument(command, 3)) * scale;
    }
    // The hero keeps its current facing. Without a hero, the direction is 2.
    runtime.targetDirection = HeroCharacter != nullptr ? HeroCharacter->direction : 2;
    runtime.transferPending = true;
    interpreter.waitFrames = 1;
    return true;
}

} // namespace

bool CmdMoveCharacter(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t code = Argument(command, 1);
    bool hero = false;
    bool fromVariable = false;
    int32_t operand = code;
    // Codes kStoredLocation and -1 move the hero, and -2 moves the running event. Any other code
    // is read as an operand whose value picks the character, so a variable holding -2 also means
    // the hero.
    if (code == kStoredLocation || code == -1) {
        hero = true;
    } else if (code == -2) {
        operand = -1; // this event
    } else {
        const int32_t value = interpreter.GetOperandNumber(code);
        // A value of -1000 or less names no character, and the command finishes without moving
        // anything.
        if (value <= -1000) {
            return true;
        }
        hero = value == -2;
        fromVariable = true;
        operand = value;
    }
    if (hero) {
        if (!RequestHeroTransfer(interpreter, command, code, fromVariable)) {
            // A refused transfer returns false, so the command is not finished and the transition
            // below is not started.
            return false;
        }
    } else {
        Game_Character *character = CharacterByOperand(interpreter, operand);
        if (character == nullptr) {
            return true;
        }
        // A non-hero character gets the raw operand values plus the half-tile bit, and no doubling
        // is done here.
        character->SetPosition(interpreter.GetOperandNumber(Argument(command, 2)),
                               interpreter.GetOperandNumber(Argument(command, 3)),
                               command.arguments.size() > 5 && (command.arguments[5] & 1) != 0);
    }
    if (command.arguments.size() > 5) {
        // Bits 4-7 of argument 5 choose the transition: 1 as configured, 2 a fade, any other value
        // none.
        const int32_t kind = (command.arguments[5] >> 4) & 15;
        if (kind == 1 || kind == 2) {
            StartMoveTransition(kind);
        }
    }
    return true;
}

bool CmdMoveRoute(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t code = Argument(command, 1);
    Game_Character *character = CharacterByOperand(interpreter, code);
    // With no character or no route, the command finishes without effect.
    if (character == nullptr || command.moveRoutes.empty()) {
        return true;
    }
    // Map events, but not the hero, are refreshed before their route starts.
    if (!character->isHero && dynamic_cast<Game_Event *>(character) != nullptr) {
        character->Refresh(true);
    }
    const MoveRoute &route = command.moveRoutes.front();
    // Route flag 4 makes the interpreter wait on this character, which is kept as its operand code
    // rather than as a pointer.
    if ((route.routeFlags & 4) != 0) {
        interpreter.waitRouteCharacter = code;
    }
    const MoveRoute copy = GameInfo.Number(kNumberDataVersion) >= kResolvedRoutesVersion
                               ? interpreter.ResolveMoveRouteOperands(route)
                               : route;
    character->StartMoveRoute(copy);
    // With instant routes on, the forced route gets one update at once instead of waiting for the
    // next frame.
    if (GlobalSystemState.instantRoute != 0) {
        UpdateForcedMoveRoute(*character);
    }
    return true;
}

bool CmdWaitAllMoveRoutes(EventInterpreter &interpreter, const EventCommand &) {
    // Only the flag is set and the command finishes. The waiting is done by whatever reads
    // waitAllMoveRoutes.
    interpreter.waitAllMoveRoutes = true;
    return true;
}

// Clears routeRunning on the hero, on every follower and on the body of every map event. Null
// followers and events without a body are skipped.
void StopAllCommandRoutes() {
    if (HeroCharacter != nullptr) {
        HeroCharacter->routeRunning = false;
    }
    for (Game_Character *follower : FollowerCharacters) {
        if (follower != nullptr) {
            follower->routeRunning = false;
        }
    }
    for (auto &object : GameMap.events) {
        if (Game_Character *body = object->Body()) {
            body->routeRunning = false;
        }
    }
}

bool CmdMoveDuringEventsOn(EventInterpreter &, const EventCommand &) {
    GlobalSystemState.movingDuringEvents = 1;
    return true;
}

bool CmdMoveDuringEventsOff(EventInterpreter &, const EventCommand &) {
    GlobalSystemState.movingDuringEvents = 0;
    return true;
}
