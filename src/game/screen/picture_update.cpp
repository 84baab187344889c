// The per-frame update of one picture: due delayed commands, effect timers,
// movie state and the transition or erase timer; and the effect command.
#include <algorithm>
#include <cmath>

#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/data/text_encoding.h"
#include "game/interpreter/commands_messages.h"
#include "game/screen/game_picture.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/shell/debug_text.h"
#include "game/shell/game_hooks.h"
#include "game/shell/runtime_values.h"
#include "game/text/compiled_text.h"
#include "game/text/layer_graphs.h"

using namespace picture_layer;

namespace {

// Step per update, at least 1 even when FrameFactor is zero or negative. Delay countdowns and
// framesLeft are reduced by it, and ApplyEffect divides effect lengths by it.
int32_t N() {
    return std::max(FrameFactor, 1);
}

// The value of an effect in force, in integers.
int32_t CurrentOf(int32_t target, int32_t start, int32_t framesLeft, int32_t frames) {
    // Linear interpolation from start toward target: framesLeft = frames gives start and 0 gives
    // target. For target 200, start 100, 3 of 10 frames left: 200 - 3 * 100 / 10 = 170. The
    // product is done in 64 bits, and frames of 0 or less divides by 1.
    return static_cast<int32_t>(target - static_cast<int64_t>(framesLeft) * (static_cast<int64_t>(target) - start) /
                                             std::max(frames, 1));
}

// Runs one due entry of the delay queue; entries of unknown kinds or too
// few values run nothing.
void RunEntry(Game_Picture &p, const PictureDelayEntry &entry) {
    // n[0] is the delay that RunDelayedCommands counts down, and n[1] picks the command. Each size
    // check guarantees every index the call reads exists. Kinds 0, 4 and 5 also pass n[1] on to
    // the call.
    const std::vector<int32_t> &n = entry.numbers;
    const std::string text = entry.texts.empty() ? std::string() : entry.texts[0];
    if (n.size() < 2) {
        return;
    }
    switch (n[1]) {
    case 0:
    case 4:
        if (n.size() >= 16) {
            p.Show(n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14], 0, n[15], n[1],
                   text);
        }
        break;
    case 1:
        if (n.size() >= 14) {
            p.ShowText(n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], 0, n[13], text);
        }
        break;
    case 5:
        if (n.size() >= 22) {
            p.ShowCorners(n[2], n[3], {n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11]}, n[12], n[13], n[14], n[15],
                          n[16], n[17], n[18], n[19], n[20], 0, n[21], n[1], text);
        }
        break;
    case 2:
        if (n.size() >= 13) {
            p.Move(n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], 0, n[12]);
        }
        break;
    case 6:
        if (n.size() >= 19) {
            p.MoveCorners({n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9]}, n[10], n[11], n[12], n[13], n[14], n[15],
                          n[16], n[17], 0, n[18]);
        }
        break;
    case 3:
        if (n.size() >= 4) {
            p.Erase(n[2], 0, n[3]);
        }
        break;
    default:
        break;
    }
}

// Puts every effect back to neutral: tints at 0x646464, which is what PackEffectColour returns for
// zero input (0 / 2 + 100 = 100 = 0x64 per channel), zooms and point percent at 100, everything
// else 0. Active flags are cleared too.
void ResetEffects(Game_Picture &p) {
    p.flashColour = p.flashFrames = p.flashFramesLeft = 0;
    p.flash2Colour = p.flash2Frames = p.flash2FramesLeft = 0;
    p.tint = p.tintStart = 0x646464;
    p.tintFrames = p.tintFramesLeft = 0;
    p.shiftX = p.shiftXStart = p.shiftY = p.shiftYStart = p.shiftFrames = p.shiftFramesLeft = 0;
    p.shakeX = p.shakeY = p.shakeCount = p.shakeHalfPeriod = p.shakeCounter = 0;
    p.pointX = p.pointXStart = p.pointY = p.pointYStart = 0;
    p.pointPercent = p.pointPercentStart = 100;
    p.pointFrames = p.pointFramesLeft = 0;
    p.blinkColour = p.blinkPeriod = p.blinkCounter = p.blinkMode = 0;
    p.pulseX = p.pulseY = p.pulseCounter = p.pulsePeriod = p.pulsePause = 0;
    p.animFirst = p.animLast = p.animCounter = p.animStep = p.animMode = p.animPattern = 0;
    p.pivotShiftX = p.pivotShiftXStart = p.pivotShiftY = p.pivotShiftYStart = 0;
    p.pivotShiftFrames = p.pivotShiftFramesLeft = 0;
    p.extraZoomX = p.extraZoomXStart = p.extraZoomY = p.extraZoomYStart = 100;
    p.extraZoomFrames = p.extraZoomFramesLeft = 0;
    p.angleOffset = p.angleOffsetStart = p.angleOffsetFrames = p.angleOffsetFramesLeft = 0;
    p.opacityOffset = p.opacityOffsetStart = p.opacityOffsetFrames = p.opacityOffsetFramesLeft = 0;
    p.extraZoomActive = p.offsetEffectsActive = p.pivotShiftActive = 0;
}

