// SystemState: initial values, defaults, screen tone and flash, screen
// effects, captures and the save block.
#include "game/data/system_state.h"

#include <algorithm>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/layer_drawing.h"
#include "game/shell/runtime_values.h"

// When set, its make and copy members build and duplicate the main interpreter in the constructor
// and in CopyFrom. When unset, the state has no interpreter.
MainInterpreterHooks MainInterpreterFactory;
SystemState GlobalSystemState{SystemState::StaticInit{}};
namespace {
// Input kinds in the order of the saved button flags: each key's general flag
// and then its hero flag.
constexpr std::array<int, kInputButtonPermissions> kSavedButtonKinds{
    kInputDecide,   kInputHeroDecide, kInputCancel,   kInputHeroCancel, kInputSub,       kInputHeroSub, kInputDown,
    kInputHeroDown, kInputLeft,       kInputHeroLeft, kInputRight,      kInputHeroRight, kInputUp,      kInputHeroUp};
// The input poll and the key configuration read the running game's settings.
const bool InputSettingsBound = (SetInputSettingsSource(&GlobalSystemState), true);
} // namespace
// SetDefaults copies this into frameSkipLevel and derives drawFraction from it; saves never
// override it (see ReadFields).
int32_t StartFrameSkipLevel = 0;
LayerTextChange PanoramaTextChanged = LayerTextChange::None;
LayerTextChange FogTextChanged = LayerTextChange::None;
int32_t LastResetKind = 0;
int32_t NextStartWindowScale = -1;
bool VirtualFullScreen = false;

