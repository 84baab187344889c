// The handshake between the message and choice commands and the message and
// choice windows: the commands deposit texts and make their interpreter wait;
// the windows show them and, when they close, release the interpreter and
// deliver the chosen branch value. Main thread only; plain values.
//
// The waiter pointers never dangle: an interpreter that is destroyed ends
// every session that names it (its texts are dropped, so the windows close),
// and a waiter that no longer waits (it was cleared meanwhile) receives no
// branch value.
#pragma once

#include <cstdint>
#include <string>

#include "game/shell/game_hooks.h"

class EventInterpreter;

struct MessageSession {
    std::string pendingText;            // compiled text shown or to show; empty: none
    EventInterpreter *waiter = nullptr; // the interpreter that waits for the message
    int32_t waiterKind = -1;            // 1 while a waiter is registered, else -1
    bool closeRequest = false;          // command 105
    bool choiceFollows = false;         // a choice command came along with the message
    bool closeAfterChoice = false;      // the choice that followed has closed
    int32_t openDelay = 0;              // the open delay when the command ran
    ProcessingLocation location;        // of the message command, for error reports
};

struct ChoiceSession {
    std::string pendingChoices; // each expanded choice followed by "\n"; empty: none
    int32_t choiceCount = 0;
    int32_t cancelIndex = -1;  // the selection cancel gives; -1: cancel does nothing
    int32_t choiceOptions = 0; // kChoiceLeftKey, kChoiceRightKey, kChoiceCloseRequest, bit 8 kept
    EventInterpreter *choiceWaiter = nullptr;
    int32_t choiceSlot = -1;         // branch state to fill (the command's indent); -1: none
    bool choiceCloseRequest = false; // command 104
};

// Bits of ChoiceSession::choiceOptions.
constexpr int32_t kChoiceLeftKey = 1;      // the left key selects 98
constexpr int32_t kChoiceRightKey = 2;     // the right key selects 99
constexpr int32_t kChoiceCloseRequest = 4; // a close request selects 100

struct MessageHandshake {
    MessageSession message;
    ChoiceSession choice;
    bool messageComplete = false; // the message window shows its whole text
    bool windowBusy = false;      // a message or choice window is open
};

extern MessageHandshake Handshake;

// The message command's hand-over: the interpreter waits, becomes the
// message waiter, and the text becomes the pending text.
void ShowMessageAndWait(EventInterpreter &interpreter, const std::string &text);
// Releases the message waiter (its waitMessage cleared when one is registered).
void ReleaseMessageWaiter();
// Delivers selected + 2 into the choice waiter's branch state and releases it,
// when a waiter still waits for this choice.
void DeliverChoice(int32_t selected);
// Ends the sessions that name this interpreter: it is being destroyed.
void EndSessionsOf(EventInterpreter *interpreter);
