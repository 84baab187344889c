// The player's service tables, wired to the real owners.
#include "game/scene/player_services.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/interpreter/interpreter_services.h"
#include "game/map/game_map.h"
#include "game/map/map_readings.h"
#include "game/map/map_services.h"
#include "game/map/map_sound.h"
#include "game/scene/game_scene.h"
#include "game/scene/game_start.h"
#include "game/scene/graphics_restore.h"
#include "game/scene/player_window_calls.h"
#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/shell/debug_window.h"
#include "game/shell/game_input.h"
#include "game/shell/game_replay.h"
#include "game/shell/game_runtime.h"
#include "game/shell/game_sound.h"
#include "game/shell/key_config.h"
#include "game/shell/midi_player.h"
#include "game/shell/runtime_values.h"
#include "game/shell/screen_services.h"
#include "rezov/input/pads.h"
#include "rezov/sound/sound_control.h"

// The text area's font cache (its header and the system state's name the
// font slot count each in its own way, so only this declaration is taken).
void ResetGameFontCache();

namespace {

// Fills the map's game-services table. Most members forward one-for-one to the window, picture,
// key-config, sound and random-number owners. The rest read runtime values directly or go through
// the interpreter's reading hooks, which may be absent.
class PlayerGameServices final : public MapGameServices {
public:
    bool MessageShown() override;
    bool MainInterpreterRunning() override;
    int32_t ChoiceCursor() override;
    std::string MessageText() override;
    std::string CallStackText() override;
    int32_t GetKeyConfig(int32_t slot, bool keyboard) override;
    void SetKeyConfig(int32_t code, int32_t slot, bool keyboard) override;
    std::string GetKeyConfigName(int32_t slot, bool keyboard) override;
    bool PadConnected() override { return player_window::PadConnected(); }
    std::string PadName() override { return player_window::PadName(); }
    int32_t PadKind() override { return player_window::PadKind(); }
    uint32_t NextRandom() override;
    int32_t RandomState() override;
    void SetRandomState(int32_t state) override;
    void FadeBgm(int32_t volume) override;
    void FadeBgs(int32_t volume) override;
    void SetBgmTempo(int32_t tempo) override;
    void SetBgsFrequency(int32_t percent) override;
    // Qualified with ::, so the free function is reached; unqualified, the name would find this
    // override and call itself again. The same holds for the other ::-qualified forwards.
    void SetFrameSkipLevel(int32_t level) override { ::SetFrameSkipLevel(level); }
    void ResetGameFontCache() override { ::ResetGameFontCache(); }
    void ReloadGraphics() override { ::ReloadGraphics(); }
    int32_t MillisecondsIntoPlaySecond() override;
    bool HardwareRendering() override { return player_window::HardwareRendering(); }
    void FilterHsb(int32_t graph, int32_t hueMode, int32_t hue, int32_t saturation, int32_t brightness) override {
        picture_layer::FilterHsbGraph(graph, hueMode, hue, saturation, brightness);
    }
    void FilterBlur(int32_t graph, int32_t width, int32_t strength) override {
        picture_layer::FilterGaussGraph(graph, width, strength);
    }
    bool WindowActive() override { return player_window::WindowActive(); }
    void GetMousePosition(int32_t *x, int32_t *y) override { player_window::GetMousePosition(x, y); }
    void SetMousePosition(int32_t x, int32_t y) override { player_window::SetMousePosition(x, y); }
    void SetMouseCursorVisible(bool visible) override { player_window::SetMouseCursorVisible(visible); }
    double WindowScale() override { return player_window::WindowScale(); }
    void SetWindowScale(double scale) override { player_window::SetWindowScale(scale); }
    void SetWindowStyleMode(int32_t mode) override { player_window::SetWindowStyleMode(mode); }
    void RestoreWindow() override { player_window::RestoreWindow(); }
    void MaximiseWindow() override { player_window::MaximiseWindow(); }
    bool WindowMaximised() override { return player_window::WindowMaximised(); }
    void FullScreenClientSize(int32_t *width, int32_t *height) override {
        player_window::FullScreenClientSize(width, height);
    }
    void ChangeWindowMode(bool window) override { player_window::ChangeWindowMode(window); }
    void SetDrawTargetBackScreen() override { player_window::SetDrawTargetBackScreen(); }
    void KeepWindowOnScreen() override { player_window::KeepWindowOnScreen(); }
};

// Fills the map's interpreter-services table: transition and frame timing, the held-screen
// capture, the numbered system readings and the layer's string input.
class PlayerInterpreterServices final : public MapInterpreterServices {
public:
    bool TransitionRunning() override;
    int64_t MicrosecondsSinceFrameStart() override;
    void CaptureHeldScreen() override;
    // Always the normal exit code: the interpreter's end of game goes through ExitGame like a
    // window close.
    void ExitGame() override { ::ExitGame(kExitNormal); }
    int32_t DebugWindowState() override { return DebugWindow.open; }
    int32_t SystemInformation(int32_t n) override;
    bool PictureValue(int32_t id, int32_t kind, int32_t *value) override { return ReadPictureValue(id, kind, value); }
    bool EscapePressed() override { return GameInput.escPressed != 0; }
    bool AutoEnterPressed() override { return GameInput.autoEnter != 0; }
    int32_t StartStringInput(int32_t maxLength, bool escapeCancels, const std::string &initialText) override {
        return StartLayerStringInput(maxLength, escapeCancels, initialText);
    }
    int32_t StringInputState(int32_t handle) override { return LayerStringInputState(handle); }
    std::string StringInputText(int32_t handle) override { return LayerStringInputText(handle); }
    void DeleteStringInput(int32_t handle) override { DeleteLayerStringInput(handle); }
};

// Namespace-scope objects, so the pointers that InstallPlayerServices hands out refer to storage
// that outlives every caller's frame.
PlayerGameServices GameServicesOfPlayer;
PlayerInterpreterServices InterpreterServicesOfPlayer;

// A mouse button as the extended variable command reads it: 2 newly pressed, 1 held.
int32_t ButtonReading(uint8_t pressed, uint8_t held) {
    // For example, pressed 1 with held 1 gives 2, pressed 0 with held 1 gives 1, and both 0 give
    // 0.
    return pressed != 0 ? 2 : held != 0 ? 1 : 0;
}

// The number now playing of a sound kind; -1 beyond the list's own entries
// (the spare entries hold sounds played by file name).
int32_t PlayingNumber(int32_t number, int32_t kind) {
    // kind indexes spareStarts, so it must be a valid sound kind. With spareStarts 100, number 99
    // reads 99, while 100 and -1 both read -1.
    return number >= 0 && number < GameRuntime.spareStarts[static_cast<size_t>(kind)] ? number : -1;
}

// 0 when there is neither a BGM handle nor a MIDI BGM. A MIDI BGM is read from element 2 of the
// player's status array, and any other BGM from its sound handle, with a negative reading raised
// to 0.
int32_t BgmPositionMs() {
    if (GameSound.currentBgm == 0 && !GameSound.bgmIsMidi) {
        return 0;
    }
    if (GameSound.bgmIsMidi) {
        std::array<int32_t, 5> status{};
        GetMidiPlayer().GetPlayerStatus(status.data());
        return status[2];
    }
    return static_cast<int32_t>(std::max<int64_t>(0, GetSoundHandlePositionMs(GameSound.currentBgm)));
}

// Same choice as BgmPositionMs, but a MIDI BGM reads element 1 of the SMF information for
// GameSound.midiListId.
int32_t BgmLengthMs() {
    if (GameSound.currentBgm == 0 && !GameSound.bgmIsMidi) {
        return 0;
    }
    if (GameSound.bgmIsMidi) {
        std::array<int32_t, 9> information{};
        GetMidiPlayer().GetSmfInformation(information.data(), GameSound.midiListId);
        return information[1];
    }
    return static_cast<int32_t>(std::max<int64_t>(0, GetSoundHandleLengthMs(GameSound.currentBgm)));
}

// length picks the handle's length over its position. With no BGS handle the reading is 0, and
// negative readings are raised to 0 before the cut to 32 bits.
int32_t BgsReading(bool length) {
    if (GameSound.currentBgs == 0) {
        return 0;
    }
    const int64_t ms =
        length ? GetSoundHandleLengthMs(GameSound.currentBgs) : GetSoundHandlePositionMs(GameSound.currentBgs);
    return static_cast<int32_t>(std::max<int64_t>(0, ms));
}

} // namespace