namespace {

constexpr int32_t kBackScreen = -2; // the draw target value of the back screen
constexpr int32_t kBlendNone = 0;
constexpr int32_t kBlendAlpha = 1;
constexpr int32_t kBlendAdditive = 2;
// Blur strengths up to 800 pass 8 to FilterBlur, and larger ones pass 16.
constexpr int32_t kFilterBlurWideFrom = 800;

// Tone and flash values may lie outside 0..255, for example negative tones. Only the fill colour
// is clamped, not the stored values.
int32_t Clamp255(int32_t value) {
    return std::clamp(value, 0, 255);
}

// Level 0 or below draws everything (1), level 1 draws half (0.5), and level 2 or above draws a
// quarter (0.25).
float DrawFractionOfLevel(int32_t level) {
    return level <= 0 ? 1.0f : (level == 1 ? 0.5f : 0.25f);
}

// The sound number as saved: the last ten data of a sound list are the slots
// of sounds played by file name, saved as -3 and known by their file name.
int32_t SavedSoundNumber(int32_t number, int32_t type) {
    // A type outside SystemDatabase.types gives count -1, and then every number from -11 up is
    // saved as -3.
    const int32_t count =
        static_cast<int32_t>(SystemDatabase.types.size()) > type ? SystemDatabase.GetDataCount(type) : -1;
    // With 50 data, numbers 40 to 49 (and any higher) are saved as -3, while 39 is kept.
    return number >= count - 10 ? -3 : number;
}

// A list of texts grown to a stored count (never shrunk), then filled.
bool ReadTextList(SaveCursor &cursor, std::vector<std::string> &list) {
    // The count is checked before resizing, so a damaged count never drives a large allocation.
    // Entries beyond the count keep their previous texts.
    const int32_t count = cursor.ReadInt32();
    if (cursor.overflow || !cursor.CountFits(count, 4)) {
        return false;
    }
    if (list.size() < static_cast<size_t>(count)) {
        list.resize(static_cast<size_t>(count));
    }
    for (int32_t i = 0; i < count; ++i) {
        list[static_cast<size_t>(i)] = cursor.ReadText32();
    }
    return !cursor.overflow;
}

bool ReadNumberList(SaveCursor &cursor, std::vector<int32_t> &list) {
    // Same rule as ReadTextList: the list is checked, then grown, never shrunk, and trailing
    // entries keep their old numbers.
    const int32_t count = cursor.ReadInt32();
    if (cursor.overflow || !cursor.CountFits(count, 4)) {
        return false;
    }
    if (list.size() < static_cast<size_t>(count)) {
        list.resize(static_cast<size_t>(count));
    }
    for (int32_t i = 0; i < count; ++i) {
        list[static_cast<size_t>(i)] = cursor.ReadInt32();
    }
    return !cursor.overflow;
}

// Fixed-length arrays carry no stored count: exactly N values are read in index order, and
// overflow is left for the caller to check.
template <size_t N> void ReadInt32s(SaveCursor &cursor, std::array<int32_t, N> &values) {
    for (auto &value : values) {
        value = cursor.ReadInt32();
    }
}

template <size_t N> void ReadInt16s(SaveCursor &cursor, std::array<int16_t, N> &values) {
    for (auto &value : values) {
        value = cursor.ReadInt16();
    }
}

// Writes exactly N values in index order, the order ReadInt32s expects.
template <size_t N> void WriteInt32s(SaveCursor &cursor, const std::array<int32_t, N> &values) {
    for (const auto value : values) {
        cursor.WriteInt32(value);
    }
}

template <size_t N> void WriteInt16s(SaveCursor &cursor, const std::array<int16_t, N> &values) {
    for (const auto value : values) {
        cursor.WriteInt16(value);
    }
}

// Reads the block into `f`; false when the data ends early or a count cannot fit.
bool ReadFields(SaveCursor &cursor, SystemStateFields &f) {
    // Each field added later is read only when the save's version is at least the version it
    // appeared in. Absent fields keep the values `f` already holds, which ReadSaveBlock seeds with
    // the current state. The order must match WriteSaveBlock exactly.
    const int32_t v = cursor.version;
    f.reservedA = cursor.ReadByte();
    f.reservedB = cursor.ReadByte();
    f.playTime = cursor.ReadInt32();
    f.reservedValue = cursor.ReadInt32();
    f.bgmNumber = cursor.ReadInt32();
    f.bgsNumber = cursor.ReadInt32();
    cursor.Skip(8); // draw fraction and frame-skip level come from Game.ini, never from a save
    f.spareNumber = cursor.ReadInt32();
    for (auto &value : f.windowPositionsAndSounds) {
        value = cursor.ReadInt32();
    }
    f.firstChoice = cursor.ReadInt32();
    ReadInt16s(cursor, f.currentTone);
    ReadInt16s(cursor, f.targetTone);
    ReadInt16s(cursor, f.startTone);
    f.toneRemaining = cursor.ReadInt16();
    f.toneTotal = cursor.ReadInt16();
    ReadInt16s(cursor, f.flashColour);
    f.flashRemaining = cursor.ReadInt16();
    f.flashTotal = cursor.ReadInt16();
    f.baseFontSize = cursor.ReadInt32();
    ReadInt32s(cursor, f.panorama);
    ReadInt32s(cursor, f.fog);
    ReadInt32s(cursor, f.fogDraw);
    f.movingDuringEvents = cursor.ReadByte();
    f.heroShadow = cursor.ReadInt16();
    ReadInt32s(cursor, f.keyRepeat);
    ReadInt16s(cursor, f.pauseCursor);
    ReadInt16s(cursor, f.inputBoxPosition);
    ReadInt32s(cursor, f.messageSpeeds);
    f.choiceWindowShown = cursor.ReadByte();
    // Saves of version 96 and older carry four more bytes here, which are skipped.
    if (v <= 96) {
        cursor.Skip(4);
    }
    f.cameraLocked = cursor.ReadInt32();
    if (v >= 98) {
        f.textShadow = cursor.ReadInt32();
        f.mouseInput = cursor.ReadInt32();
    }
    if (v >= 100) {
        f.transitionGraphic = cursor.ReadInt32();
        f.transitionDuration = cursor.ReadInt32();
        f.transitionFlag = cursor.ReadByte();
        // Overflow is checked before each list, because a count read from exhausted data must not
        // size a list.
        if (cursor.overflow || !ReadTextList(cursor, f.partyGraphics) || !ReadNumberList(cursor, f.followerShadows)) {
            return false;
        }
        ReadInt32s(cursor, f.fiveValues);
    }
    if (v >= 101) {
        // The six key slots are stored in the order 0, 3, 1, 4, 2, 5; WriteSaveBlock uses the same
        // order, so both must change together.
        for (const size_t slot : {0, 3, 1, 4, 2, 5}) {
            f.keySlots[slot] = cursor.ReadInt32();
        }
    }
    if (v >= 102) {
        f.followerSpacing = cursor.ReadInt16();
    }
    if (v >= 103) {
        f.messagePrefix = cursor.ReadText16();
        f.messageSuffix = cursor.ReadText16();
    }
    if (v >= 104) {
        f.elapsedFrames = cursor.ReadInt32();
    }
    if (v >= 106) {
        ReadInt32s(cursor, f.volumeCorrections);
    }
    if (v >= 108) {
        f.bgmFileName = cursor.ReadText16();
        ReadInt32s(cursor, f.bgmSettings);
        f.bgsFileName = cursor.ReadText16();
        ReadInt32s(cursor, f.bgsSettings);
    }
    if (v >= 109) {
        f.panoramaFileName = cursor.ReadText16(true);
        f.fogFileName = cursor.ReadText16(true);
        f.mouseCursorShown = cursor.ReadByte();
    }
    if (v >= 110) {
        f.followersShown = cursor.ReadByte();
    }
    if (v >= 119) {
        // Stored in the order 0, 2, 1, matching WriteSaveBlock.
        for (const size_t index : {0, 2, 1}) {
            f.threeTexts[index] = cursor.ReadText16(true);
        }
    }
    // Read in table order, the same order as the value list in WriteSaveBlock. Both 129 entries
    // are read for version 129 and up, and all four 132 entries from version 132.
    const std::pair<int32_t, int32_t *> laterNumbers[] = {
        {121, &f.characterOffsetY}, {122, &f.stringInputSmoothing}, {124, &f.instantRoute},
        {126, &f.rubyFontSize},     {128, &f.mapImageMode},         {129, &f.sharpPictureScaling},
        {129, &f.fontThickness},    {130, &f.smoothMapDrawing},     {131, &f.mapTileNotSaved},
        {132, &f.diagonalSpeed[0]}, {132, &f.diagonalSpeed[1]},     {132, &f.cameraOffset[0]},
        {132, &f.cameraOffset[1]},
    };
    for (const auto &[since, field] : laterNumbers) {
        if (v >= since) {
            *field = cursor.ReadInt32();
        }
    }
    if (v >= 134) {
        f.directionInput[0] = cursor.ReadByte();
    }
    if (v >= 136) {
        f.directionInput[1] = cursor.ReadByte();
    }
    if (v >= 137) {
        f.loopDraw = cursor.ReadInt32();
        f.screenEffectOn = cursor.ReadInt32();
        ReadInt32s(cursor, f.hueModes);
        // Both effect slots are stored in two passes: final values and remaining counters first,
        // then start values and totals. WriteSaveBlock mirrors this.
        for (auto &slot : f.effectSlots) {
            ReadInt32s(cursor, slot.finalHsb);
            slot.finalBlur = cursor.ReadInt32();
            slot.hsbRemaining = cursor.ReadInt32();
            slot.blurRemaining = cursor.ReadInt32();
        }
        for (auto &slot : f.effectSlots) {
            ReadInt32s(cursor, slot.startHsb);
            slot.startBlur = cursor.ReadInt32();
            slot.hsbTotal = cursor.ReadInt32();
            slot.blurTotal = cursor.ReadInt32();
        }
    }
    if (v >= 138) {
        f.mapMask = cursor.ReadInt32();
        ReadInt32s(cursor, f.choiceMargins);
        f.savedLanguage = cursor.ReadInt32();
        f.reservedText = cursor.ReadText32();
        if (cursor.overflow || !ReadTextList(cursor, f.gameFontNames)) {
            return false;
        }
    }
    if (v >= 141) {
        // Raw bytes whose lengths come from the arrays themselves, matching WriteSaveBlock.
        cursor.ReadBytes(f.inputButtons.data(), f.inputButtons.size());
        cursor.ReadBytes(f.inputKeys.data(), f.inputKeys.size());
        cursor.ReadBytes(f.inputFurther.data(), f.inputFurther.size());
    }
    if (v >= 142) {
        f.padButtonLayout = cursor.ReadInt32();
    }
    // Overflow from any fixed-size read above surfaces here, as a single check.
    return !cursor.overflow;
}

} // namespace

