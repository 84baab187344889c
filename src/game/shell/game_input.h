// The game's input state: once per frame (and in every loop that holds the
// game) one poll turns the keyboard, the first pad and the mouse into what the
// game logic reads: directions in several forms with key repeat, the decide,
// cancel, sub and extra buttons, the mouse in game pixels, modifier and
// function keys and the keyboard snapshots. Event commands switch keys and
// whole input kinds off and inject input for one poll; the game buttons and
// directions are recorded into the replay, or taken from it in playback.
//
// Keyboard keys are scan codes 0..255, the index of the input layer's key table.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "game/shell/game_hooks.h"
#include "rezov/input/input_state.h"

// The input settings of the running game. SystemState holds them as its own
// fields (it derives from this record) and binds itself with
// SetInputSettingsSource at start-up; without it the shell uses a default record.
struct InputSettings {
    // Keyboard key codes (100 + scan code) of decide, cancel and sub, then
    // their pad button masks (system variables 55-57 and 52-54).
    std::array<int32_t, 6> keySlots{144, 145, 146, 0x10, 0x20, 0x40};
    std::array<int32_t, 2> keyRepeat{16, 5};     // first repeat, following repeats, in 60-per-second frames
    std::array<uint8_t, 2> directionInput{1, 1}; // directions from the pad's hat switch, from the left stick
    int32_t triggerMode = 1;                     // 1 or more: pads other than XInput pads give triggers
    uint8_t mouseCursorShown = 1;                // 0 lets the poll hide the cursor over the game screen
};

// The running game's settings: the record given to SetInputSettingsSource, or
// the shell's own default record.
InputSettings &CurrentInputSettings();
// The system state hands over its record; null returns to the default record.
void SetInputSettingsSource(InputSettings *settings);

// The sixteen input-kind enable flags: seven for the poll, the same seven for
// the hero's update, the mouse and the pads.
enum InputKind : int {
    kInputDecide = 0,
    kInputCancel,
    kInputSub,
    kInputUp,
    kInputDown,
    kInputLeft,
    kInputRight,
    kInputHeroDecide,
    kInputHeroCancel,
    kInputHeroSub,
    kInputHeroUp,
    kInputHeroDown,
    kInputHeroLeft,
    kInputHeroRight,
    kInputMouse,
    kInputPad,
    kInputKindCount,
};

// Values that one poll counts as pressed, then forgets.
struct AutoInputRequests {
    uint8_t decide = 0, cancel = 0, sub = 0, up = 0, down = 0, left = 0, right = 0;
    std::array<uint8_t, 256> keys{};
    uint8_t mouseLeft = 0, mouseMiddle = 0, mouseRight = 0;
    uint8_t wheel = 0;
    int32_t wheelValue = 0;
    int32_t mouseX = -1000; // window pixels; -1000 not requested
    int32_t mouseY = -1000;
};

// The function keys F2..F12 in the order of the poll's arrays.
constexpr std::array<uint8_t, 11> kFunctionKeys{0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};

// Stick geometry in tenths of a degree clockwise from the right (0 right,
// 900 down, 1800 left, 2700 up); 0 for a stick at rest. Distance truncated.
int32_t StickAngle(int32_t x, int32_t y);
int32_t StickDistance(int32_t x, int32_t y);

class Game_Input {
public:
    Game_Input();

    // Start values: everything 0, hat values -1, every enable flag 1, no
    // automatic input. The poll's memory of the previous polls is kept.
    void Reset();
    // One poll of the devices into the state.
    void Poll();
    // Once at each start of the frame loop: a hat switch stuck off-centre is
    // ignored until it reads centred.
    void ProbePads();
    // Ends the automatic input of this poll.
    void Clear();

    // Keyboard and pad.
    std::array<uint8_t, 256> keyboard{};         // masked; all 0 while the window is inactive
    std::array<uint8_t, 256> previousKeyboard{}; // the snapshot of the previous poll
    std::array<uint8_t, 256> rawKeyboard{};      // the layer's table, also while inactive
    uint32_t padBits = 0;
    PadRawState padRaw{};
    XInputPadState xinput{};
    int32_t leftStickX = 0, leftStickY = 0, rightStickX = 0, rightStickY = 0;
    int32_t leftTrigger = 0, rightTrigger = 0; // 0..1000, -1 when the pad gives none
    int32_t axisZ = 0, rawX = 0, rawY = 0, rawRx = 0, rawRy = 0, rawRz = 0;
    int32_t povRaw = -1;          // hundredths of a degree, -1 centred or off
    int32_t povLastCardinal = -1; // 0, 9000, 18000 or 27000
    int32_t pov4Way = -1;
    uint8_t povUsable = 1;

