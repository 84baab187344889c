// Test fakes of the game services: characters with plain fields, a map with a
// scroll, a stepped random generator and a log of the calls that act on the
// window, sound and shell. Installed while the object lives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/data/game_services.h"
#include "support/neutral_services.h"

// Provides a fake character and fake game services for tests, each holding its state in public
// fields. FakeCharacter's overrides read and write plain fields, so a test can set a position,
// height, direction, shadow or graphic name and then read back what the code under test changed.
// FakeGameServices stands in for the map, party, scroll, random generator, pad, download and
// window, answering from its fields. It reports calls that act on sound, graphics and the window
// as text lines in `calls`, e.g. "FadeBgm 50" or "RestoreWindow". Constructing it installs it as
// the game services and destroying it installs the neutral ones, so a test keeps one alive across
// the code it exercises.
class FakeCharacter : public VariableCharacter {
public:
    int32_t halfX = 0, halfY = 0, height = 0, direction = 2, offsetX = 0, offsetY = 0;
    // Starts with one entry of 0, so a new character reports a shadow of 0; clearing the vector
    // makes GetShadow fail.
    std::vector<uint8_t> shadows{0};
    bool diagonal = false;
    std::string graphic;
    int refreshes = 0;

    int32_t HalfTileX() const override { return halfX; }
    int32_t HalfTileY() const override { return halfY; }
    void SetHalfTileX(int32_t value) override { halfX = value; }
    void SetHalfTileY(int32_t value) override { halfY = value; }
    int32_t Height() const override { return height; }
    void SetHeight(int32_t value) override { height = value; }
    bool GetShadow(uint8_t *shadow) const override;
    void SetShadow(uint8_t shadow) override;
    int32_t Direction() const override { return direction; }
    // The 16-bit argument is widened into the 32-bit field, so Direction returns exactly what was
    // set.
    void SetDirection(int16_t value) override { direction = value; }
    bool HasDiagonalFrames() const override { return diagonal; }
    int32_t PixelOffsetX() const override { return offsetX; }
    int32_t PixelOffsetY() const override { return offsetY; }
    // Offsets accumulate across calls, so two moves of (3, 0) leave offsetX at 6 until a test
    // resets it.
    void MoveByPixels(int32_t dx, int32_t dy) override {
        offsetX += dx;
        offsetY += dy;
    }
    std::string GraphicName() const override { return graphic; }
    void SetGraphicName(const std::string &name) override { graphic = name; }
    // Counts calls so a test can assert how many refreshes a command caused.
    void Refresh() override { ++refreshes; }
};

class FakeGameServices : public NeutralGameServices {
public:
    FakeGameServices();
    ~FakeGameServices() override;
    FakeGameServices(const FakeGameServices &) = delete;
    FakeGameServices &operator=(const FakeGameServices &) = delete;

    int32_t mapNumber = 1;
    std::map<int32_t, FakeCharacter> events;
    // FollowerCount depends on this vector, so tests add followers by pushing more characters
    // after the hero.
    std::vector<FakeCharacter> party{FakeCharacter{}}; // [0] the hero
    MapScrollState scroll;
    // The seed that NextRandom steps and that RandomState and SetRandomState expose as a signed
    // value.
    uint32_t randomState = 1;
    DownloadReadings download;
    double windowScale = 1.0;
    int32_t fullWidth = 1920, fullHeight = 1040;
    int32_t mouseX = 0, mouseY = 0;
    bool active = true;
    bool maximised = false;
    bool padConnected = false;
    int32_t padKind = 0;
    // Calls that act outside game data, in order, e.g. "FadeBgm 50".
    std::vector<std::string> calls;

    int32_t CurrentMapNumber() override { return mapNumber; }
    VariableCharacter *FindMapEvent(int32_t id) override;
    VariableCharacter *PartyMember(int32_t k) override;
    // Counts everyone after the hero: the default single-member party gives 0, and an emptied
    // party gives -1.
    int32_t FollowerCount() override { return static_cast<int32_t>(party.size()) - 1; }
    MapScrollState MapScroll() override { return scroll; }
    void SetMapScroll(int32_t x, int32_t y) override;
    void ReloadFog() override { Log("ReloadFog"); }
    void ReloadPanorama() override { Log("ReloadPanorama"); }
    bool PadConnected() override { return padConnected; }
    std::string PadName() override { return "pad"; }
    int32_t PadKind() override { return padKind; }
    uint32_t NextRandom() override;
    // The unsigned state is reinterpreted as signed, so states of 0x80000000 and above read as
    // negative and round-trip through SetRandomState unchanged.
    int32_t RandomState() override { return static_cast<int32_t>(randomState); }
    void SetRandomState(int32_t state) override { randomState = static_cast<uint32_t>(state); }
    void FadeBgm(int32_t volume) override { Log("FadeBgm", volume); }
    void FadeBgs(int32_t volume) override { Log("FadeBgs", volume); }
    void SetBgmTempo(int32_t percent) override { Log("SetBgmTempo", percent); }
    void SetBgsFrequency(int32_t percent) override { Log("SetBgsFrequency", percent); }
    DownloadReadings Download() override { return download; }
    void AbortDownload() override { Log("AbortDownload"); }
    void SetFrameSkipLevel(int32_t level) override { Log("SetFrameSkipLevel", level); }
    void ResetGameFontCache() override { Log("ResetGameFontCache"); }
    void ReloadGraphics() override { Log("ReloadGraphics"); }
    // A fixed answer, so tests that depend on the position within the play second are repeatable.
    int32_t MillisecondsIntoPlaySecond() override { return 2500; }
    bool HardwareRendering() override { return false; }
    void FilterHsb(int32_t graph, int32_t hueMode, int32_t hue, int32_t saturation, int32_t brightness) override;
    void FilterBlur(int32_t graph, int32_t width, int32_t strength) override;
    bool WindowActive() override { return active; }
    void GetMousePosition(int32_t *x, int32_t *y) override;
    void SetMousePosition(int32_t x, int32_t y) override;
    // Booleans are logged as 1 or 0, e.g. "SetMouseCursorVisible 0".
    void SetMouseCursorVisible(bool visible) override { Log("SetMouseCursorVisible", visible ? 1 : 0); }
    double WindowScale() override { return windowScale; }
    void SetWindowScale(double scale) override;
    void SetWindowStyleMode(int32_t mode) override { Log("SetWindowStyleMode", mode); }
    void RestoreWindow() override {
        maximised = false;
        Log("RestoreWindow");
    }
    void MaximiseWindow() override {
        maximised = true;
        Log("MaximiseWindow");
    }
    bool WindowMaximised() override { return maximised; }
    void FullScreenClientSize(int32_t *width, int32_t *height) override;
    void ChangeWindowMode(bool window) override { Log("ChangeWindowMode", window ? 1 : 0); }
    void SetDrawTargetBackScreen() override { Log("SetDrawTargetBackScreen"); }
    void KeepWindowOnScreen() override { Log("KeepWindowOnScreen"); }

private:
    void Log(const std::string &name) { calls.push_back(name); }
    // Appends the value after one space, e.g. Log("FadeBgs", 30) records "FadeBgs 30".
    void Log(const std::string &name, int64_t value) { calls.push_back(name + " " + std::to_string(value)); }
};