SystemState::SystemState() {
    if (MainInterpreterFactory.make != nullptr) {
        mainInterpreter = MainInterpreterFactory.make();
    }
    // SetDefaults reads PixelScale, ScreenWidth, TileSize and GameInfo, so the defaults depend on
    // those globals at construction.
    SetDefaults();
}

SystemState::~SystemState() {
    // -1 marks a slot that never captured, and it is not passed to DeleteSoftImage.
    for (const int32_t image : captureSoftImages) {
        if (image != -1) {
            layer_drawing::DeleteSoftImage(image);
        }
    }
}

void SystemState::CopyFrom(const SystemState &other) {
    if (this == &other) {
        return;
    }
    // Copies only the SystemStateFields part; the members below are handled one by one.
    static_cast<SystemStateFields &>(*this) = other;
    // The interpreter is duplicated through the factory, or left null when either the source has
    // none or no copy hook is set.
    mainInterpreter = other.mainInterpreter && MainInterpreterFactory.copy != nullptr
                          ? MainInterpreterFactory.copy(*other.mainInterpreter)
                          : nullptr;
    effectGraph = other.effectGraph;
    // Copies handle numbers, not the images they refer to.
    captureSoftImages = other.captureSoftImages;
    captureGraphs = other.captureGraphs;
}

