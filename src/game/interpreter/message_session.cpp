// The message and choice handshake and its release of waiting interpreters.
#include "game/interpreter/message_session.h"

#include "game/interpreter/event_interpreter.h"

MessageHandshake Handshake;

namespace {

// An interpreter that is destroyed ends the sessions that name it.
const bool GoneHandlerInstalled = (AddInterpreterGoneHandler(EndSessionsOf), true);

} // namespace

void EventInterpreter::ShowMessageAndWait(const std::string &text) {
    waitMessage = true;
    MessageSession &session = Handshake.message;
    session.waiter = this;
    session.waiterKind = 1;
    session.pendingText = text;
}

void ReleaseMessageWaiter() {
    MessageSession &session = Handshake.message;
    if (session.waiterKind == 1 && session.waiter != nullptr) {
        session.waiter->waitMessage = false;
    }
    session.waiterKind = -1;
    session.waiter = nullptr;
}

void DeliverChoice(int32_t selected) {
    ChoiceSession &session = Handshake.choice;
    EventInterpreter *waiter = session.choiceWaiter;
    // A waiter that was cleared since it asked no longer waits: its branch
    // states now belong to another run and are left alone.
    if (session.choiceSlot >= 0 && session.choiceSlot < kBranchStateCount && waiter != nullptr && waiter->waitMessage) {
        waiter->BranchStateAt(static_cast<size_t>(session.choiceSlot)) = selected + 2;
        waiter->waitMessage = false;
    }
    session.choiceSlot = -1;
    session.choiceWaiter = nullptr;
}

void EndSessionsOf(EventInterpreter *interpreter) {
    (void)GoneHandlerInstalled;
    MessageSession &message = Handshake.message;
    if (interpreter != nullptr && message.waiter == interpreter) {
        message.waiter = nullptr;
        message.waiterKind = -1;
        message.pendingText.clear();
    }
    ChoiceSession &choice = Handshake.choice;
    if (interpreter != nullptr && choice.choiceWaiter == interpreter) {
        choice.choiceWaiter = nullptr;
        choice.choiceSlot = -1;
        choice.pendingChoices.clear();
    }
}
