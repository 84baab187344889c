// What the interpreter reaches on the map, the characters, the input and the
// screen. The map and character areas fill it at start-up (a derived class
// installed with SetInterpreterServices); each method not overridden gives the
// neutral answer noted.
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
    virtual void SetMapRefreshNeeded() {}
    // Refreshes the map's events when that flag is set.
    virtual void RefreshMapIfNeeded() {}
    // Takes the first map event whose start was requested and that is not
    // being erased: clears its request (not for automatic start), turns it
    // toward the hero, copies its page's list into `commands`. False when none.
    virtual bool TakeStartedMapEvent(int32_t *, std::vector<EventCommand> *) { return false; }
    // The map event gives back the facing it had before it was started.
    virtual void RestoreMapEventFacing(int32_t) {}
    // A copy of a map event's page list (page below 0: its current page, after
    // choosing it anew when `refresh`). False when the event or page does not exist.
    virtual bool MapEventPageList(int32_t, int32_t, bool, std::vector<EventCommand> *) { return false; }
    // Asks a map event with a non-empty current list that is not being erased to start.
    virtual void RequestMapEventStart(int32_t) {}
    // Fades a map event out over the frames given and hides it; false when the map has no such event.
    virtual bool EraseMapEvent(int32_t, int32_t) { return false; }

    // ---- Move routes and scrolling.
    virtual bool ForcedRouteRunning(VariableCharacter *) { return false; }
    virtual bool AnyForcedRouteRunning() { return false; }
    virtual bool MapScrolling() { return false; }

    // ---- Screen and frame.
    virtual bool TransitionRunning() { return false; }
    virtual int64_t MicrosecondsSinceFrameStart() { return 0; }
    // Captures the whole current screen into the screen-hold graph.
    virtual void CaptureHeldScreen() {}
    // Ends the program (the end-game command); it does not return when installed.
    virtual void ExitGame() {}
    // The debug window's state value (ValWatch traces need 1 or more).
    virtual int32_t DebugWindowState() { return 0; }

    // ---- Readings of the extended variable command that the map, characters,
    // sound, input and pictures own (0 until they are installed).
    // Character information n (6-9, 11-26) of a character; id as the operand found it.
    virtual int32_t CharacterInformation(VariableCharacter *, int32_t, int32_t) { return 0; }
    // Map position query n at (x, y), in tiles or on the half-tile grid.
    virtual int32_t MapPositionInformation(int32_t, int32_t, int32_t, bool) { return 0; }
    // System information n (0-13, 20, 21, 25-27).
    virtual int32_t SystemInformation(int32_t) { return 0; }
    // The current value of a picture's value kind; false when the picture is not shown.
    virtual bool PictureValue(int32_t, int32_t, int32_t *) { return false; }

    // ---- The pending string input of the string command.
    virtual bool EscapePressed() { return false; }
    virtual bool AutoEnterPressed() { return false; }
    // Opens a keyboard text input of up to `maxLength` characters with its
    // font set up, made the active input, holding `initialText`: its handle,
    // or 0 when this build has no keyboard text input.
    // By default a key-input handle of the layer (string_input.cpp).
    virtual int32_t StartStringInput(int32_t maxLength, bool escapeCancels, const std::string &initialText);
    // 0 typing, 1 confirmed, 2 cancelled.
    virtual int32_t StringInputState(int32_t handle);
    virtual std::string StringInputText(int32_t handle);
    virtual void DeleteStringInput(int32_t handle);
};

InterpreterServices &InterpreterWorld();
// Installs the services (not owned); null restores the defaults.
void SetInterpreterServices(InterpreterServices *services);