void SystemState::SetDefaults() {
    const int32_t scale = std::max(PixelScale, 1);
    const int32_t width = ScreenWidth / scale;
    const int32_t tile = TileSize;
    // With ScreenWidth 1280 and PixelScale 2, width is 640, so baseFontSize is 22 and rubyFontSize
    // 10.
    baseFontSize = width >= 800 ? 28 : (width >= 640 ? 22 : 12);
    rubyFontSize = width < 640 ? 5 : 10;
    elapsedFrames = 0;
    volumeCorrections = {100, 100, 100};
    characterOffsetY = 0;
    // The conversion truncates: with tile 16, pauseCursor is {160, 68} and inputBoxPosition is
    // {75, 200}.
    pauseCursor = {static_cast<int16_t>(10 * tile), static_cast<int16_t>(tile * 4.3)};
    inputBoxPosition = {static_cast<int16_t>(tile * 4.7), static_cast<int16_t>(tile * 12.5)};
    frameSkipLevel = StartFrameSkipLevel;
    drawFraction = DrawFractionOfLevel(frameSkipLevel);
    sharpPictureScaling = 0;
    fontThickness = 5;
    smoothMapDrawing = 0;
    diagonalSpeed = {100, 100};
    screenEffectOn = 0;
    hueModes = {0, 0};
    effectSlots = {};
    // For data version 230 and up the margin is 14 / scale (7 at scale 2); otherwise it is -999.
    const int32_t margin = GameInfo.Number(kNumberDataVersion) >= 230 ? 14 / scale : -999;
    choiceMargins = {margin, margin};
    savedLanguage = -1;
    reservedText.clear();
    // Both font lists get one entry per slot, so their lengths match kGameFontSlots.
    gameFontNames.assign(kGameFontSlots, std::string());
    fontFound.assign(kGameFontSlots, 0);
    inputButtons.fill(1);
    inputKeys.fill(1);
    inputFurther.fill(1);
    padButtonLayout = 1;
}

void SystemState::StartToneChange(int32_t red, int32_t green, int32_t blue, int32_t frames) {
    // Starts from the current tone, so a change begun mid-fade continues from where the screen is.
    startTone = currentTone;
    targetTone = {static_cast<int16_t>(red), static_cast<int16_t>(green), static_cast<int16_t>(blue)};
    // frames + 1 steps, with negative frames treated as 0, so a 0-frame change still takes one
    // update.
    const int16_t total = static_cast<int16_t>(std::max(frames, 0) + 1);
    toneRemaining = total;
    toneTotal = total;
}

