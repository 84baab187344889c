// What the variables and the system state reach outside game data: the
// characters and the map, the interpreter, input, sound, the download, the
// random generator and the window. Each owner fills its part of one
// GameServices object at start-up (a derived class overriding what it owns);
// what nobody overrides gives the neutral answer noted. The window and mouse
// calls default to the multimedia layer's window area.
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
    // Map events choose their page anew before a field is changed; a no-op for
    // the hero and followers.
    virtual void Refresh() {}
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
    virtual int32_t CurrentMapNumber() { return -1; } // -1 without a map
    virtual VariableCharacter *FindMapEvent(int32_t) { return nullptr; }
    virtual VariableCharacter *PartyMember(int32_t) { return nullptr; } // 0 the hero, 1..5 followers
    virtual int32_t FollowerCount() { return 0; }
    virtual bool HeroMoving() { return false; }
    virtual MapScrollState MapScroll() { return {}; }
    virtual void SetMapScroll(int32_t, int32_t) {} // quarter pixels
    virtual void ReloadFog() {}                    // when a fog layer exists
    virtual void ReloadPanorama() {}               // when a panorama layer exists

    // ---- Interpreter, messages and choices.
    virtual bool MessageShown();
    virtual bool MainInterpreterRunning(); // default: InterpreterReadingHooks
    virtual int32_t ChoiceCursor();        // -1 when no choice is open
    virtual std::string MessageText();     // the latest message text
    virtual std::string CallStackText();   // default: InterpreterReadingHooks

    // ---- Input (default: the key configuration of the running game's settings).
    virtual int32_t GetKeyConfig(int32_t slot, bool keyboard);
    virtual void SetKeyConfig(int32_t code, int32_t slot, bool keyboard);
    virtual std::string GetKeyConfigName(int32_t slot, bool keyboard);
    // The first pad, from the input layer.
    virtual bool PadConnected();
    virtual std::string PadName(); // its instance name
    virtual int32_t PadKind();     // index into the pad kind names

    // ---- The game's random generator (default: GameRandom).
    virtual uint32_t NextRandom();
    virtual int32_t RandomState();
    virtual void SetRandomState(int32_t state);

    // ---- Sound.
    // (default: the game's sound front)
    virtual void FadeBgm(int32_t volume); // to a volume in percent
    virtual void FadeBgs(int32_t volume);
    virtual void SetBgmTempo(int32_t tempo); // percent
    virtual void SetBgsFrequency(int32_t percent);

    // ---- Download.
    virtual DownloadReadings Download() { return {}; }
    virtual void AbortDownload() {}

    // ---- Shell.
    virtual void SetFrameSkipLevel(int32_t) {}
    virtual void ResetGameFontCache() {}
    virtual void ReloadGraphics() {}
    virtual int32_t MillisecondsIntoPlaySecond();
    virtual bool HardwareRendering();

    // ---- Image filters on a whole graph (screen effects).
    virtual void FilterHsb(int32_t, int32_t, int32_t, int32_t, int32_t) {
    }                                                     // graph, hue mode, hue, saturation, brightness
    virtual void FilterBlur(int32_t, int32_t, int32_t) {} // graph, pixel width, strength x 100

    // ---- Window and mouse (default: the layer's window area).
    virtual bool WindowActive();
    virtual void GetMousePosition(int32_t *x, int32_t *y); // client pixels
    virtual void SetMousePosition(int32_t x, int32_t y);
    virtual void SetMouseCursorVisible(bool visible);
    virtual double WindowScale();
    virtual void SetWindowScale(double scale);
    virtual void SetWindowStyleMode(int32_t mode);
    virtual void RestoreWindow();
    virtual void MaximiseWindow();
    virtual bool WindowMaximised();
    // The client size a window may take on the desktop in use.
    virtual void FullScreenClientSize(int32_t *width, int32_t *height);
    virtual void ChangeWindowMode(bool window);
    virtual void SetDrawTargetBackScreen();
    // Moves a window whose top edge is above the screen down into it.
    virtual void KeepWindowOnScreen();
};

// Readings that the interpreter area provides when it is installed (false and
// "" before).
struct InterpreterReadings {
    bool (*mainInterpreterRunning)() = nullptr;
    std::string (*callStackText)() = nullptr;
};
extern InterpreterReadings InterpreterReadingHooks;

// The services in use; never null.
GameServices &Services();
// Installs the services (not owned); null restores the defaults.
void SetGameServices(GameServices *services);
