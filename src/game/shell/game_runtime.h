// Game_Runtime: the one global record of the running game's state that is
// never saved (scene index, requests from one frame to the next, the screen
// transition with its two screen buffers, mouse clipping, frame timings and
// working values of the windows, the map and the event commands). Every
// restart replaces it with a freshly built one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The operating-system version record the program was built against: a
// 148-byte record with its size field, filled as Windows 10 reports itself.
struct OsVersionInfo {
    uint32_t size = 148;
    uint32_t majorVersion = 10;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 19045;
    uint32_t platformId = 2;
    std::array<char, 128> servicePack{};
};
static_assert(sizeof(OsVersionInfo) == 148);

constexpr int32_t kNoDrawPosition = -99999;
constexpr int32_t kInterpreterStepLimit = 5000000;

class Game_Runtime {
public:
    Game_Runtime() = default;
    Game_Runtime(const Game_Runtime &) = delete;
    Game_Runtime &operator=(const Game_Runtime &) = delete;
    // Member-wise move: replaces the global with a fresh record at every restart.
    Game_Runtime &operator=(Game_Runtime &&) = default;
    ~Game_Runtime() = default;

    // Deletes and re-makes the held screen and screen buffer 2 at the screen
    // size rounded down to a multiple of the pixel scale.
    void CreateScreenBuffers();
    // Mode -1 keeps the option, else the option becomes mode clamped to 0..1.
    // In window mode, with option and active flag set, the cursor is kept inside
    // the game screen; otherwise it is released.
    void ClipMouse(int32_t mode);
    // n >= 0 loads System DB transition graphic n; -2 reloads the stored path;
    // other negative values clear it. Except for -2 the parameter and option are stored.
    void SetTransitionGraphic(int32_t number, int32_t parameter, uint8_t option);
    // Once per frame: counts the transition down by the frame factor and keeps
    // the mouse clip while the window is active.
    void UpdateTransition();
    // Once per drawn frame, after pictures and windows: starts, draws or ends
    // the transition.
    void DrawTransition();

    int32_t sceneIndex = 0;           // 1 map scene, 0 restart to the title, -1 quit
    std::array<std::string, 5> texts; // working texts; [3] is the loaded transition graphic's path
    int32_t capturedScreen = -1;      // graph captured from the screen by an event command
    bool transferPending = false;     // the next frame runs the map transfer
    bool transitionActive = false;    // a transition is being drawn
    int32_t targetMap = 0;
    int32_t targetX = 0; // half tiles
    int32_t targetY = 0;
    bool drawingSuspended = false;    // no frame is drawn while a transition is prepared
    uint8_t transitionOption = 0;     // second transition parameter
    bool noTransitionGraphic = true;  // no transition graphic is loaded
    int32_t transitionCountdown = 20; // frames left, counted down by the frame factor
    int32_t transitionParameter = 20; // first transition parameter
    int32_t loadedTransitionGraphic = 0;
    int32_t heldScreen = 0;    // screen buffer 1: the screen when a transition starts
    bool screenHeld = false;   // only the transition is drawn
    bool restartFlag = false;  // a restart to the title is pending
    int32_t screenBuffer2 = 0; // drawn in place of the map while it is hidden
    int32_t titleLineMode = 0;
    int32_t perFrameCounter = 0;
    bool tilemapReload = false;
    std::array<int64_t, 5> updateTimes{}; // microseconds, newest first
    int64_t drawTime = 0;                 // microseconds
    OsVersionInfo osVersion;
    bool spriteRefresh = false;
    std::array<int32_t, 3> spareStarts{};   // System DB types 1-3: data before the spare entries
    std::array<int32_t, 3> spareCounters{}; // spare entries in use
    int32_t interpreterStepCount = 0;
    int32_t legacyTextFlag = 0;  // 1 for data version 202 or less
    int32_t legacyTextValue = 0; // -1 for data version 202 or less
    int32_t mouseClipOption = 1;
    int32_t mouseClipActive = 0;
    bool mapDefinitionReload = false;
    int32_t secondMark = 0; // ms
    std::array<int32_t, 6> drawPositions{kNoDrawPosition, kNoDrawPosition, kNoDrawPosition,
                                         kNoDrawPosition, kNoDrawPosition, kNoDrawPosition};
    int32_t transitionKind = -1;          // 0 wipe through a graphic, else a fade
    int32_t activeTransitionGraphic = -1; // mask graph of the running transition
    int32_t transitionCounter = -1;       // draws while 0 or more
    int32_t transitionLength = -1;
    int32_t clearScreenRequest = 0;

    // Working values of the windows, the map and the event commands.
    int32_t reservedCommonEvent = -1; // -1 none
    int32_t targetDirection = 0;
    int32_t screenFade = 0; // lowers every character's opacity to 255 - value
    bool messageWindowOpen = false;
    bool choiceWindowOpen = false;
    int32_t textInputMode = 0;   // 1 while a keyboard text input runs
    int32_t choiceSelected = -1; // -1 once the choice has ended
    std::array<std::string, 10> choiceTexts;
    std::string lastMessageText; // the latest message as expanded (system string 25)
};

extern Game_Runtime GameRuntime;

// Size of the two screen buffers: the screen size rounded down to a multiple
// of the pixel scale.
int32_t ScreenBufferSize(int32_t screenSize, int32_t pixelScale);