// The tone is target + remaining * (start − target) / total. Start 0, target 100 and total 11:
// remaining 11 gives 0, and remaining 0 gives exactly 100. Remaining is clamped to 0 before
// becoming -1, so the last update always lands on the target.
void SystemState::UpdateScreenTone() {
    const int32_t step = std::max(FrameFactor, 1);
    if (toneRemaining >= 0) {
        const int32_t total = std::max<int32_t>(toneTotal, 1);
        for (size_t i = 0; i < 3; ++i) {
            currentTone[i] =
                static_cast<int16_t>(targetTone[i] + toneRemaining * (startTone[i] - targetTone[i]) / total);
        }
        toneRemaining = toneRemaining == 0 ? -1 : static_cast<int16_t>(std::max(toneRemaining - step, 0));
    }
    if (flashRemaining > 0) {
        // May go below zero; DrawFlash treats anything up to 0 as off.
        flashRemaining = static_cast<int16_t>(flashRemaining - step);
    }
    if (screenEffectOn == 1) {
        for (auto &slot : effectSlots) {
            // Effect counters drop by 1 per call regardless of FrameFactor, and only while
            // screenEffectOn is 1.
            slot.hsbRemaining = std::max(slot.hsbRemaining - 1, 0);
            slot.blurRemaining = std::max(slot.blurRemaining - 1, 0);
        }
    }
    // Cleared each update so CaptureScreen can refresh each slot once per frame.
    capturedThisFrame = {0, 0};
}

// Three modes. reset restores white brightness. The additive pass adds the positive tone channels
// as a fill; negatives clamp to 0. The normal pass dims the non-positive channels through
// brightness. `out` is written only by the normal pass, and only when some channel is 0 or below.
void SystemState::ApplyScreenTone(bool additivePass, bool reset, int32_t *out) {
    if (reset) {
        layer_drawing::SetBrightColour(255, 255, 255);
        return;
    }
    if (additivePass) {
        layer_drawing::SetBlend(kBlendAdditive, 255);
        layer_drawing::SetBrightColour(255, 255, 255);
        if (currentTone[0] > 0 || currentTone[1] > 0 || currentTone[2] > 0) {
            layer_drawing::FillScreen(ScreenWidth, ScreenHeight, Clamp255(currentTone[0]), Clamp255(currentTone[1]),
                                      Clamp255(currentTone[2]));
        }
        return;
    }
    // When every channel is positive, only the additive pass has work to do, so brightness is left
    // as it is.
    if (currentTone[0] > 0 && currentTone[1] > 0 && currentTone[2] > 0) {
        return;
    }
    int32_t bright[3];
    for (size_t i = 0; i < 3; ++i) {
        // Tone (-100, 50, 0) gives brightness (155, 255, 255).
        bright[i] = currentTone[i] <= 0 ? currentTone[i] + 255 : 255;
    }
    layer_drawing::SetBrightColour(bright[0], bright[1], bright[2]);
    if (out != nullptr) {
        std::copy(bright, bright + 3, out);
    }
}

void SystemState::DrawFlash() const {
    if (flashRemaining <= 0) {
        return;
    }
    // The alpha fades with the remaining frames: 5 of 10 remaining gives 255 * 5 / 10 = 127.
    layer_drawing::SetBlend(kBlendAlpha, 255 * flashRemaining / std::max<int32_t>(flashTotal, 1));
    layer_drawing::SetBrightColour(255, 255, 255);
    layer_drawing::FillScreen(ScreenWidth, ScreenHeight, Clamp255(flashColour[0]), Clamp255(flashColour[1]),
                              Clamp255(flashColour[2]));
    // Resets blending so later draws are not blended with the flash's alpha.
    layer_drawing::SetBlend(kBlendNone, 255);
}

void SystemState::CreateEffectGraph() {
    // -1 means no graph, so the graph is created once and then reused.
    if (effectGraph == -1) {
        effectGraph = layer_drawing::CreateScreenGraph(ScreenWidth, ScreenHeight);
    }
}