void AdvanceAnimation(Game_Picture &p) {
    // Acts only when the counter was exactly 1 before this decrement, so the pattern changes once
    // every animStep updates.
    const int32_t counter = p.animCounter--;
    if (counter != 1) {
        return;
    }
    const int64_t span = static_cast<int64_t>(p.animLast) - p.animFirst;
    // Sign of the span: +1 when animLast > animFirst, -1 when below, 0 when they are equal.
    const int32_t step = static_cast<int32_t>(span / std::max<int64_t>(std::llabs(span), 1));
    switch (p.animMode) {
    case 0:
        // Mode 0 plays once. On reaching animLast it sets animStep to 0, and RunDelayedCommands
        // stops calling this function.
        if (p.animPattern == p.animLast) {
            p.animStep = 0;
        } else {
            p.animCounter = p.animStep;
            p.animPattern += step;
            p.pattern = p.animPattern;
        }
        break;
    case 1:
        p.animCounter = p.animStep;
        // Mode 1 loops: after animLast it jumps back to animFirst.
        p.animPattern = p.animPattern == p.animLast ? p.animFirst : p.animPattern + step;
        break;
    case 2:
        p.animCounter = p.animStep;
        // Modes 2 and -2 bounce between the ends. With first 3 and last 5 the pattern runs 3, 4,
        // 5, 4, 3, 4, and each end flips the mode.
        if (p.animPattern == p.animLast) {
            p.animMode = -2;
            p.animPattern -= step;
        } else {
            p.animPattern += step;
        }
        break;
    case -2:
        p.animCounter = p.animStep;
        if (p.animPattern == p.animFirst) {
            p.animMode = 2;
            p.animPattern += step;
        } else {
            p.animPattern -= step;
        }
        break;
    default:
        break;
    }
}

// A counter that settles its start when it runs out.
template <typename Settle> void CountDown(int32_t &framesLeft, Settle settle) {
    if (framesLeft >= 1) {
        const int32_t was = framesLeft--;
        if (was == 1) {
            settle();
        }
    } else if (framesLeft < 0) {
        framesLeft = 0;
        settle();
    }
}

} // namespace

int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue) {
    // Each channel is halved, clamped to -100..100 and shifted to 0..200. Red 60, green -300, blue
    // 0 gives 130, 0, 100, packed into bits 16, 8 and 0.
    const auto channel = [](int32_t p) { return std::clamp(p / 2, -100, 100) + 100; };
    return channel(red) * 0x10000 + channel(green) * 0x100 + channel(blue);
}

bool ComparePictureDrawOrder(const Game_Picture &a, const Game_Picture &b) {
    // Orders by drawOrderKey, then by id, so pictures with equal keys keep a fixed order.
    return a.drawOrderKey < b.drawOrderKey || (a.drawOrderKey == b.drawOrderKey && a.id < b.id);
}

