// SystemState: the system and screen state of one game state (the running
// game's global, one in every snapshot): play time, sound playing, screen tone
// and flash, window and input settings, key slots, the texts behind several
// system strings, panorama and fog, the screen-effect slots, the captures used
// by pictures, the game font names and the main event interpreter. Most of its
// numbers are system variables. It writes and reads its block of save data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/data/game_font_slots.h"
#include "game/data/save_cursor.h"
#include "game/shell/game_input.h"

class EventInterpreter;

// The interpreter area makes and copies the main interpreter; start-up
// installs both.
struct MainInterpreterHooks {
    // A new interpreter, reset as the main interpreter.
    std::shared_ptr<EventInterpreter> (*make)() = nullptr;
    std::shared_ptr<EventInterpreter> (*copy)(const EventInterpreter &source) = nullptr;
};
extern MainInterpreterHooks MainInterpreterFactory;

// One screen-effect slot: HSB filter and blur with their changes.
struct ScreenEffectSlot {
    std::array<int32_t, 3> finalHsb{}; // hue, saturation, brightness
    std::array<int32_t, 3> startHsb{};
    int32_t finalBlur = 0;
    int32_t startBlur = 0;
    int32_t hsbRemaining = 0;
    int32_t hsbTotal = 0;
    int32_t blurRemaining = 0;
    int32_t blurTotal = 0;
    friend bool operator==(const ScreenEffectSlot &, const ScreenEffectSlot &) = default;
};

constexpr size_t kInputButtonPermissions = 14;
constexpr size_t kInputKeyPermissions = 256;
constexpr size_t kInputFurtherPermissions = 2;
constexpr size_t kFollowerSlots = 5;

// The plain fields: everything but the main interpreter and the layer handles,
// so that a save block can be read into a copy and taken only when whole. The
// input settings the poll reads (key slots 52-57, key repeat 15 and 16, mouse
// cursor 74, direction input 134 and 135) are the base record.
struct SystemStateFields : InputSettings {
    float drawFraction = 1.0f;
    uint8_t reservedA = 0;
    uint8_t reservedB = 0;
    int32_t playTime = 0; // 29
    int32_t reservedValue = 0;
    int32_t playSecondRemainder = 0; // 30, written only
    int32_t bgmNumber = -1;
    int32_t bgsNumber = -1;
    int32_t measuredFrameRate = 0;  // 31
    int32_t titleLineFrameRate = 0; // 32
    int32_t spareNumber = 0;        // 0
    // Message window x, y; choice window x, y; choice decide, cursor, cancel sounds (1-4, 17-19).
    std::array<int32_t, 7> windowPositionsAndSounds{-1, -1, -1, -1, -1, -1, -1};
    int32_t firstChoice = 0; // 7
    std::array<int16_t, 3> currentTone{};
    std::array<int16_t, 3> targetTone{};
    std::array<int16_t, 3> startTone{};
    int16_t toneRemaining = -1;
    int16_t toneTotal = -1;
    std::array<int16_t, 3> flashColour{};
    int16_t flashRemaining = -1;
    int16_t flashTotal = -1;
    int32_t holdsSaveData = 0;                 // 24
    int32_t frameSkipLevel = 0;                // 33
    int32_t baseFontSize = 28;                 // 8
    std::array<int32_t, 3> panorama{-1, 0, 0}; // 66, 67, 68
    std::array<int32_t, 3> fog{-1, 0, 0};      // 61, 62, 63
    std::array<int32_t, 2> fogDraw{0, 255};    // 64, 65
    int16_t heroShadow = 0;                    // 36
    int32_t currentSaveNumber = -1;            // 25
    uint8_t movingDuringEvents = 0;
    std::array<int16_t, 2> pauseCursor{}; // 5, 6
    // 0 while the hide-screen command holds the screen: the draw shows the
    // screen captured into the runtime's screen buffer 2 in place of the map.
    uint8_t screenShown = 1;
    int16_t followerSpacing = 2;               // 37
    int32_t stringInputState = 0;              // 39
    std::array<int16_t, 2> inputBoxPosition{}; // 40, 41
    // Message speed, picture text speed (characters per second), message display wait (9, 11, 10).
    std::array<int32_t, 3> messageSpeeds{120, 1000000, 1};
    uint8_t choiceWindowShown = 1; // 14
    int32_t cameraLocked = 0;
    int32_t textShadow = 0; // 21
    int32_t mouseInput = 0; // 73
    int32_t transitionGraphic = -1;
    int32_t transitionDuration = 20;
    uint8_t transitionFlag = 0;
    std::vector<std::string> partyGraphics;
    std::vector<int32_t> followerShadows = std::vector<int32_t>(kFollowerSlots, -1); // 87-91
    // Choice cursor draw mode (22), panorama third setting, fog third setting,
    // repeat decide (59), repeat cancel (60).
    std::array<int32_t, 5> fiveValues{};
    int32_t elapsedFrames = 0; // 28
    std::string messagePrefix;
    std::string messageSuffix;
    std::array<int32_t, 3> volumeCorrections{100, 100, 100}; // 100, 101, 102
    std::string bgmFileName;
    std::string bgsFileName;
    std::array<int32_t, 3> bgmSettings{}; // first: 95
    std::array<int32_t, 3> bgsSettings{}; // first: 97
    std::string panoramaFileName;
    std::string fogFileName;
    std::array<std::string, 3> threeTexts;
    uint8_t followersShown = 1;
    int32_t characterOffsetY = 0;     // 49
    int32_t stringInputSmoothing = 1; // 42
    int32_t instantRoute = 0;         // 50
    int32_t rubyFontSize = 10;        // 23
    int32_t mapImageMode = 0;         // 121
    std::vector<std::string> imageModeNames;
    std::array<std::vector<int32_t>, 3> imageModeNumbers;
    int32_t sharpPictureScaling = 0;                // 123
    int32_t smoothMapDrawing = 0;                   // 122
    int32_t fontThickness = 5;                      // 125
    int32_t mapTileNotSaved = 0;                    // 127
    std::array<int32_t, 2> diagonalSpeed{100, 100}; // 129, 130
    std::array<int32_t, 2> cameraOffset{};          // 131, 132
    std::array<std::vector<int32_t>, 2> imageModeExtra;
    int32_t loopDraw = 0;
    int32_t screenEffectOn = 0;
    std::array<int32_t, 2> hueModes{};
    std::array<ScreenEffectSlot, 2> effectSlots{};
    std::array<int32_t, 2> captureRequests{};   // map view, screen
    std::array<int32_t, 2> capturedThisFrame{}; // screen, map view
    int32_t mapMask = 0;
    std::array<int32_t, 2> choiceMargins{}; // 26, 27
    std::string reservedText;
    std::vector<std::string> gameFontNames = std::vector<std::string>(kGameFontSlots);
    std::string currentFontName;
    std::vector<int32_t> fontFound = std::vector<int32_t>(kGameFontSlots, 0);
    int32_t savedLanguage = -1;
    std::array<uint8_t, kInputButtonPermissions> inputButtons{};
    std::array<uint8_t, kInputKeyPermissions> inputKeys{};
    std::array<uint8_t, kInputFurtherPermissions> inputFurther{};
    int32_t padButtonLayout = 1; // 146
};