namespace {

void ApplyEffectSlot(int32_t graph, int32_t hueMode, const ScreenEffectSlot &slot) {
    // Remaining equals total either before the first update or when both are 0. Only then are the
    // final values applied as they stand. Otherwise the value moves from start toward final: start
    // 0, final 60, remaining 5, total 10 gives 60 + (0 − 60) * 5 / 10 = 30.
    if (slot.hsbRemaining == slot.hsbTotal) {
        const bool anyFinal = slot.finalHsb[0] != 0 || slot.finalHsb[1] != 0 || slot.finalHsb[2] != 0;
        if (hueMode == 1 || (slot.hsbRemaining <= 0 && anyFinal)) {
            Services().FilterHsb(graph, hueMode, slot.finalHsb[0], slot.finalHsb[1], slot.finalHsb[2]);
        }
    } else {
        const int32_t total = std::max(slot.hsbTotal, 1);
        int32_t values[3];
        for (size_t i = 0; i < 3; ++i) {
            values[i] = slot.finalHsb[i] + (slot.startHsb[i] - slot.finalHsb[i]) * slot.hsbRemaining / total;
        }
        Services().FilterHsb(graph, hueMode, values[0], values[1], values[2]);
    }
    if (slot.blurRemaining == slot.blurTotal) {
        if (slot.blurRemaining <= 0 && slot.finalBlur != 0) {
            // finalBlur 8 gives strength 800 and argument 8, and 9 gives 900 and 16, the same
            // split as kFilterBlurWideFrom.
            Services().FilterBlur(graph, slot.finalBlur < 9 ? 8 : 16, slot.finalBlur * 100);
        }
    } else {
        const int32_t total = std::max(slot.blurTotal, 1);
        // Blur is in hundredths and capped at 1600: final 8, start 0, remaining 5, total 10 gives
        // 800 − 400 = 400.
        const int32_t strength =
            std::min(slot.finalBlur * 100 + (slot.startBlur - slot.finalBlur) * slot.blurRemaining * 100 / total, 1600);
        Services().FilterBlur(graph, strength <= kFilterBlurWideFrom ? 8 : 16, strength);
    }
}

} // namespace

// Kind 0 selects where the frame is drawn: the effect graph while effects are on, else the back
// screen. Kind 1 filters with slot 0. Kind 2 filters with slot 1 and then copies the graph to the
// back screen, so a frame runs 0, 1, 2 in that order.
void SystemState::DrawScreenEffect(int32_t kind) {
    if (kind == 0) {
        layer_drawing::SetTarget(screenEffectOn != 0 ? effectGraph : kBackScreen);
        return;
    }
    if (screenEffectOn != 1 || (kind != 1 && kind != 2)) {
        return;
    }
    const size_t slot = static_cast<size_t>(kind - 1);
    ApplyEffectSlot(effectGraph, hueModes[slot], effectSlots[slot]);
    if (kind == 2) {
        layer_drawing::SetTarget(kBackScreen);
        layer_drawing::DrawGraphAtOrigin(effectGraph);
    }
}

int32_t SystemState::CaptureScreen(int32_t kind) {
    if (kind != 1 && kind != 2) {
        return 0;
    }
    // Slot 0 the map view, slot 1 the screen; the captured-this-frame flags run the other way.
    const size_t slot = static_cast<size_t>(kind - 1);
    const size_t capturedFlag = kind == 1 ? 1 : 0;
    // A slot with no graph always captures. One that has a graph recaptures only when a request is
    // pending and it has not captured this frame.
    if (captureGraphs[slot] != -1 && !(captureRequests[slot] == 1 && capturedThisFrame[capturedFlag] == 0)) {
        return 0;
    }
    // The soft image is made once and reused for every later capture into that slot.
    if (captureSoftImages[slot] == -1) {
        captureSoftImages[slot] = layer_drawing::MakeScreenSoftImage();
    }
    layer_drawing::CaptureIntoSoftImage(captureSoftImages[slot]);
    // The previous graph is deleted before its handle is replaced.
    if (captureGraphs[slot] != -1) {
        layer_drawing::DeleteGraphHandle(captureGraphs[slot]);
    }
    captureGraphs[slot] = layer_drawing::GraphFromSoftImage(captureSoftImages[slot]);
    captureRequests[slot] = 0;
    capturedThisFrame[capturedFlag] = 1;
    return 1;
}