// Entries whose first number is still positive lose N() and stay queued; an entry runs once that
// number is zero or below, or has no numbers. With N() = 2 and a delay of 3 it goes 3, 1, -1 and
// runs on the third update; with N() = 1 it runs on the fourth. After an erase, i is not advanced,
// so the next entry moves into slot i.
void Game_Picture::RunDelayedCommands() {
    for (size_t i = 0; i < delayQueue.size();) {
        if (!delayQueue[i].numbers.empty() && delayQueue[i].numbers[0] > 0) {
            delayQueue[i].numbers[0] -= N();
            ++i;
            continue;
        }
        // Works on a copy, and the bound check before the erase keeps this step valid if running
        // the entry changes delayQueue.
        const PictureDelayEntry entry = delayQueue[i];
        RunEntry(*this, entry);
        // Only in test play with a non-empty watch list. The second text, if present, is
        // unescaped, given a line break and appended to the debug text.
        if (TestPlay != 0 && !PictureWatchList.empty() && entry.texts.size() >= 2 && !entry.texts[1].empty()) {
            AppendDebugText(Utf8ToWide((UnescapeBackslashes(entry.texts[1]) + "\r\n").c_str()));
            DebugTextChanged = true;
        }
        if (i < delayQueue.size()) {
            delayQueue.erase(delayQueue.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (isText) {
        text.Advance();
    }
    // These timers only count down to zero. Their start values are brought up to date in
    // ApplyEffect, through CurrentOf, when the next effect of that kind arrives.
    for (int32_t *left : {&flashFramesLeft, &flash2FramesLeft, &tintFramesLeft, &shiftFramesLeft}) {
        if (*left > 0) {
            --*left;
        }
    }
    if (shakeCount > 0) {
        const int32_t was = shakeCounter--;
        if (was <= 1) {
            // Each time the counter expires, the count usually drops by one. An even count of
            // 100000 or more instead rises, so 100000 becomes 100001, then drops back to 100000,
            // and the shake never ends.
            shakeCount += shakeCount < 100000 || shakeCount % 2 == 1 ? -1 : 1;
            shakeCounter = 2 * shakeHalfPeriod;
        }
    }
    if (pointFramesLeft > 0) {
        if (pointFramesLeft-- == 1) {
            pointPercentStart = pointPercent;
        }
    }
    if (blinkPeriod > 0) {
        // A blink cycle lasts twice the period in mode 0 and one period in mode 1.
        blinkCounter = (blinkCounter + 1) % (blinkMode == 0 ? 2 * blinkPeriod : blinkPeriod);
    }
    if (pulsePeriod > 0) {
        // The counter runs from 2 * pulsePeriod down to -pulsePause, then reloads.
        if (--pulseCounter <= -pulsePause) {
            pulseCounter = 2 * pulsePeriod;
        }
    }
    if (animStep > 0) {
        AdvanceAnimation(*this);
    }
    // Each active flag is set first and cleared only when its timers are idle and its values are
    // neutral.
    pivotShiftActive = 1;
    if (pivotShiftFramesLeft > 0) {
        if (pivotShiftFramesLeft-- == 1) {
            pivotShiftXStart = pivotShiftX;
            pivotShiftYStart = pivotShiftY;
        }
    } else if (pivotShiftX == 0 && pivotShiftY == 0) {
        pivotShiftActive = 0;
    }
    extraZoomActive = 1;
    // Tested before the countdown, so the update on which a zoom finishes still counts as active.
    if (extraZoomFramesLeft < 1 && extraZoomX == 100 && extraZoomY == 100) {
        extraZoomActive = 0;
    }
    if (extraZoomFramesLeft >= 1) {
        CountDown(extraZoomFramesLeft, [this] {
            extraZoomXStart = extraZoomX;
            extraZoomYStart = extraZoomY;
        });
    }
    offsetEffectsActive = 1;
    CountDown(angleOffsetFramesLeft, [this] { angleOffsetStart = angleOffset; });
    CountDown(opacityOffsetFramesLeft, [this] { opacityOffsetStart = opacityOffset; });
    // Tested after both countdowns, so the flag clears on the same update that the last offset
    // settles and returns to zero.
    if (angleOffsetFramesLeft == 0 && opacityOffsetFramesLeft == 0 && angleOffset == 0 && opacityOffset == 0) {
        offsetEffectsActive = 0;
    }
    // A pending restore pushes the saved position, speed, volume and play state to the movie once.
    // Speed is a percent, so 150 becomes a factor of 1.5. Volume is scaled by the volume setting
    // as a percent.
    if (movieRestorePending == 1) {
        movieRestorePending = 0;
        SeekPictureMovie(graph, moviePosition);
        SetPictureMovieSpeed(graph, movieSpeed * 0.01);
        SetPictureMovieVolume(MovieVolumeFor(static_cast<int64_t>(movieVolume) * MovieVolumeSetting() / 100), graph);
        if (moviePlaying == 1) {
            PlayPictureMovie(graph);
        } else {
            PausePictureMovie(graph);
        }
    }
    if (movieAttached) {
        moviePosition = TellPictureMovie(graph);
        const int32_t wasPlaying = moviePlaying;
        moviePlaying = PictureMovieState(graph);
        // Looping restarts the movie only when it stopped since the last update, not when it was
        // already stopped.
        if (movieLoop == 1 && wasPlaying == 1 && moviePlaying == 0) {
            SeekPictureMovie(graph, 0);
            moviePosition = 0;
            PlayPictureMovie(graph);
            moviePlaying = 1;
        }
    }
    // framesLeft - N() is worked out in 64 bits and floored at INT32_MIN, so it cannot wrap
    // around.
    const int32_t t = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(framesLeft) - N(), INT32_MIN));
    if (erasing) {
        framesLeft = t;
        if (t < 1) {
            // When the erase timer runs out, the image is released and the picture is marked
            // erased and hidden with no graph.
            FlagPictureImageUnused(id, 0, fileName);
            ReleaseFilteredCopy();
            erased = hidden = 1;
            graph = previousGraph = 0;
        }
    } else {
        // Without an erase the timer rests at -1. For example, 5 with N() = 2 goes 3, 1, -1 and
        // stays there.
        framesLeft = std::max(t, -1);
    }
}

void Game_Picture::ApplyEffect(int32_t kind, int32_t p1, int32_t p2, int32_t p3, int32_t effectFrames) {
    if (effectFrames > 1) {
        // Lengths above 1 shrink by the frame step, so 30 with N() = 2 becomes 15. Lengths of 1 or
        // below are kept.
        effectFrames /= N();
    }
    if (TestPlay != 0 && ShellHooks.processingLocation != nullptr) {
        // In test play, records where the effect command came from.
        const ProcessingLocation location = ShellHooks.processingLocation();
        effectLocation = {Services().CurrentMapNumber(), location.mapEvent, location.commonEvent, location.line};
    }
    switch (kind) {
    case 0:
        flashColour = PackEffectColour(p1, p2, p3);
        flashFrames = flashFramesLeft = effectFrames;
        break;
    case 1: {
        int32_t inForce = 0;
        for (const int shift : {16, 8, 0}) {
            // Works out the tint in force now, channel by channel from the packed values, so the
            // new tint fades from where the old one had reached rather than jumping.
            const int32_t target = (tint >> shift) & 0xFF, start = (tintStart >> shift) & 0xFF;
            const int32_t channel = std::clamp(CurrentOf(target, start, tintFramesLeft, tintFrames), 0, 200);
            inForce |= channel << shift;
        }
        tintStart = inForce;
        tint = PackEffectColour(p1, p2, p3);
        tintFrames = tintFramesLeft = effectFrames;
        break;
    }
    case 2:
        // Same rule as the tint: the new movement starts from the shift in force now.
        shiftXStart = CurrentOf(shiftX, shiftXStart, shiftFramesLeft, shiftFrames);
        shiftYStart = CurrentOf(shiftY, shiftYStart, shiftFramesLeft, shiftFrames);
        shiftX = p1;
        shiftY = p2;
        shiftFrames = shiftFramesLeft = effectFrames;
        break;
    case 3:
        shakeX = p1;
        shakeY = p2;
        shakeCount = p3;
        // The half period is at least 1, so the shake counter always reloads to 2 or more.
        shakeHalfPeriod = std::max(effectFrames, 1);
        shakeCounter = 2 * shakeHalfPeriod;
        break;
    case 4: {
        pointPercentStart = CurrentOf(pointPercent, pointPercentStart, pointFramesLeft, pointFrames);
        // When no point zoom is in force (percent 100), the start point jumps to the new point
        // instead of gliding from the old one.
        if (pointPercentStart == 100) {
            pointXStart = p1;
            pointYStart = p2;
        } else {
            pointXStart = CurrentOf(pointX, pointXStart, pointFramesLeft, pointFrames);
            pointYStart = CurrentOf(pointY, pointYStart, pointFramesLeft, pointFrames);
        }
        pointX = p1;
        pointY = p2;
        pointPercent = p3;
        pointFrames = pointFramesLeft = effectFrames;
        break;
    }
    case 5:
    case 6:
        blinkCounter = 0;
        blinkPeriod = effectFrames;
        blinkColour = PackEffectColour(p1, p2, p3);
        // Kind 5 gives mode 0 and kind 6 gives mode 1, which changes the blink cycle length.
        blinkMode = kind - 5;
        break;
    case 7:
        pulseX = p1;
        pulseY = p2;
        pulsePause = p3;
        pulsePeriod = effectFrames;
        pulseCounter = 2 * effectFrames;
        break;
    case 8:
    case 9:
    case 10:
        animFirst = p1;
        animLast = p2;
        animPattern = p1;
        // The first pattern change comes after effectFrames updates. Kinds 8, 9 and 10 map to
        // modes 0, 1 and 2.
        animStep = animCounter = effectFrames;
        animMode = kind - 8;
        break;
    case 11:
        pivotShiftXStart = CurrentOf(pivotShiftX, pivotShiftXStart, pivotShiftFramesLeft, pivotShiftFrames);
        pivotShiftYStart = CurrentOf(pivotShiftY, pivotShiftYStart, pivotShiftFramesLeft, pivotShiftFrames);
        pivotShiftX = p1;
        pivotShiftY = p2;
        pivotShiftFrames = pivotShiftFramesLeft = effectFrames;
        break;
    case 12:
        extraZoomXStart = CurrentOf(extraZoomX, extraZoomXStart, extraZoomFramesLeft, extraZoomFrames);
        extraZoomYStart = CurrentOf(extraZoomY, extraZoomYStart, extraZoomFramesLeft, extraZoomFrames);
        extraZoomX = p1;
        extraZoomY = p2;
        extraZoomFrames = extraZoomFramesLeft = effectFrames;
        break;
    case 13:
        angleOffsetStart = CurrentOf(angleOffset, angleOffsetStart, angleOffsetFramesLeft, angleOffsetFrames);
        angleOffset = p1;
        angleOffsetFrames = angleOffsetFramesLeft = effectFrames;
        break;
    case 14:
        opacityOffsetStart = CurrentOf(opacityOffset, opacityOffsetStart, opacityOffsetFramesLeft, opacityOffsetFrames);
        opacityOffset = p1;
        opacityOffsetFrames = opacityOffsetFramesLeft = effectFrames;
        break;
    case 17:
        flash2Colour = PackEffectColour(p1, p2, p3);
        flash2Frames = flash2FramesLeft = effectFrames;
        break;
    case 18:
        if (p1 > 0) {
            // Any positive speed plays the movie, with p1 read as a percent. Zero or a negative
            // speed pauses it.
            SetPictureMovieSpeed(graph, p1 * 0.01);
            PlayPictureMovie(graph);
            movieSpeed = p1;
            moviePlaying = 1;
        } else {
            PausePictureMovie(graph);
            movieSpeed = 0;
            moviePlaying = 0;
        }
        break;
    case 19:
        SeekPictureMovie(graph, p1);
        moviePosition = p1;
        break;
    case 20:
        SetPictureMovieVolume(MovieVolumeFor(static_cast<int64_t>(p1) * MovieVolumeSetting() / 100), graph);
        movieVolume = p1;
        break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
        // Filters apply only to plain image pictures: not text, figure of -1, and no movie. Kinds
        // 21 to 24 and 26 become ops 0 to 3 and 5. Each op is kept in filterOps and applied at
        // once.
        if (!isText && figure == -1 && !movieAttached) {
            filterOps.push_back({kind - 21, p1, p2, p3, effectFrames});
            ApplyFilterOp(filterOps.back());
        }
        break;
    case 25:
        // Resets the timed effects only. Filters, cells and movie state are not touched.
        ResetEffects(*this);
        break;
    case 27:
        ReleaseFilteredCopy();
        // Cells are built once, as divisionX by divisionY rectangles taken row by row from the
        // graph. Graph handles 0 and -1 are skipped.
        if (cellGraphs.empty() && graph != 0 && graph != -1 && cellWidth > 0 && cellHeight > 0) {
            for (int32_t r = 0; r < divisionY; ++r) {
                for (int32_t c = 0; c < divisionX; ++c) {
                    cellGraphs.push_back(GraphRect(c * cellWidth, r * cellHeight, cellWidth, cellHeight, graph));
                }
            }
        }
        break;
    case 28:
        drawOrderKey = p1;
        // Any nonzero key switches the list to key ordering. A change of list is flagged either
        // way.
        if (p1 != 0) {
            PictureDrawOrder.keyOrder = true;
        }
        PictureDrawOrder.listChanged = true;
        break;
    default:
        break;
    }
}