class SystemState : public SystemStateFields {
public:
    // The initial values, a main interpreter (when the interpreter area has
    // installed its hooks), then SetDefaults.
    SystemState();
    // The global is built during static initialisation, before Game.dat and the
    // interpreter exist: it takes the initial values only, and start-up calls
    // SetDefaults (and makes the main interpreter).
    struct StaticInit {};
    explicit SystemState(StaticInit) {}
    ~SystemState();
    SystemState(const SystemState &) = delete;
    SystemState &operator=(const SystemState &) = delete;

    // Every field, the main interpreter included (a copy of it).
    void CopyFrom(const SystemState &other);

    // The values that depend on the screen, tile size, Game.ini and data version.
    void SetDefaults();

    // A tone change toward (r, g, b) over frames + 1 frames (frames below 0 count as 0).
    void StartToneChange(int32_t red, int32_t green, int32_t blue, int32_t frames);
    // One frame of tone, flash and effect counters.
    void UpdateScreenTone();
    // The multiply pass (bright colour), the additive pass (a box in the
    // positive components) or the reset of the bright colour. `out` may be null.
    void ApplyScreenTone(bool additivePass, bool reset, int32_t *out);
    // Draws the flash box while the flash runs.
    void DrawFlash() const;
    void CreateEffectGraph();
    // 0 before the map, 1 after the additive tone pass, 2 at the end of drawing.
    void DrawScreenEffect(int32_t kind);
    // 1 map view, 2 screen; 1 when it captured.
    int32_t CaptureScreen(int32_t kind);

    // Appends the block (format version 144) at the cursor. Always true.
    bool WriteSaveBlock(SaveCursor &cursor) const;
    // Reads the block written in cursor.version. False (with the cursor's
    // overflow flag set) when it does not fit: the record is then unchanged.
    bool ReadSaveBlock(SaveCursor &cursor);

    std::shared_ptr<EventInterpreter> mainInterpreter;
    int32_t effectGraph = -1;
    std::array<int32_t, 2> captureSoftImages{-1, -1}; // map view, screen
    std::array<int32_t, 2> captureGraphs{-1, -1};     // "<MAP_SCREENSHOT>", "<SCREENSHOT>"
};

// The running game's state.
extern SystemState GlobalSystemState;

// The input-control state of the game input (the sixteen input-kind flags and
// the 256 key flags) into a system state's saved copy, as the save command
// does, and back into the game input, as a full load does.
// Reads a system-state block into `fields` alone, with none of the side
// effects of ReadSaveBlock (for checking a save before it is applied).
bool ReadSystemStateFields(SaveCursor &cursor, SystemStateFields &fields);
void StoreInputControl(const Game_Input &input, SystemStateFields &state);
void RestoreInputControl(const SystemStateFields &state, Game_Input &input);

// What the next draw of the panorama or the fog loads from its name text.
enum class LayerTextChange : uint8_t {
    None,
    // System string 30 or 31 was written: the first line names the file, the
    // lines after it may give the speeds and the divisor.
    Written,
    // A map gave its own panorama text: the name is the file alone, and the
    // speeds and divisor were already read from the text's other lines.
    MapPanorama,
};
extern LayerTextChange PanoramaTextChanged;
extern LayerTextChange FogTextChanged;
// Last reset (system variable 120): 0 none, 1 the reset key, 2 a command.
extern int32_t LastResetKind;
// Window scale for the next start in tenths of a percent, -1 unset (system variable 148).
extern int32_t NextStartWindowScale;
// The window is in the virtual-full-screen state (a maximised borderless window).
extern bool VirtualFullScreen;

// The frame-skip level read from Game.ini at start-up (SetDefaults applies it).
extern int32_t StartFrameSkipLevel;
