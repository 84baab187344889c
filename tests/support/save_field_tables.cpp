#include "support/save_field_tables.h"

#include <algorithm>
#include <string>
#include <utility>

// Every field of a character's save record, filled away from its default (the
// step size takes the one other size the reader allows).
SaveFieldTable<Game_Character> CharacterSaveFields() {
    using C = Game_Character;
    SaveFieldTable<Game_Character> table;
    const auto route = [](MoveRoute C::*member) {
        return std::make_pair(
            [member](C &c, int32_t &seed) {
                MoveRoute &r = c.*member;
                for (uint8_t *option : {&r.moveType, &r.animationSpeed, &r.moveSpeed, &r.moveFrequency,
                                        &r.characterFlags, &r.routeFlags}) {
                    *option = static_cast<uint8_t>(10 + seed++ % 200);
                }
                MoveCommand command;
                command.code = static_cast<uint8_t>(seed++ % 200);
                command.arguments = {seed++, seed++};
                command.text = "r" + std::to_string(seed++);
                r.commands = {command, command};
            },
            [member](const C &a, const C &b) { return a.*member == b.*member; });
    };
    const auto [routeFill, routeSame] = route(&C::route);
    const auto [savedRouteFill, savedRouteSame] = route(&C::savedRoute);
    table.Add("id", &C::id).Add("x", &C::x).Add("y", &C::y).Add("heightOffset", &C::heightOffset);
    table.Add("erased", &C::erased).Add("tileGraphic", &C::tileGraphic).Add("graphicName", &C::graphicName);
    table.Add("opacity", &C::opacity).Add("blendMode", &C::blendMode).Add("direction", &C::direction);
    table.Add("pattern", &C::pattern).Add("routeRunning", &C::routeRunning).Add("passThrough", &C::passThrough);
    table.Add("route", routeFill, routeSame).Add("savedRoute", savedRouteFill, savedRouteSame);
    table.Add("moveType", &C::moveType).Add("moveSpeed", &C::moveSpeed).Add("moveFrequency", &C::moveFrequency);
    table.Add("animSpeed", &C::animSpeed).Add("routeIndex", &C::routeIndex);
    table.Add("savedRouteIndex", &C::savedRouteIndex).Add("directionFixed", &C::directionFixed);
    table.Add("alwaysOnTop", &C::alwaysOnTop).Add("facingSaved", &C::facingSaved);
    table.Add("extraValues", &C::extraValues).Add("walkAnimation", &C::walkAnimation);
    table.Add("stepAnimation", &C::stepAnimation).Add("blinkStrength", &C::blinkStrength);
    table.Add("blinkPeriod", &C::blinkPeriod).Add("blinkPhase", &C::blinkPhase).Add("blinkMode", &C::blinkMode);
    table.AddValue("stepSize", &C::stepSize, 2).Add("opacityTarget", &C::opacityTarget);
    table.Add("opacityTweenFrames", &C::opacityTweenFrames).Add("opacityTweenLeft", &C::opacityTweenLeft);
    table.Add(
        "overlayNames",
        [](C &c, int32_t &seed) {
            c.overlayNames.resize(kOverlaySlots);
            save_fields::FillValue(c.overlayNames, seed);
        },
        [](const C &a, const C &b) { return a.overlayNames == b.overlayNames; });
    table.Add("fixedFrame", &C::fixedFrame).Add("useScreenMask", &C::useScreenMask).Add("remX", &C::remX);
    table.Add("remY", &C::remY).Add("animationMode", &C::animationMode).Add("pageDirection", &C::pageDirection);
    table.Add("standingPattern", &C::standingPattern);
    return table;
}

