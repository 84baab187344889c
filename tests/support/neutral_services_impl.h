// Reading methods of NeutralGameAnswers: the game's own records.
#pragma once

#include "game/shell/game_replay.h"
#include "game/shell/game_runtime.h"
#include "game/shell/key_config.h"

// Read from the runtime record at each call, so a test that sets the record sees the change at
// once.
template <class Base> bool NeutralGameAnswers<Base>::MessageShown() {
    return GameRuntime.messageWindowOpen;
}

// False while the hook is unset, which avoids a call through a null function pointer.
template <class Base> bool NeutralGameAnswers<Base>::MainInterpreterRunning() {
    return InterpreterReadingHooks.mainInterpreterRunning != nullptr &&
           InterpreterReadingHooks.mainInterpreterRunning();
}

template <class Base> int32_t NeutralGameAnswers<Base>::ChoiceCursor() {
    return GameRuntime.choiceSelected;
}

template <class Base> std::string NeutralGameAnswers<Base>::MessageText() {
    return GameRuntime.lastMessageText;
}

// An unset hook gives empty text.
template <class Base> std::string NeutralGameAnswers<Base>::CallStackText() {
    return InterpreterReadingHooks.callStackText != nullptr ? InterpreterReadingHooks.callStackText() : std::string();
}

// The leading :: reaches the global function; unqualified, the name would find this member and
// recurse.
template <class Base> int32_t NeutralGameAnswers<Base>::GetKeyConfig(int32_t slot, bool keyboard) {
    return ::GetKeyConfig(slot, keyboard);
}

template <class Base> void NeutralGameAnswers<Base>::SetKeyConfig(int32_t code, int32_t slot, bool keyboard) {
    ::SetKeyConfig(code, slot, keyboard);
}

template <class Base> std::string NeutralGameAnswers<Base>::GetKeyConfigName(int32_t slot, bool keyboard) {
    return ::GetKeyConfigName(slot, keyboard);
}

// These three methods share GameRandom and differ only by its first argument, 0, 1 or 2; only mode
// 2 passes a value.
template <class Base> uint32_t NeutralGameAnswers<Base>::NextRandom() {
    return GameRandom(0, 0);
}

template <class Base> int32_t NeutralGameAnswers<Base>::RandomState() {
    return static_cast<int32_t>(GameRandom(1, 0));
}

template <class Base> void NeutralGameAnswers<Base>::SetRandomState(int32_t state) {
    GameRandom(2, static_cast<uint32_t>(state));
}
