// The picture-effect command's map targets: one character's effects and
// settings, the map zoom and the characters' screen-mask use.
#include "game/map/character_effects.h"

#include <algorithm>
#include <limits>

#include "game/interpreter/event_interpreter.h"
#include "game/map/character_sprite.h"
#include "game/map/character_variables.h"
#include "game/map/game_character.h"
#include "game/map/game_map.h"

namespace {

// Clamps a 64-bit result into the int32 range, so that a product such as a shake period times two
// cannot wrap when the period is near the int32 maximum.
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The interpreter resolves the command's number to a named character and fills id; MapCharacterOf
// turns the pair into a map character, and when it yields null the effect is dropped without a
// message.
void ApplyToNamedCharacter(EventInterpreter &interpreter, int32_t number, const CharacterEffect &effect) {
    int32_t id = 0;
    VariableCharacter *named = interpreter.GetCharacterByNumber(number, &id);
    if (Game_Character *character = MapCharacterOf(named, id)) {
        ApplyCharacterEffect(*character, effect);
    }
}

// Adapter with the hook's signature; the zoom itself runs inside GameMap over the given frames.
void StartMapZoom(int32_t x, int32_t y, int32_t zoom, int32_t frames) {
    GameMap.StartZoom(x, y, zoom, frames);
}

// Adapter with the hook's signature; it forwards the interpreter to the public function below,
// which only reads it.
void SetMaskFromCommand(EventInterpreter &interpreter, int32_t lo, int32_t hi, bool on) {
    SetCharacterScreenMask(interpreter, lo, hi, on);
}

} // namespace

void ApplyCharacterEffect(Game_Character &c, const CharacterEffect &e) {
    const int32_t d = e.frames;
    switch (e.effect) {
    case 0:
        // Frames and frames left both take the duration, so a new flash restarts the countdown
        // instead of adding to a running one.
        c.flashColour = e.value;
        c.flashFrames = c.flashLeft = d;
        break;
    case 1:
        c.shakeAmpX = e.value;
        c.shakeAmpY = e.second;
        c.shakeCount = e.third;
        // A period of zero or less becomes 1, and the phase starts at two periods: for d = 0 the
        // period is 1 and the phase 2.
        c.shakePeriod = std::max(d, 1);
        c.shakePhase = Saturate(int64_t{c.shakePeriod} * 2);
        break;
    case 2:
    case 3:
        c.blinkStrength = e.value;
        c.blinkPeriod = d;
        c.blinkPhase = 0;
        // Effect 2 gives blink mode 0 and effect 3 gives mode 1; both restart the blink at phase
        // 0.
        c.blinkMode = e.effect - 2;
        break;
    case 4: {
        // A running change goes on from where it stands now.
        const int64_t target = c.opacityTarget;
        // Interpolates the opacity now shown from the old tween: start 0, target 255, 10 frames
        // with 4 left gives 255 - 255*4/10 = 153, which becomes the new start. When no tween has
        // run, the frame count is 0, the max(…,1) avoids a division by zero, and the start becomes
        // the old target.
        const int64_t shown =
            target - (target - c.opacityStart) * c.opacityTweenLeft / std::max(c.opacityTweenFrames, 1);
        c.opacityStart = Saturate(shown);
        c.opacityTarget = e.value;
        c.opacityTweenLeft = c.opacityTweenFrames = d;
        break;
    }
    case 5:
        c.fixedFrame = e.value;
        break;
    case 6:
        c.heightOffset = e.value;
        break;
    case 7:
        c.MoveByPixels(e.value, e.second);
        break;
    case 8:
        c.animationMode = e.value;
        break;
    case 9:
        c.direction = static_cast<int16_t>(e.value);
        break;
    case 10:
        c.stepAnimation = e.value != 0;
        break;
    case 11:
        c.walkAnimation = e.value != 0;
        break;
    case 12:
        c.directionFixed = e.value != 0;
        break;
    case 13:
        c.passThrough = e.value != 0;
        break;
    case 14:
        c.alwaysOnTop = e.value != 0;
        break;
    case 15:
        c.moveSpeed = static_cast<int16_t>(e.value);
        break;
    case 16:
        c.moveFrequency = static_cast<int16_t>(e.value);
        break;
    case 17:
        c.animSpeed = static_cast<int16_t>(e.value);
        break;
    case 18:
        c.stepSize = e.value;
        break;
    case 50:
    case 51:
        // A map event settles its page first, so the page does not put its
        // own graphic back later; the hero and followers have no page.
        c.Refresh(true);
        // Effect 50 replaces the main graphic by name; effect 51 puts the name into the overlay
        // slot given by the value.
        if (e.effect == 50) {
            c.SetGraphicName(e.text);
        } else {
            c.SetOverlayGraphic(e.text, e.value);
        }
        // Characters without a sprite only keep the new names; the sprite reload happens here only
        // when one exists.
        if (c.sprite != nullptr) {
            c.sprite->RefreshGraphic();
        }
        break;
    // Unknown effect codes change nothing.
    default:
        break;
    }
}

// Each number class is matched separately. Follower k counts as -3-k (k = 0 is -3, k = 4 is -7),
// the hero is -2, and -1 is the interpreter's own map event. Map events match by their own id when
// it is 0 or more; an event can be set twice, by -1 and by its id, with the same value.
void SetCharacterScreenMask(const EventInterpreter &interpreter, int32_t lo, int32_t hi, bool on) {
    const auto inRange = [lo, hi](int32_t number) { return number >= lo && number <= hi; };
    for (size_t k = 0; k < FollowerCharacters.size(); ++k) {
        if (FollowerCharacters[k] != nullptr && inRange(-3 - static_cast<int32_t>(k))) {
            FollowerCharacters[k]->useScreenMask = on;
        }
    }
    if (HeroCharacter != nullptr && inRange(-2)) {
        HeroCharacter->useScreenMask = on;
    }
    // The own event is found through the map definition by the interpreter's event id, and its
    // index is checked against the live event list before use.
    if (inRange(-1) && interpreter.mapEventId != -1) {
        const int32_t index = GameMap.definition.FindEventIndex(interpreter.mapEventId);
        if (index >= 0 && static_cast<size_t>(index) < GameMap.events.size()) {
            if (Game_Character *own = GameMap.events[static_cast<size_t>(index)]->Body()) {
                own->useScreenMask = on;
            }
        }
    }
    for (auto &event : GameMap.events) {
        Game_Character *body = event->Body();
        if (body != nullptr && body->id >= 0 && inRange(body->id)) {
            body->useScreenMask = on;
        }
    }
}

// Points the command's three map hooks at the adapters above; the picture-effect command reaches
// this file only through them.
void InstallCharacterEffects() {
    PictureEffects.applyCharacterEffect = ApplyToNamedCharacter;
    PictureEffects.startMapZoom = StartMapZoom;
    PictureEffects.setCharacterScreenMask = SetMaskFromCommand;
}