// Every field of the picture record's save form, filled away from its default.
// The text form of the name (isText) has a test of its own; the first entry of
// each location array is not saved.
SaveFieldTable<Game_Picture> PictureSaveFields() {
    using F = PictureFields;
    SaveFieldTable<Game_Picture> table;
    const auto locations = [](std::array<int32_t, 4> F::*member) {
        return std::make_pair(
            [member](Game_Picture &p, int32_t &seed) {
                for (size_t i = 1; i < 4; ++i) {
                    (p.*member)[i] = seed++;
                }
            },
            [member](const Game_Picture &a, const Game_Picture &b) {
                return std::equal((a.*member).begin() + 1, (a.*member).end(), (b.*member).begin() + 1);
            });
    };
    const auto [showFill, showSame] = locations(&F::showLocation);
    const auto [moveFill, moveSame] = locations(&F::moveLocation);
    table.Add("id", &F::id).Add("erasing", &F::erasing).Add("erased", &F::erased).Add("anchor", &F::anchor);
    table.Add("isWindow", &F::isWindow).Add("fileName", &F::fileName).Add("x", &F::x).Add("y", &F::y);
    table.Add("divisionX", &F::divisionX).Add("divisionY", &F::divisionY).Add("pattern", &F::pattern);
    table.Add("opacity", &F::opacity).Add("blendMode", &F::blendMode).Add("framesLeft", &F::framesLeft);
    table.Add("frames", &F::frames).Add("zoomX", &F::zoomX).Add("zoomY", &F::zoomY).Add("angle", &F::angle);
    table.Add("colourR", &F::colourR).Add("colourG", &F::colourG).Add("colourB", &F::colourB);
    table.Add("colourRStart", &F::colourRStart).Add("colourGStart", &F::colourGStart);
    table.Add("colourBStart", &F::colourBStart).Add("tint", &F::tint).Add("tintStart", &F::tintStart);
    table.Add("tintFramesLeft", &F::tintFramesLeft).Add("tintFrames", &F::tintFrames).Add("shiftX", &F::shiftX);
    table.Add("shiftY", &F::shiftY).Add("shiftXStart", &F::shiftXStart).Add("shiftYStart", &F::shiftYStart);
    table.Add("shiftFramesLeft", &F::shiftFramesLeft).Add("shiftFrames", &F::shiftFrames);
    table.Add("pointX", &F::pointX).Add("pointXStart", &F::pointXStart).Add("pointY", &F::pointY);
    table.Add("pointYStart", &F::pointYStart).Add("pointFramesLeft", &F::pointFramesLeft);
    table.Add("pointFrames", &F::pointFrames).Add("pointPercent", &F::pointPercent);
    table.Add("pointPercentStart", &F::pointPercentStart).Add("followsMap", &F::followsMap);
    table.Add("windowEdgeOption", &F::windowEdgeOption).Add("cornerMode", &F::cornerMode);
    table.Add("cornerX", &F::cornerX).Add("cornerY", &F::cornerY).Add("blinkColour", &F::blinkColour);
    table.Add("blinkPeriod", &F::blinkPeriod).Add("blinkCounter", &F::blinkCounter).Add("blinkMode", &F::blinkMode);
    table.Add("pulseX", &F::pulseX).Add("pulseY", &F::pulseY).Add("pulseCounter", &F::pulseCounter);
    table.Add("pulsePeriod", &F::pulsePeriod).Add("pulsePause", &F::pulsePause).Add("animFirst", &F::animFirst);
    table.Add("animLast", &F::animLast).Add("animCounter", &F::animCounter).Add("animStep", &F::animStep);
    table.Add("animMode", &F::animMode).Add("animPattern", &F::animPattern);
    table.Add("showLocation", showFill, showSame).Add("moveLocation", moveFill, moveSame);
    table.Add("figure", &F::figure).Add("figureParam", &F::figureParam).Add("figureFilled", &F::figureFilled);
    table.Add("pivotShiftX", &F::pivotShiftX).Add("pivotShiftXStart", &F::pivotShiftXStart);
    table.Add("pivotShiftY", &F::pivotShiftY).Add("pivotShiftYStart", &F::pivotShiftYStart);
    table.Add("pivotShiftFrames", &F::pivotShiftFrames).Add("pivotShiftFramesLeft", &F::pivotShiftFramesLeft);
    table.Add("extraZoomX", &F::extraZoomX).Add("extraZoomXStart", &F::extraZoomXStart);
    table.Add("extraZoomY", &F::extraZoomY).Add("extraZoomYStart", &F::extraZoomYStart);
    table.Add("extraZoomFrames", &F::extraZoomFrames).Add("extraZoomFramesLeft", &F::extraZoomFramesLeft);
    table.Add("angleOffset", &F::angleOffset).Add("angleOffsetStart", &F::angleOffsetStart);
    table.Add("angleOffsetFrames", &F::angleOffsetFrames).Add("angleOffsetFramesLeft", &F::angleOffsetFramesLeft);
    table.Add("nearestSampling", &F::nearestSampling).Add("opacityOffset", &F::opacityOffset);
    table.Add("opacityOffsetStart", &F::opacityOffsetStart).Add("opacityOffsetFrames", &F::opacityOffsetFrames);
    table.Add("opacityOffsetFramesLeft", &F::opacityOffsetFramesLeft).Add("moviePosition", &F::moviePosition);
    table.Add("moviePlaying", &F::moviePlaying).Add("movieLoop", &F::movieLoop).Add("movieVolume", &F::movieVolume);
    table.Add("movieSpeed", &F::movieSpeed).Add("filterOps", &F::filterOps).Add("useMask", &F::useMask);
    // A screenshot kind of 1 or more makes the read drop the image.
    table.AddValue("screenshotKind", &F::screenshotKind, -2).Add("cutEnabled", &F::cutEnabled);
    table.Add("cutX", &F::cutX).Add("cutWidth", &F::cutWidth).Add("cutY", &F::cutY).Add("cutHeight", &F::cutHeight);
    table.Add("drawOrderKey", &F::drawOrderKey);
    return table;
}

