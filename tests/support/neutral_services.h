// Test classes of the game's two service tables. The map answers nothing (no
// map, no characters), the window, sound, download and filters do nothing;
// what lives in the game's own records is read there: the message and choice
// state of the runtime record, the key configuration, the random generator,
// the interpreter's readings and the layer's key-input handles.
//
// NeutralGameAnswers and NeutralFrameAnswers complete a table whose map part
// a test takes from the map (MapGameServices, MapInterpreterServices).
// test_main installs a NeutralGameServices, a NeutralInterpreterServices and
// a SilentMapSound before any test runs; InstallNeutralServices puts them back.
#pragma once

#include <string>

#include "game/data/game_services.h"
#include "game/interpreter/interpreter_services.h"
#include "game/map/game_map.h"

// Everything but the map and characters.
template <class Base> class NeutralGameAnswers : public Base {
public:
    bool MessageShown() override;
    bool MainInterpreterRunning() override;
    int32_t ChoiceCursor() override;
    std::string MessageText() override;
    std::string CallStackText() override;
    int32_t GetKeyConfig(int32_t slot, bool keyboard) override;
    void SetKeyConfig(int32_t code, int32_t slot, bool keyboard) override;
    std::string GetKeyConfigName(int32_t slot, bool keyboard) override;
    bool PadConnected() override { return false; }
    std::string PadName() override { return {}; }
    int32_t PadKind() override { return 0; }
    uint32_t NextRandom() override;
    int32_t RandomState() override;
    void SetRandomState(int32_t state) override;
    void FadeBgm(int32_t) override {}
    void FadeBgs(int32_t) override {}
    void SetBgmTempo(int32_t) override {}
    void SetBgsFrequency(int32_t) override {}
    DownloadReadings Download() override { return {}; }
    void AbortDownload() override {}
    void SetFrameSkipLevel(int32_t) override {}
    void ResetGameFontCache() override {}
    void ReloadGraphics() override {}
    int32_t MillisecondsIntoPlaySecond() override { return 0; }
    bool HardwareRendering() override { return false; }
    void FilterHsb(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void FilterBlur(int32_t, int32_t, int32_t) override {}
    bool WindowActive() override { return true; }
    void GetMousePosition(int32_t *x, int32_t *y) override { *x = *y = 0; }
    void SetMousePosition(int32_t, int32_t) override {}
    void SetMouseCursorVisible(bool) override {}
    double WindowScale() override { return 1.0; }
    void SetWindowScale(double) override {}
    void SetWindowStyleMode(int32_t) override {}
    void RestoreWindow() override {}
    void MaximiseWindow() override {}
    bool WindowMaximised() override { return false; }
    void FullScreenClientSize(int32_t *width, int32_t *height) override { *width = *height = 0; }
    void ChangeWindowMode(bool) override {}
    void SetDrawTargetBackScreen() override {}
    void KeepWindowOnScreen() override {}
};

class NeutralGameServices : public NeutralGameAnswers<GameServices> {
public:
    int32_t CurrentMapNumber() override { return -1; }
    VariableCharacter *FindMapEvent(int32_t) override { return nullptr; }
    VariableCharacter *PartyMember(int32_t) override { return nullptr; }
    int32_t FollowerCount() override { return 0; }
    bool HeroMoving() override { return false; }
    MapScrollState MapScroll() override { return {}; }
    void SetMapScroll(int32_t, int32_t) override {}
    void ReloadFog() override {}
    void ReloadPanorama() override {}
};

// Everything but the map's events, routes and readings.
template <class Base> class NeutralFrameAnswers : public Base {
public:
    bool TransitionRunning() override { return false; }
    int64_t MicrosecondsSinceFrameStart() override { return 0; }
    void CaptureHeldScreen() override {}
    void ExitGame() override {}
    int32_t DebugWindowState() override { return 0; }
    int32_t SystemInformation(int32_t) override { return 0; }
    bool PictureValue(int32_t, int32_t, int32_t *) override { return false; }
    bool EscapePressed() override { return false; }
    bool AutoEnterPressed() override { return false; }
    int32_t StartStringInput(int32_t maxLength, bool escapeCancels, const std::string &initialText) override {
        return StartLayerStringInput(maxLength, escapeCancels, initialText);
    }
    int32_t StringInputState(int32_t handle) override { return LayerStringInputState(handle); }
    std::string StringInputText(int32_t handle) override { return LayerStringInputText(handle); }
    void DeleteStringInput(int32_t handle) override { DeleteLayerStringInput(handle); }
};

class NeutralInterpreterServices : public NeutralFrameAnswers<InterpreterServices> {
public:
    void SetMapRefreshNeeded() override {}
    void RefreshMapIfNeeded() override {}
    bool TakeStartedMapEvent(int32_t *, std::vector<EventCommand> *) override { return false; }
    void RestoreMapEventFacing(int32_t) override {}
    bool MapEventPageList(int32_t, int32_t, bool, std::vector<EventCommand> *) override { return false; }
    void RequestMapEventStart(int32_t) override {}
    bool EraseMapEvent(int32_t, int32_t) override { return false; }
    bool ForcedRouteRunning(VariableCharacter *) override { return false; }
    bool AnyForcedRouteRunning() override { return false; }
    bool MapScrolling() override { return false; }
    int32_t CharacterInformation(VariableCharacter *, int32_t, int32_t) override { return 0; }
    int32_t MapPositionInformation(int32_t, int32_t, int32_t, bool) override { return 0; }
};

// The map's sound front that plays nothing: nothing started, nothing playing.
class SilentMapSound : public MapSoundServices {
public:
    int32_t PlayByFileName(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const std::string &,
                           int32_t *) override {
        return -10;
    }
    void Play(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    int32_t CurrentNumber(int32_t) override { return -1; }
    int32_t PieceVolume(int32_t) override { return 100; }
    void RestartVolume(int32_t, int32_t) override {}
    void Reset() override {}
};

// Puts back the neutral tables that test_main installed.
void InstallNeutralGameServices();
void InstallNeutralInterpreterServices();
void InstallSilentMapSound();
// All three.
void InstallNeutralServices();

// The definitions of NeutralGameAnswers' reading methods.
#include "support/neutral_services_impl.h"
