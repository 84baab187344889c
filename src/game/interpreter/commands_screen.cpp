// Whole-screen commands: tone and flash, transition setting, preparation and
// start, and the map view's shake and scroll.
#include <algorithm>

#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/map/game_character.h"
#include "game/map/game_map.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/shell/screen_services.h"

namespace {

// Missing operands read as 0.
int32_t Argument(const EventCommand &command, size_t k) {
    return k < command.arguments.size() ? command.arguments[k] : 0;
}

bool MessageOrChoiceOpen() {
    return GameRuntime.messageWindowOpen || GameRuntime.choiceWindowOpen;
}

bool TransitionRunning() {
    return GameRuntime.transitionActive || GameRuntime.screenHeld;
}

// Takes the current draw target as the start picture of the next transition.
void CaptureTransitionStart() {
    GameRuntime.drawingSuspended = true;
    Screen().CaptureDrawScreenToGraph(ScreenWidth, ScreenHeight, GameRuntime.heldScreen);
}

// A colour percentage (100 unchanged) as a tone value, rounded toward zero.
int32_t TonePercentToValue(int32_t percent) {
    // Integer division truncates toward zero: 0% gives -255, 99% gives -2, 150% gives 127 and 200%
    // gives 255.
    return (percent - 100) * 255 / 100;
}

} // namespace

bool CmdScreenTone(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t packed = Argument(command, 1);
    // The short form packs red in bits 0-7, green in 8-15 and blue in 16-23; bit 24 selects flash.
    // The long form replaces only the three colours.
    int32_t red = packed & 0xFF;
    int32_t green = (packed >> 8) & 0xFF;
    int32_t blue = (packed >> 16) & 0xFF;
    if (command.arguments.size() >= 4) {
        red = interpreter.GetOperandNumber(Argument(command, 3));
        green = interpreter.GetOperandNumber(Argument(command, 4));
        blue = interpreter.GetOperandNumber(Argument(command, 5));
    }
    // A negative frame count would leave a zero total behind: it counts as 0.
    const int32_t frames = std::max(0, interpreter.GetOperandNumber(Argument(command, 2)));
    SystemState &state = GlobalSystemState;
    if ((packed & (1 << 24)) == 0) {
        state.StartToneChange(TonePercentToValue(red), TonePercentToValue(green), TonePercentToValue(blue), frames);
        return true;
    }
    const int32_t percents[3] = {red, green, blue};
    for (size_t i = 0; i < 3; ++i) {
        // Stored as the tone value clamped to -255..255 plus 255, so 0..510: 0% stores 0 and 100%
        // stores 255.
        state.flashColour[i] = static_cast<int16_t>(std::clamp(TonePercentToValue(percents[i]), -255, 255) + 255);
    }
    // One more than the frame count, capped so it fits int16: 0 frames give 1, and 40,000 give
    // 32,767.
    const auto total = static_cast<int16_t>(std::min(frames, 32766) + 1);
    state.flashRemaining = total;
    state.flashTotal = total;
    return true;
}

bool CmdTransitionSetting(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t graphic = Argument(command, 1);
    const int32_t raw = Argument(command, 2);
    // In the short form the word also carries the flag in bit 16: the duration is its low half.
    const int32_t duration =
        command.arguments.size() < 4 ? raw & 0xFFFF : interpreter.GetOperandNumber(Argument(command, 3));
    const auto flag = static_cast<uint8_t>((raw >> 16) & 1);
    GlobalSystemState.transitionGraphic = graphic;
    GlobalSystemState.transitionDuration = duration;
    GlobalSystemState.transitionFlag = flag;
    // Kept in the system state as well as passed to the runtime.
    GameRuntime.SetTransitionGraphic(graphic, duration, flag);
    return true;
}

bool PrepareScreenTransition() {
    // Refused with false while a message or choice window is open or a transition or held screen
    // is active; nothing is captured then.
    if (MessageOrChoiceOpen() || TransitionRunning()) {
        return false;
    }
    CaptureTransitionStart();
    return true;
}

bool CmdTransitionPrepare(EventInterpreter &, const EventCommand &) {
    return PrepareScreenTransition();
}

