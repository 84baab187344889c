// The interpreter tests' fixture: fake services, recorded error boxes, a
// scene that runs, five common events, and test commands on codes that no
// real command uses.
#pragma once

#include <gtest/gtest.h>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/command_dispatch.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/error_box.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"
#include "support/fake_interpreter_services.h"

// Test commands on codes no real command uses.
constexpr int32_t kCount = 9000;       // counts, next
constexpr int32_t kWait = 9001;        // waits argument 1 frames
constexpr int32_t kJump = 9002;        // goes on at line argument 1, next
constexpr int32_t kWaitMessage = 9003; // waits for a message (with argument 1: once Counter reaches it)
constexpr int32_t kCallChild = 9004;   // runs ChildList as a child; return target and source in arguments 1, 2
constexpr int32_t kRecord = 9005;      // appends argument 1 to Trace, next

// Variable numbers of the first normal variable, the first string variable and
// the first changeable database cell.
constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;
constexpr int32_t kChangeableCell = 1100000000;

// The string command's flags: source kind, operation, extra bits.
inline int32_t StringFlags(int32_t kind, int32_t op, int32_t extra = 0) {
    return kind | (op << 8) | extra;
}

inline int Counter = 0;
inline std::vector<int32_t> Trace;
inline std::vector<EventCommand> ChildList;

inline EventCommand Command(std::vector<int32_t> arguments) {
    EventCommand command;
    command.arguments = std::move(arguments);
    return command;
}

inline std::vector<EventCommand> List(std::vector<std::vector<int32_t>> lines) {
    std::vector<EventCommand> list;
    for (auto &arguments : lines) {
        list.push_back(Command(std::move(arguments)));
    }
    list.push_back(Command({kEndOfCommandList}));
    return list;
}

inline bool RecordCommand(EventInterpreter &, const EventCommand &command) {
    Trace.push_back(command.arguments.size() > 1 ? command.arguments[1] : 0);
    return true;
}

inline bool CountCommand(EventInterpreter &, const EventCommand &) {
    ++Counter;
    return true;
}

inline bool WaitCommand(EventInterpreter &interpreter, const EventCommand &command) {
    interpreter.waitFrames = command.arguments[1];
    return true;
}

inline bool JumpCommand(EventInterpreter &interpreter, const EventCommand &command) {
    interpreter.line = command.arguments[1] - 1;
    return true;
}

inline bool WaitMessageCommand(EventInterpreter &interpreter, const EventCommand &command) {
    // With argument 1, only once Counter has reached it.
    if (command.arguments.size() < 2 || Counter >= command.arguments[1]) {
        interpreter.waitMessage = true;
    }
    return true;
}

inline bool CallChildCommand(EventInterpreter &interpreter, const EventCommand &command) {
    auto child = std::make_unique<EventInterpreter>();
    child->Start(&ChildList, interpreter.mapEventId, 3);
    child->caller = &interpreter;
    child->isMain = interpreter.isMain;
    child->callDepth = interpreter.callDepth + 1;
    interpreter.returnTarget = command.arguments[1];
    interpreter.returnSource = command.arguments[2];
    interpreter.children.push_back(std::move(child));
    return true;
}

class Interpreter : public testing::Test {
protected:
    Interpreter() {
        GameLanguage = kGameLanguageJapanese;
        SceneIndex = 1;
        FrameFactor = 1;
        GameRuntime.interpreterStepCount = 0;
        GameRuntime.reservedCommonEvent = -1;
        SystemDatabase.SetTypeCount(24);
        SystemDatabase.SetDataCount(14, 100);
        ResizeCommonEventList(5);
        GlobalVariables.Reset();
        InstallEventInterpreter();
        SetCommandHandler(kCount, CountCommand, CommandResult::kNext);
        SetCommandHandler(kWait, WaitCommand, CommandResult::kHandler);
        SetCommandHandler(kJump, JumpCommand, CommandResult::kNext);
        SetCommandHandler(kWaitMessage, WaitMessageCommand, CommandResult::kHandler);
        SetCommandHandler(kCallChild, CallChildCommand, CommandResult::kHandler);
        SetCommandHandler(kRecord, RecordCommand, CommandResult::kNext);
        Counter = 0;
        Trace.clear();
    }
    ~Interpreter() override {
        GlobalSystemState.mainInterpreter.reset();
        ExecutingInterpreter = nullptr;
        SceneIndex = 0;
        FrameFactor = 1;
        GameRuntime.interpreterStepCount = 0;
        SystemDatabase.SetTypeCount(0);
        ResizeCommonEventList(0);
        GlobalVariables.Reset();
        GameLanguage = savedLanguage;
        SetProcessingLocationSource(nullptr);
    }

public:
    // One frame of one interpreter, as the map's update starts it.
    void RunFrame(EventInterpreter &interpreter) { Frame(interpreter); }

protected:
    void Frame(EventInterpreter &interpreter) {
        GameRuntime.interpreterStepCount = 0;
        interpreter.Run();
    }

    FakeGameServices services;
    FakeInterpreterServices world;
    ErrorBoxRecorder recorder;

private:
    int32_t savedLanguage = GameLanguage;
};