// Every field of the system-state block, filled away from its default. The
// draw fraction and frame-skip level are written but always come from
// Game.ini; the sound numbers stay below the sound lists' file-name slots.
SaveFieldTable<SystemStateFields> SystemStateSaveFields() {
    using S = SystemStateFields;
    SaveFieldTable<SystemStateFields> table;
    table.Add("reservedA", &S::reservedA).Add("reservedB", &S::reservedB).Add("playTime", &S::playTime);
    table.Add("reservedValue", &S::reservedValue).AddValue("bgmNumber", &S::bgmNumber, 7);
    table.AddValue("bgsNumber", &S::bgsNumber, 8).Add("spareNumber", &S::spareNumber);
    table.Add("windowPositionsAndSounds", &S::windowPositionsAndSounds).Add("firstChoice", &S::firstChoice);
    table.Add("currentTone", &S::currentTone).Add("targetTone", &S::targetTone).Add("startTone", &S::startTone);
    table.Add("toneRemaining", &S::toneRemaining).Add("toneTotal", &S::toneTotal);
    table.Add("flashColour", &S::flashColour).Add("flashRemaining", &S::flashRemaining);
    table.Add("flashTotal", &S::flashTotal).Add("baseFontSize", &S::baseFontSize).Add("panorama", &S::panorama);
    table.Add("fog", &S::fog).Add("fogDraw", &S::fogDraw).Add("movingDuringEvents", &S::movingDuringEvents);
    table.Add("heroShadow", &S::heroShadow).Add("keyRepeat", &S::keyRepeat).Add("pauseCursor", &S::pauseCursor);
    table.Add("inputBoxPosition", &S::inputBoxPosition).Add("messageSpeeds", &S::messageSpeeds);
    table.Add("choiceWindowShown", &S::choiceWindowShown).Add("cameraLocked", &S::cameraLocked);
    table.Add("textShadow", &S::textShadow).Add("mouseInput", &S::mouseInput);
    table.Add("transitionGraphic", &S::transitionGraphic).Add("transitionDuration", &S::transitionDuration);
    table.Add("transitionFlag", &S::transitionFlag).Add("partyGraphics", &S::partyGraphics);
    table.Add("followerShadows", &S::followerShadows).Add("fiveValues", &S::fiveValues);
    table.Add("keySlots", &S::keySlots).Add("followerSpacing", &S::followerSpacing);
    table.Add("messagePrefix", &S::messagePrefix).Add("messageSuffix", &S::messageSuffix);
    table.Add("elapsedFrames", &S::elapsedFrames).Add("volumeCorrections", &S::volumeCorrections);
    table.Add("bgmFileName", &S::bgmFileName).Add("bgmSettings", &S::bgmSettings);
    table.Add("bgsFileName", &S::bgsFileName).Add("bgsSettings", &S::bgsSettings);
    table.Add("panoramaFileName", &S::panoramaFileName).Add("fogFileName", &S::fogFileName);
    table.Add("mouseCursorShown", &S::mouseCursorShown).Add("followersShown", &S::followersShown);
    table.Add("threeTexts", &S::threeTexts).Add("characterOffsetY", &S::characterOffsetY);
    table.Add("stringInputSmoothing", &S::stringInputSmoothing).Add("instantRoute", &S::instantRoute);
    table.Add("rubyFontSize", &S::rubyFontSize).Add("mapImageMode", &S::mapImageMode);
    table.Add("sharpPictureScaling", &S::sharpPictureScaling).Add("fontThickness", &S::fontThickness);
    table.Add("smoothMapDrawing", &S::smoothMapDrawing).Add("mapTileNotSaved", &S::mapTileNotSaved);
    table.Add("diagonalSpeed", &S::diagonalSpeed).Add("cameraOffset", &S::cameraOffset);
    table.Add("directionInput", &S::directionInput).Add("loopDraw", &S::loopDraw);
    table.Add("screenEffectOn", &S::screenEffectOn).Add("hueModes", &S::hueModes);
    table.Add(
        "effectSlots",
        [](S &s, int32_t &seed) {
            for (ScreenEffectSlot &slot : s.effectSlots) {
                for (int32_t *value : {&slot.finalBlur, &slot.startBlur, &slot.hsbRemaining, &slot.hsbTotal,
                                       &slot.blurRemaining, &slot.blurTotal}) {
                    *value = seed++;
                }
                save_fields::FillValue(slot.finalHsb, seed);
                save_fields::FillValue(slot.startHsb, seed);
            }
        },
        [](const S &a, const S &b) { return a.effectSlots == b.effectSlots; });
    table.Add("mapMask", &S::mapMask).Add("choiceMargins", &S::choiceMargins);
    table.Add("savedLanguage", &S::savedLanguage).Add("reservedText", &S::reservedText);
    table.Add("gameFontNames", &S::gameFontNames).Add("inputButtons", &S::inputButtons);
    table.Add("inputKeys", &S::inputKeys).Add("inputFurther", &S::inputFurther);
    table.Add("padButtonLayout", &S::padButtonLayout);
    return table;
}