bool StartScreenTransition() {
    // When no start picture was captured by a preceding prepare, one is captured here.
    if (!GameRuntime.drawingSuspended) {
        PrepareScreenTransition();
    }
    if (TransitionRunning()) {
        return false;
    }
    Game_Runtime &runtime = GameRuntime;
    runtime.drawingSuspended = false;
    runtime.transitionActive = true;
    // Length and both counters start from transitionParameter, and the kind from transitionOption.
    runtime.transitionLength = runtime.transitionParameter;
    runtime.transitionCountdown = runtime.transitionParameter;
    runtime.transitionCounter = runtime.transitionParameter;
    runtime.transitionKind = runtime.transitionOption;
    // The old graphic is deleted only when it differs from the loaded one and is above 0, so the
    // graphic that becomes active is never deleted here.
    if (runtime.activeTransitionGraphic != runtime.loadedTransitionGraphic && runtime.activeTransitionGraphic > 0) {
        Screen().DeleteGraph(runtime.activeTransitionGraphic);
    }
    runtime.activeTransitionGraphic = runtime.loadedTransitionGraphic;
    return true;
}

bool CmdTransitionExecute(EventInterpreter &, const EventCommand &) {
    return StartScreenTransition();
}

bool CmdShakeScreen(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t settings = Argument(command, 1);
    // Bits 0-3 and 4-7 go to StartShake with the frame count from operand 2. Axis 2 stops shaking
    // on both axes, and axes 3-15 do nothing.
    const int32_t axis = (settings >> 8) & 15;
    if (axis == 0 || axis == 1) {
        GameMap.StartShake(settings & 15, (settings >> 4) & 15, axis,
                           interpreter.GetOperandNumber(Argument(command, 2)));
    } else if (axis == 2) {
        GameMap.shakeFramesX = 0;
        GameMap.shakeFramesY = 0;
    }
    return true;
}

bool CmdScrollScreen(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t settings = Argument(command, 1);
    const int32_t kind = settings & 15;
    const int32_t speed = (settings >> 4) & 15;
    const bool wait = (settings & (1 << 8)) != 0;
    if (kind == 0) {
        // With bit 9 set the unit is 4; otherwise it is TileSize*4. With a TileSize of 16, dx 3
        // scrolls by 192.
        const int32_t unit = (settings & (1 << 9)) != 0 ? 4 : TileSize * 4;
        const int32_t dx = interpreter.GetOperandNumber(Argument(command, 2));
        const int32_t dy = interpreter.GetOperandNumber(Argument(command, 3));
        GameMap.StartScroll(dx * unit, dy * unit, speed);
        interpreter.waitMapScroll = wait;
    } else if (kind == 1) {
        const int32_t hx = HeroCharacter != nullptr ? HeroCharacter->x : 0;
        const int32_t hy = HeroCharacter != nullptr ? HeroCharacter->y : 0;
        const int32_t gameWidth = GameScreenWidth();
        const int32_t gameHeight = GameScreenHeight();
        const auto &offset = GlobalSystemState.cameraOffset;
        // The target is computed from the hero's tile, the game screen size and the camera offset,
        // in the same units as the limits below. With TileSize 16, hx 10, a width of 320 and
        // offset 0, tx = (176 - 320)*2 = -288, which clamps to 0 on a non-looping map.
        int32_t tx = ((hx + 1) * TileSize - gameWidth - 2 * offset[0]) * 2;
        int32_t ty = ((hy + 1) * TileSize - gameHeight - 2 * offset[1]) * 2;
        if (!GameMap.loopX) {
            // The upper limit is (width - 20) tiles in scroll units, floored at 0 for maps
            // narrower than 20 tiles. A looping axis isn't clamped.
            tx = std::clamp(tx, 0, std::max(0, (GameMap.GetWidth() - 20) * TileSize * 4));
        }
        if (!GameMap.loopY) {
            ty = std::clamp(ty, 0, std::max(0, (GameMap.GetHeight() - 15) * TileSize * 4));
        }
        // StartScroll gets the distance from the current scroll position, not the target itself.
        GameMap.StartScroll(tx - GameMap.scrollX, ty - GameMap.scrollY, speed);
        interpreter.waitMapScroll = wait;
    } else if (kind == 2) {
        // Kinds 2 and 3 set and clear the camera lock; kinds 4-15 do nothing.
        GlobalSystemState.cameraLocked = 1;
    } else if (kind == 3) {
        GlobalSystemState.cameraLocked = 0;
    }
    return true;
}