bool PlayerInterpreterServices::TransitionRunning() {
    // A prepared transition (drawing suspended) that one of the two running
    // flags has taken over.
    return GameRuntime.drawingSuspended && (GameRuntime.transitionActive || GameRuntime.screenHeld);
}

int64_t PlayerInterpreterServices::MicrosecondsSinceFrameStart() {
    if (CurrentScene == nullptr) {
        return 0;
    }
    // Frame-clock microseconds since the scene's recorded frame start. 0 while no scene exists,
    // which is before GameMain makes it and after GameMain resets it.
    return CurrentFrameClock().microseconds() - CurrentScene->timing.frameStartUs;
}

void PlayerInterpreterServices::CaptureHeldScreen() {
    // The scale is at least 1, so the division is defined. The size is rounded down to a multiple
    // of it; for example, width 641 at scale 2 captures 640.
    const int32_t scale = std::max(PixelScale, 1);
    Screen().CaptureDrawScreenToGraph(ScreenWidth / scale * scale, ScreenHeight / scale * scale,
                                      GameRuntime.screenBuffer2);
}

// The numbered readings of the extended variable command. Any number not listed, such as 14 to 19
// or 22 to 24, reads 0.
int32_t PlayerInterpreterServices::SystemInformation(int32_t n) {
    const Game_Input &input = GameInput;
    switch (n) {
    case 0:
        // While a transfer is pending, the destination map counts as the current one.
        return GameRuntime.transferPending ? GameRuntime.targetMap : GameMap.mapNumber;
    case 1:
        return PlayingNumber(GlobalSystemState.bgmNumber, kSoundBgm);
    case 2:
        return PlayingNumber(GlobalSystemState.bgsNumber, kSoundBgs);
    case 3:
        return BgmPositionMs();
    case 4:
        return BgsReading(false);
    case 5:
        return BgmLengthMs();
    case 6:
        return BgsReading(true);
    case 7:
        return ButtonReading(input.mouseLeftPressed, input.mouseLeft);
    case 8:
        return ButtonReading(input.mouseRightPressed, input.mouseRight);
    case 9:
        return ButtonReading(input.mouseMiddlePressed, input.mouseMiddle);
    case 10:
        return input.wheel;
    case 11:
        return input.mouseDX;
    case 12:
        return input.mouseDY;
    case 13:
        // -1 while the map number is negative; otherwise the event found at the mouse's position.
        return GameMap.mapNumber >= 0 ? ReadEventUnderMouse(input.mouseX, input.mouseY) : -1;
    case 20:
        return input.mouseX;
    case 21:
        return input.mouseY;
    case 25:
        return GameMap.definition.header.tileSet;
    case 26:
        return static_cast<int32_t>(GameMap.events.size());
    case 27:
        return IsXInputPad(1);
    default:
        return 0;
    }
}