    // Directions: held, newly pressed, latches and digit forms (8 up, 2 down,
    // 4 left, 6 right, 7 9 1 3 diagonals, 0 none).
    uint8_t up = 0, down = 0, left = 0, right = 0;
    uint8_t upPressed = 0, downPressed = 0, leftPressed = 0, rightPressed = 0;
    int32_t verticalLatch = 0;   // 8, 2 or 0
    int32_t horizontalLatch = 0; // 4, 6 or 0
    int32_t fourWayLatch = 0;    // 8, 2, 4, 6 or 0
    int32_t direction8 = 0, direction4 = 0, direction4Pressed = 0, direction8Changed = 0;
    int32_t pulse4 = 0, pulse8 = 0;
    int32_t vertical = 0, verticalPressed = 0, verticalPulse = 0;
    int32_t horizontal = 0, horizontalPressed = 0, horizontalPulse = 0;

    // Buttons: live from the devices; game as the game logic reads them.
    uint8_t liveDecide = 0, liveCancel = 0, liveSub = 0, liveExtra = 0;
    uint8_t liveDecidePressed = 0, liveCancelPressed = 0, liveSubPressed = 0, liveExtraPressed = 0;
    uint8_t decide = 0, cancel = 0, sub = 0, extra = 0;
    uint8_t decidePressed = 0, cancelPressed = 0, subPressed = 0, extraPressed = 0;
    int32_t decideHoldCount = 0, cancelHoldCount = 0;
    int32_t decideRepeat = 0, cancelRepeat = 0;

    // Mouse, in game pixels.
    uint8_t mouseLeft = 0, mouseRight = 0, mouseMiddle = 0;
    uint8_t mouseLeftPressed = 0, mouseRightPressed = 0, mouseMiddlePressed = 0;
    uint8_t previousMouseLeft = 0, previousMouseRight = 0, previousMouseMiddle = 0;
    int32_t mouseX = 0, mouseY = 0, previousMouseX = 0, previousMouseY = 0;
    int32_t mouseDX = 0, mouseDY = 0, wheel = 0;
    int32_t rawMouseX = 0, rawMouseY = 0; // before clamping and scaling

    // Keys.
    uint8_t ctrl = 0, ctrlPressed = 0, shift = 0, shiftPressed = 0, alt = 0;
    uint8_t screenshotKey = 0, screenshotKeyPressed = 0;
    uint8_t esc = 0, escPressed = 0, windowsKey = 0, windowsKeyPressed = 0;
    std::array<uint8_t, 11> functionKeys{}; // F2..F12
    std::array<uint8_t, 11> functionKeysPressed{};
    uint8_t f10Released = 0;
    uint8_t autoEnter = 0; // the automatic Enter of this poll

    // Control by event commands.
    std::array<uint8_t, 256> keyEnabled{};
    std::array<uint8_t, kInputKindCount> kindEnabled{};
    AutoInputRequests autoInput;

private:
    // The start values (Reset keeps the poll's memory around them).
    explicit Game_Input(std::in_place_t);

    // What the poll remembers between polls; Reset leaves it.
    struct PollMemory {
        bool started = false;
        std::array<uint8_t, 2> activeBefore{}; // the window was active at the previous two polls
        uint8_t up = 0, down = 0, left = 0, right = 0;
        uint8_t liveDecide = 0, liveCancel = 0, liveSub = 0, liveExtra = 0;
        uint8_t decide = 0, cancel = 0, sub = 0, extra = 0;
        uint8_t ctrl = 0, shift = 0, screenshotKey = 0, esc = 0, windowsKey = 0;
        std::array<uint8_t, 11> functionKeys{};
        int32_t direction8 = 0;
        int32_t holdCounter = 0;
    };

    void ReadPad(bool active);
    void ReadAnalog(bool active);
    void ReadNormalPlay(bool active);
    void ReadPlayback();
    void ReadMouse(bool active);
    void UpdateGameButtons();
    void UpdateDirections();
    void UpdateFunctionKeys(bool active);

    PollMemory memory_;
};

extern Game_Input GameInput;

// The error box's poll: one poll, then what the box reads.
ErrorBoxInput PollInputForErrorBox();