// Always writes the newest layout in full; ReadFields reads the same sequence behind version
// gates. A new field therefore goes at the end of both, under a new version number. Returns true
// unconditionally.
bool SystemState::WriteSaveBlock(SaveCursor &cursor) const {
    cursor.WriteByte(reservedA);
    cursor.WriteByte(reservedB);
    cursor.WriteInt32(playTime);
    cursor.WriteInt32(reservedValue);
    // Sound type 1 is used for the BGM and type 2 for the BGS; see SavedSoundNumber.
    cursor.WriteInt32(SavedSoundNumber(bgmNumber, 1));
    cursor.WriteInt32(SavedSoundNumber(bgsNumber, 2));
    // Written to keep the layout, but ReadFields skips these 8 bytes.
    cursor.WriteFloat(drawFraction);
    cursor.WriteInt32(frameSkipLevel);
    cursor.WriteInt32(spareNumber);
    for (const int32_t value : windowPositionsAndSounds) {
        cursor.WriteInt32(value);
    }
    cursor.WriteInt32(firstChoice);
    WriteInt16s(cursor, currentTone);
    WriteInt16s(cursor, targetTone);
    WriteInt16s(cursor, startTone);
    cursor.WriteInt16(toneRemaining);
    cursor.WriteInt16(toneTotal);
    WriteInt16s(cursor, flashColour);
    cursor.WriteInt16(flashRemaining);
    cursor.WriteInt16(flashTotal);
    cursor.WriteInt32(baseFontSize);
    WriteInt32s(cursor, panorama);
    WriteInt32s(cursor, fog);
    WriteInt32s(cursor, fogDraw);
    cursor.WriteByte(movingDuringEvents);
    cursor.WriteInt16(heroShadow);
    WriteInt32s(cursor, keyRepeat);
    WriteInt16s(cursor, pauseCursor);
    WriteInt16s(cursor, inputBoxPosition);
    WriteInt32s(cursor, messageSpeeds);
    cursor.WriteByte(choiceWindowShown);
    cursor.WriteInt32(cameraLocked);
    cursor.WriteInt32(textShadow);
    cursor.WriteInt32(mouseInput);
    cursor.WriteInt32(transitionGraphic);
    cursor.WriteInt32(transitionDuration);
    cursor.WriteByte(transitionFlag);
    // The count comes before the entries, as ReadTextList and ReadNumberList expect.
    cursor.WriteInt32(static_cast<int32_t>(partyGraphics.size()));
    for (const auto &text : partyGraphics) {
        cursor.WriteText32(text);
    }
    cursor.WriteInt32(static_cast<int32_t>(followerShadows.size()));
    for (const int32_t value : followerShadows) {
        cursor.WriteInt32(value);
    }
    WriteInt32s(cursor, fiveValues);
    for (const size_t slot : {0, 3, 1, 4, 2, 5}) {
        cursor.WriteInt32(keySlots[slot]);
    }
    cursor.WriteInt16(followerSpacing);
    cursor.WriteText16(messagePrefix);
    cursor.WriteText16(messageSuffix);
    cursor.WriteInt32(elapsedFrames);
    WriteInt32s(cursor, volumeCorrections);
    cursor.WriteText16(bgmFileName);
    WriteInt32s(cursor, bgmSettings);
    cursor.WriteText16(bgsFileName);
    WriteInt32s(cursor, bgsSettings);
    cursor.WriteText16(panoramaFileName);
    cursor.WriteText16(fogFileName);
    cursor.WriteByte(mouseCursorShown);
    cursor.WriteByte(followersShown);
    for (const size_t index : {0, 2, 1}) {
        cursor.WriteText16(threeTexts[index]);
    }
    // This order must match the laterNumbers table in ReadFields.
    for (const int32_t value : {characterOffsetY, stringInputSmoothing, instantRoute, rubyFontSize, mapImageMode,
                                sharpPictureScaling, fontThickness, smoothMapDrawing, mapTileNotSaved, diagonalSpeed[0],
                                diagonalSpeed[1], cameraOffset[0], cameraOffset[1]}) {
        cursor.WriteInt32(value);
    }
    cursor.WriteByte(directionInput[0]);
    cursor.WriteByte(directionInput[1]);
    cursor.WriteInt32(loopDraw);
    cursor.WriteInt32(screenEffectOn);
    WriteInt32s(cursor, hueModes);
    for (const auto &slot : effectSlots) {
        WriteInt32s(cursor, slot.finalHsb);
        cursor.WriteInt32(slot.finalBlur);
        cursor.WriteInt32(slot.hsbRemaining);
        cursor.WriteInt32(slot.blurRemaining);
    }
    for (const auto &slot : effectSlots) {
        WriteInt32s(cursor, slot.startHsb);
        cursor.WriteInt32(slot.startBlur);
        cursor.WriteInt32(slot.hsbTotal);
        cursor.WriteInt32(slot.blurTotal);
    }
    cursor.WriteInt32(mapMask);
    WriteInt32s(cursor, choiceMargins);
    cursor.WriteInt32(savedLanguage);
    cursor.WriteText32(reservedText);
    cursor.WriteInt32(static_cast<int32_t>(gameFontNames.size()));
    for (const auto &text : gameFontNames) {
        cursor.WriteText32(text);
    }
    cursor.WriteBytes(inputButtons.data(), inputButtons.size());
    cursor.WriteBytes(inputKeys.data(), inputKeys.size());
    cursor.WriteBytes(inputFurther.data(), inputFurther.size());
    cursor.WriteInt32(padButtonLayout);
    return true;
}