// False when the hook is not installed; otherwise the hook's own answer.
bool PlayerGameServices::MainInterpreterRunning() {
    return InterpreterReadingHooks.mainInterpreterRunning != nullptr &&
           InterpreterReadingHooks.mainInterpreterRunning();
}

// Empty when the hook is not installed.
std::string PlayerGameServices::CallStackText() {
    return InterpreterReadingHooks.callStackText != nullptr ? InterpreterReadingHooks.callStackText() : std::string();
}

int32_t PlayerGameServices::GetKeyConfig(int32_t slot, bool keyboard) {
    // Qualified to reach the key-config free function of the same name.
    return ::GetKeyConfig(slot, keyboard);
}

void PlayerGameServices::SetKeyConfig(int32_t code, int32_t slot, bool keyboard) {
    ::SetKeyConfig(code, slot, keyboard);
}

std::string PlayerGameServices::GetKeyConfigName(int32_t slot, bool keyboard) {
    return ::GetKeyConfigName(slot, keyboard);
}

// NextRandom, RandomState and SetRandomState all go through GameRandom, told apart by its first
// argument 0, 1 or 2. The state crosses the signed and unsigned casts with its bit pattern
// unchanged.
uint32_t PlayerGameServices::NextRandom() {
    return GameRandom(0, 0);
}

int32_t PlayerGameServices::RandomState() {
    return static_cast<int32_t>(GameRandom(1, 0));
}

void PlayerGameServices::SetRandomState(int32_t state) {
    GameRandom(2, static_cast<uint32_t>(state));
}

// MessageShown, ChoiceCursor and MessageText return the runtime values as last stored there;
// nothing is computed here.
bool PlayerGameServices::MessageShown() {
    return GameRuntime.messageWindowOpen;
}

int32_t PlayerGameServices::ChoiceCursor() {
    return GameRuntime.choiceSelected;
}

std::string PlayerGameServices::MessageText() {
    return GameRuntime.lastMessageText;
}

int32_t PlayerGameServices::MillisecondsIntoPlaySecond() {
    // Steady-clock milliseconds, cut to 32 bits, minus GameRuntime.secondMark, then clamped to 0
    // through 1999. For example, 2500 ms after the mark reads 1999, and a clock behind the mark
    // reads 0.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    return std::clamp(ms - GameRuntime.secondMark, 0, 1999);
}

void PlayerGameServices::FadeBgm(int32_t volume) {
    GameSound.FadeBgmTo(volume);
}

void PlayerGameServices::FadeBgs(int32_t volume) {
    GameSound.FadeBgsTo(volume);
}

void PlayerGameServices::SetBgmTempo(int32_t tempo) {
    GameSound.SetBgmTempo(tempo);
}

void PlayerGameServices::SetBgsFrequency(int32_t percent) {
    GameSound.SetBgsFrequency(percent);
}

// Run from InstallGameAreas before GameMain. The map and interpreter areas get the two tables, and
// the map's sound is installed after them.
void InstallPlayerServices() {
    SetGameServices(&GameServicesOfPlayer);
    SetInterpreterServices(&InterpreterServicesOfPlayer);
    InstallMapSound();
}
