// What the interpreter reaches on the map, the characters, the input and the
// screen. Every method is pure: the player installs one complete
// implementation at start-up (SetInterpreterServices), and tests install a
// test class of their own, so a method that nobody wires fails to compile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/event_records.h"

class VariableCharacter;

class InterpreterServices {
public:
    virtual ~InterpreterServices() = default;

    // ---- The map's events.
    // The map's refresh-needed flag: set before commands run.
    virtual void SetMapRefreshNeeded() = 0;
    // Refreshes the map's events when that flag is set.
    virtual void RefreshMapIfNeeded() = 0;
    // Takes the first map event whose start was requested and that is not
    // being erased: clears its request (not for automatic start), turns it
    // toward the hero, copies its page's list into `commands`. False when none.
    virtual bool TakeStartedMapEvent(int32_t *id, std::vector<EventCommand> *commands) = 0;
    // The map event gives back the facing it had before it was started.
    virtual void RestoreMapEventFacing(int32_t id) = 0;
    // A copy of a map event's page list (page below 0: its current page, after
    // choosing it anew when `refresh`). False when the event or page does not exist.
    virtual bool MapEventPageList(int32_t id, int32_t page, bool refresh, std::vector<EventCommand> *commands) = 0;
    // Asks a map event with a non-empty current list that is not being erased to start.
    virtual void RequestMapEventStart(int32_t id) = 0;
    // Fades a map event out over the frames given and hides it; false when the map has no such event.
    virtual bool EraseMapEvent(int32_t id, int32_t frames) = 0;

    // ---- Move routes and scrolling.
    virtual bool ForcedRouteRunning(VariableCharacter *character) = 0;
    virtual bool AnyForcedRouteRunning() = 0;
    virtual bool MapScrolling() = 0;

    // ---- Screen and frame.
    // A screen transition is being run: interpreters wait for its end.
    virtual bool TransitionRunning() = 0;
    virtual int64_t MicrosecondsSinceFrameStart() = 0;
    // Captures the whole current screen into the screen-hold graph.
    virtual void CaptureHeldScreen() = 0;
    // Ends the program (the end-game command); it does not return in the player.
    virtual void ExitGame() = 0;
    // The debug window's state value (ValWatch traces need 1 or more).
    virtual int32_t DebugWindowState() = 0;

    // ---- Readings of the extended variable command that the map, characters,
    // sound, input and pictures own.
    // Character information n (6-9, 11-26) of a character; id as the operand found it.
    virtual int32_t CharacterInformation(VariableCharacter *character, int32_t id, int32_t n) = 0;
    // Map position query n at (x, y), in tiles or on the half-tile grid.
    virtual int32_t MapPositionInformation(int32_t n, int32_t x, int32_t y, bool halfTile) = 0;
    // System information n (0-13, 20, 21, 25-27).
    virtual int32_t SystemInformation(int32_t n) = 0;
    // The current value of a picture's value kind; false when the picture is not shown.
    virtual bool PictureValue(int32_t id, int32_t kind, int32_t *value) = 0;

    // ---- The pending string input of the string command.
    // Escape newly pressed, and the automatic Enter, of this frame's input.
    virtual bool EscapePressed() = 0;
    virtual bool AutoEnterPressed() = 0;
    // Opens a keyboard text input of up to `maxLength` characters with its
    // font set up, made the active input, holding `initialText`: its handle,
    // or 0 when none could be made.
    virtual int32_t StartStringInput(int32_t maxLength, bool escapeCancels, const std::string &initialText) = 0;
    // 0 typing, 1 confirmed, 2 cancelled.
    virtual int32_t StringInputState(int32_t handle) = 0;
    virtual std::string StringInputText(int32_t handle) = 0;
    virtual void DeleteStringInput(int32_t handle) = 0;
};

// The services in use. Using them before any are installed is a fault of the
// program: it is reported and the program ends.
InterpreterServices &InterpreterWorld();
// Installs the services (not owned); null uninstalls them.
void SetInterpreterServices(InterpreterServices *services);

// The string command's keyboard text input over the layer's key-input
// handles: what the player's services answer for the four methods above.
int32_t StartLayerStringInput(int32_t maxLength, bool escapeCancels, const std::string &initialText);
int32_t LayerStringInputState(int32_t handle);
std::string LayerStringInputText(int32_t handle);
void DeleteLayerStringInput(int32_t handle);