bool SystemState::ReadSaveBlock(SaveCursor &cursor) {
    // The block is read into a copy, so a failed read leaves this state unchanged. Overflow is
    // then set so the caller sees the failure even when only a count check failed.
    SystemStateFields fields = *this;
    if (!ReadFields(cursor, fields)) {
        cursor.overflow = true;
        return false;
    }
    static_cast<SystemStateFields &>(*this) = std::move(fields);
    const int32_t v = cursor.version;
    // Side effects run only for fields that this save's version actually carries.
    if (v >= 109) {
        Services().SetMouseCursorVisible(mouseCursorShown != 0);
    }
    if (v >= 137 && screenEffectOn != 0 && effectGraph == -1) {
        CreateEffectGraph();
    }
    if (v >= 138 && savedLanguage != -1) {
        // A savedLanguage of 0 or below selects Japanese, a positive one English; -1 leaves the
        // language as it is.
        GameLanguage = savedLanguage <= 0 ? kGameLanguageJapanese : kGameLanguageEnglish;
    }
    return true;
}

// The same parse without side effects, but directly into `fields`, so a failed read may leave them
// partly overwritten.
bool ReadSystemStateFields(SaveCursor &cursor, SystemStateFields &fields) {
    if (!ReadFields(cursor, fields)) {
        cursor.overflow = true;
        return false;
    }
    return true;
}

void StoreInputControl(const Game_Input &input, SystemStateFields &state) {
    for (size_t i = 0; i < kSavedButtonKinds.size(); ++i) {
        // inputButtons[i] holds the flag of kSavedButtonKinds[i]; inputFurther holds the mouse
        // flag and then the pad flag. RestoreInputControl applies the same mapping in reverse.
        state.inputButtons[i] = input.kindEnabled[static_cast<size_t>(kSavedButtonKinds[i])];
    }
    state.inputKeys = input.keyEnabled;
    state.inputFurther = {input.kindEnabled[kInputMouse], input.kindEnabled[kInputPad]};
}

void RestoreInputControl(const SystemStateFields &state, Game_Input &input) {
    for (size_t i = 0; i < kSavedButtonKinds.size(); ++i) {
        input.kindEnabled[static_cast<size_t>(kSavedButtonKinds[i])] = state.inputButtons[i];
    }
    input.keyEnabled = state.inputKeys;
    input.kindEnabled[kInputMouse] = state.inputFurther[0];
    input.kindEnabled[kInputPad] = state.inputFurther[1];
}
