// What the variables and the system state reach outside game data: the
// characters and the map, the interpreter, input, sound, the download, the
// random generator and the window. Every method is pure: the player installs
// one complete implementation at start-up (SetGameServices), whose methods
// call the real owners, and tests install a test class of their own.
#pragma once

#include <cstdint>
#include <string>

// A character on the map as variable codes see it: a map event, the hero or a
// follower. Positions are on the half-tile grid.
class VariableCharacter {
public:
    virtual ~VariableCharacter() = default;
    virtual int32_t HalfTileX() const = 0;
    virtual int32_t HalfTileY() const = 0;
    virtual void SetHalfTileX(int32_t value) = 0;
    virtual void SetHalfTileY(int32_t value) = 0;
    virtual int32_t Height() const = 0;
    virtual void SetHeight(int32_t value) = 0;
    // The first entry of the shadow list; false when the list is empty.
    virtual bool GetShadow(uint8_t *shadow) const = 0;
    virtual void SetShadow(uint8_t shadow) = 0;
    virtual int32_t Direction() const = 0;
    virtual void SetDirection(int16_t direction) = 0;
    // The graphic holds frames for the four diagonal directions.
    virtual bool HasDiagonalFrames() const = 0;
    virtual int32_t PixelOffsetX() const = 0;
    virtual int32_t PixelOffsetY() const = 0;
    virtual void MoveByPixels(int32_t dx, int32_t dy) = 0;
    virtual std::string GraphicName() const = 0;
    // Also asks the sprites to reload their graphics.
    virtual void SetGraphicName(const std::string &name) = 0;
    // Map events choose their page anew before a field is changed; the hero
    // and followers have no page, and their implementation does nothing.
    virtual void Refresh() = 0;
};

// The current map's scroll as system variables 104 and 105 see it.
struct MapScrollState {
    bool loaded = false; // there is a current map
    int32_t width = 0;   // tiles
    int32_t height = 0;
    bool loopX = false;
    bool loopY = false;
    int32_t scrollX = 0; // quarter pixels
    int32_t scrollY = 0;
};

// The readings of the running download.
struct DownloadReadings {
    int32_t received = 0;
    int32_t expected = -1;
    int32_t speed = 0;
    int32_t secondsConnected = 0;
    int32_t secondsRemaining = 0;
    int32_t state = 0; // -1 failed, 0 running, 1 finished
    int32_t httpStatus = -1;
};

class GameServices {
public:
    virtual ~GameServices() = default;

    // ---- Map and characters.
    virtual int32_t CurrentMapNumber() = 0; // -1 without a map
    virtual VariableCharacter *FindMapEvent(int32_t id) = 0;
    virtual VariableCharacter *PartyMember(int32_t k) = 0; // 0 the hero, 1..5 followers
    virtual int32_t FollowerCount() = 0;
    virtual bool HeroMoving() = 0;
    virtual MapScrollState MapScroll() = 0;
    virtual void SetMapScroll(int32_t x, int32_t y) = 0; // quarter pixels
    virtual void ReloadFog() = 0;                        // when a fog layer exists
    virtual void ReloadPanorama() = 0;                   // when a panorama layer exists

    // ---- Interpreter, messages and choices.
    virtual bool MessageShown() = 0;
    virtual bool MainInterpreterRunning() = 0;
    virtual int32_t ChoiceCursor() = 0;      // -1 when no choice is open
    virtual std::string MessageText() = 0;   // the latest message text
    virtual std::string CallStackText() = 0; // of the executing interpreter

    // ---- Input.
    virtual int32_t GetKeyConfig(int32_t slot, bool keyboard) = 0;
    virtual void SetKeyConfig(int32_t code, int32_t slot, bool keyboard) = 0;
    virtual std::string GetKeyConfigName(int32_t slot, bool keyboard) = 0;
    // The first pad, from the input layer.
    virtual bool PadConnected() = 0;
    virtual std::string PadName() = 0; // its instance name
    virtual int32_t PadKind() = 0;     // index into the pad kind names

    // ---- The game's random generator.
    virtual uint32_t NextRandom() = 0;
    virtual int32_t RandomState() = 0;
    virtual void SetRandomState(int32_t state) = 0;

    // ---- Sound.
    virtual void FadeBgm(int32_t volume) = 0; // to a volume in percent
    virtual void FadeBgs(int32_t volume) = 0;
    virtual void SetBgmTempo(int32_t tempo) = 0; // percent
    virtual void SetBgsFrequency(int32_t percent) = 0;

    // ---- Download.
    virtual DownloadReadings Download() = 0;
    virtual void AbortDownload() = 0;

    // ---- Shell.
    virtual void SetFrameSkipLevel(int32_t level) = 0; // clamps and applies it
    virtual void ResetGameFontCache() = 0;
    virtual void ReloadGraphics() = 0;
    virtual int32_t MillisecondsIntoPlaySecond() = 0;
    virtual bool HardwareRendering() = 0;

    // ---- Image filters on a whole graph (screen effects).
    // Graph, hue mode, hue, saturation, brightness.
    virtual void FilterHsb(int32_t graph, int32_t hueMode, int32_t hue, int32_t saturation, int32_t brightness) = 0;
    // Graph, pixel width, strength x 100.
    virtual void FilterBlur(int32_t graph, int32_t width, int32_t strength) = 0;

    // ---- Window and mouse.
    virtual bool WindowActive() = 0;
    virtual void GetMousePosition(int32_t *x, int32_t *y) = 0; // client pixels
    virtual void SetMousePosition(int32_t x, int32_t y) = 0;
    virtual void SetMouseCursorVisible(bool visible) = 0;
    virtual double WindowScale() = 0;
    virtual void SetWindowScale(double scale) = 0;
    virtual void SetWindowStyleMode(int32_t mode) = 0;
    virtual void RestoreWindow() = 0;
    virtual void MaximiseWindow() = 0;
    virtual bool WindowMaximised() = 0;
    // The client size a window may take on the desktop in use.
    virtual void FullScreenClientSize(int32_t *width, int32_t *height) = 0;
    virtual void ChangeWindowMode(bool window) = 0;
    virtual void SetDrawTargetBackScreen() = 0;
    // Moves a window whose top edge is above the screen down into it.
    virtual void KeepWindowOnScreen() = 0;
};

// Readings that the interpreter area provides; start-up installs them, and the
// player's services answer through them.
struct InterpreterReadings {
    bool (*mainInterpreterRunning)() = nullptr;
    std::string (*callStackText)() = nullptr;
};
extern InterpreterReadings InterpreterReadingHooks;

// The services in use. Using them before any are installed is a fault of the
// program: it is reported and the program ends.
GameServices &Services();
// Installs the services (not owned); null uninstalls them.
void SetGameServices(GameServices *services);
