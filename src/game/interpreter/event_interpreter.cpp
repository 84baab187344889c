// The interpreter record and its run loop: waits, children, the step guard,
// the pending string input, and the main interpreter's choice of work.
#include "game/interpreter/event_interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/catalogue/catalogue.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/interpreter_services.h"
#include "game/interpreter/location_text.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"

// Set by ReadyToExecute just before commands run; LetGo clears it when it still names the
// interpreter letting go.
EventInterpreter *ExecutingInterpreter = nullptr;
// Holds the map event, common event and line recorded on each run, before each command batch and
// after a child ends.
ProcessingLocation CurrentLocation;
// While set, Run returns at once, and a pass stops after a child or a command batch.
bool SaveLoadedThisFrame = false;

namespace {

// Above this data version, stringInputEscapeLock keeps escape from cancelling a string input.
constexpr int32_t kStringEscapeDataVersion = 202;

// A fixed table that needs no destruction: the main interpreter of the global
// system state may be destroyed last, at program exit.
constexpr size_t kMaximumGoneHandlers = 16;
std::array<InterpreterGoneHandler, kMaximumGoneHandlers> GoneHandlers{};
size_t GoneHandlerCount = 0;

// The counter lives in GameRuntime and every interpreter increments it, so nested and parallel
// interpreters share one step limit.
int32_t &StepCounter() {
    return GameRuntime.interpreterStepCount;
}

void SetLocation(int32_t mapEvent, int32_t commonEvent, int32_t line) {
    CurrentLocation = {mapEvent, commonEvent, line};
}

// Typed text as compiled text: 0x01 bytes dropped, each backslash escaped.
std::string CompileTypedText(const std::string &typed) {
    std::string text;
    text.reserve(typed.size());
    for (const char ch : typed) {
        // Dropping typed 0x01 bytes means every 0x01 in the result comes from an escaped
        // backslash.
        if (ch == '\x01') {
            continue;
        }
        if (ch == '\\') {
            text += "\x01\x02\x01";
        } else {
            text += ch;
        }
    }
    return text;
}

// Codes 0 to 5 are >, >=, ==, <=, < and !=. Code 6 needs every bit of the constant set in the
// value: 7 with 5 holds, 6 with 5 does not. Other codes never hold.
bool ConditionHolds(uint8_t comparison, int32_t value, int32_t constant) {
    switch (comparison) {
    case 0:
        return value > constant;
    case 1:
        return value >= constant;
    case 2:
        return value == constant;
    case 3:
        return value <= constant;
    case 4:
        return value < constant;
    case 5:
        return value != constant;
    case 6:
        return (value & constant) == constant;
    default:
        return false;
    }
}

} // namespace

// Duplicate handlers are ignored; handlers run in registration order on every LetGo.
void AddInterpreterGoneHandler(InterpreterGoneHandler handler) {
    for (size_t i = 0; i < GoneHandlerCount; ++i) {
        if (GoneHandlers[i] == handler) {
            return;
        }
    }
    // Once 16 handlers are registered, further ones are not added.
    if (GoneHandlerCount < kMaximumGoneHandlers) {
        GoneHandlers[GoneHandlerCount++] = handler;
    }
}

EventInterpreter::~EventInterpreter() {
    LetGo();
}

// A pending string input is closed and its target receives the text held so far. The input is
// deleted only in scene 0.
void EventInterpreter::LetGo() {
    if (stringInputHandle != 0) {
        GameRuntime.textInputMode = 0;
        if (SceneIndex == 0) {
            InterpreterWorld().DeleteStringInput(stringInputHandle);
        }
        GlobalSystemState.stringInputState = -1;
        SetOperandString(stringInputTarget, stringInputText);
    }
    // Clearing destroys each child, whose destructor lets go in turn, so handlers hear of children
    // before their parent.
    children.clear();
    if (ExecutingInterpreter == this) {
        ExecutingInterpreter = nullptr;
    }
    for (size_t i = 0; i < GoneHandlerCount; ++i) {
        GoneHandlers[i](this);
    }
}

void EventInterpreter::ResetForReuse() {
    // Whatever named the last use lets go of it, as if it had been destroyed.
    LetGo();
    isMain = false;
    callDepth = 0;
    line = 0;
    waitMessage = false;
    waitAllMoveRoutes = false;
    waitKey = false;
    startMap = 0;
    mapEventId = -1;
    commonEventId = -1;
    waitFrames = 0;
    keyInputCounter = 0;
    caller = nullptr;
    ClearBranchStates(branchStatesInUse);
    commands = nullptr;
    ownCommands.clear();
    autoRunEvents.clear();
    loopIndents.clear();
    loopCounts.clear();
    keyInputState = {0, 0};
    stringInputHandle = 0;
    stringInputTarget = 0;
    stringInputText.clear();
    stringInputEscapeLock = 0;
    keyInputLimit = 0;
    // A download of the last use may still hold its flag and write it later;
    // a flag held by nobody else is only read here.
    if (waitDownload.use_count() == 1) {
        if (waitDownload->load(std::memory_order_relaxed) != 0) {
            waitDownload->store(0, std::memory_order_relaxed);
        }
    } else {
        // A shared flag is replaced rather than cleared, so a late write from the last use lands
        // only on the old flag.
        waitDownload = std::make_shared<std::atomic<int32_t>>(0);
    }
    waitRouteCharacter = kNoRouteWait;
    isParallel = 0;
    currentCommand = nullptr;
    returnTarget = 0;
    returnSource = 0;
    waitMapScroll = false;
#ifndef NDEBUG
    // Checked builds prove that every field is reset, and that every write of
    // a branch state was counted.
    if (!InInitialState()) {
        std::fputs("A reused interpreter kept state that a new one does not have\n", stderr);
        std::abort();
    }
#endif
}

#ifndef NDEBUG
// Mirrors the assignments of ResetForReuse. A field added to one must be added to the other, or
// checked builds abort on reuse.
bool EventInterpreter::InInitialState() const {
    return !isMain && callDepth == 0 && line == 0 && !waitMessage && !waitAllMoveRoutes && !waitKey && startMap == 0 &&
           mapEventId == -1 && commonEventId == -1 && waitFrames == 0 && keyInputCounter == 0 && children.empty() &&
           caller == nullptr && branchStatesInUse == 0 &&
           std::all_of(branchStates.begin(), branchStates.end(), [](int32_t state) { return state == 0; }) &&
           commands == nullptr && ownCommands.empty() && autoRunEvents.empty() && loopIndents.empty() &&
           loopCounts.empty() && keyInputState == std::array<uint32_t, 2>{0, 0} && stringInputHandle == 0 &&
           stringInputTarget == 0 && stringInputText.empty() && stringInputEscapeLock == 0 && keyInputLimit == 0 &&
           waitDownload->load() == 0 && waitRouteCharacter == kNoRouteWait && isParallel == 0 &&
           currentCommand == nullptr && returnTarget == 0 && returnSource == 0 && !waitMapScroll;
}
#endif

// Requires at least one child. The child is reset, fully or quietly, and kept as spareChild_ only
// when no spare is held; otherwise it is destroyed on return.
void EventInterpreter::RemoveFirstChild(bool quietUse) {
    std::unique_ptr<EventInterpreter> child = std::move(children.front());
    // With more than one child, erase shifts the rest forward so the next child becomes first.
    if (children.size() == 1) {
        children.pop_back();
    } else {
        children.erase(children.begin());
    }
    if (quietUse) {
        child->ResetAfterQuietUse();
    } else {
        child->ResetForReuse();
    }
    if (spareChild_ == nullptr) {
        spareChild_ = std::move(child);
    }
}

// Deep copy: children are copied recursively and their caller set to this interpreter. The
// download flag gets its own atomic holding the same value, so writes to one no longer reach the
// other.
void EventInterpreter::CopyFrom(const EventInterpreter &other) {
    if (this == &other) {
        return;
    }
    isMain = other.isMain;
    callDepth = other.callDepth;
    line = other.line;
    waitMessage = other.waitMessage;
    waitAllMoveRoutes = other.waitAllMoveRoutes;
    waitKey = other.waitKey;
    startMap = other.startMap;
    mapEventId = other.mapEventId;
    commonEventId = other.commonEventId;
    waitFrames = other.waitFrames;
    keyInputCounter = other.keyInputCounter;
    children.clear();
    for (const auto &child : other.children) {
        auto copy = std::make_unique<EventInterpreter>();
        copy->CopyFrom(*child);
        copy->caller = this;
        children.push_back(std::move(copy));
    }
    caller = other.caller;
    branchStates = other.branchStates;
    branchStatesInUse = other.branchStatesInUse;
    ownCommands = other.ownCommands;
    autoRunEvents = other.autoRunEvents;
    // A list the interpreter owns is followed into the copy; other lists are shared.
    commands = other.commands == &other.ownCommands ? &ownCommands : other.commands;
    loopIndents = other.loopIndents;
    loopCounts = other.loopCounts;
    keyInputState = other.keyInputState;
    stringInputHandle = other.stringInputHandle;
    stringInputTarget = other.stringInputTarget;
    stringInputText = other.stringInputText;
    stringInputEscapeLock = other.stringInputEscapeLock;
    keyInputLimit = other.keyInputLimit;
    waitDownload = std::make_shared<std::atomic<int32_t>>(other.waitDownload->load());
    waitRouteCharacter = other.waitRouteCharacter;
    isParallel = other.isParallel;
    currentCommand = other.currentCommand;
    // currentCommand is rebased by its offset when it points into the source's list, e.g. element
    // 3 of that list becomes element 3 of this one; otherwise the pointer is kept as it is.
    if (commands != nullptr && other.currentCommand != nullptr && other.commands != nullptr &&
        other.currentCommand >= other.commands->data() &&
        other.currentCommand < other.commands->data() + other.commands->size()) {
        currentCommand = commands->data() + (other.currentCommand - other.commands->data());
    }
    returnTarget = other.returnTarget;
    returnSource = other.returnSource;
    waitMapScroll = other.waitMapScroll;
}

void EventInterpreter::Reset(bool main) {
    stringInputHandle = 0;
    callDepth = 0;
    isMain = main;
    // The main interpreter gathers the automatic common events in CommonEvents order, and
    // PickNextEvent tests them in that order.
    if (main) {
        autoRunEvents.clear();
        for (const CommonEvent &event : CommonEvents) {
            if (event.RunKind() == kCommonEventAutomatic) {
                autoRunEvents.push_back(event);
            }
        }
    }
    Clear();
}

// Unlike ResetForReuse, keeps isMain, callDepth, line, caller, the string input, autoRunEvents and
// the download flag.
void EventInterpreter::Clear() {
    startMap = 0;
    mapEventId = -1;
    commonEventId = -1;
    waitMessage = false;
    waitAllMoveRoutes = false;
    waitKey = false;
    waitFrames = 0;
    commands = nullptr;
    children.clear();
    ClearBranchStates(kBranchStatesCleared);
    loopIndents.clear();
    loopCounts.clear();
    keyInputState = {0, 0};
    returnTarget = 0;
    returnSource = 0;
}

void EventInterpreter::Start(std::vector<EventCommand> *list, int32_t mapEvent, int32_t commonEvent) {
    Clear();
    // Clear runs first, so no branch, loop, child or wait state of the last run carries over.
    StartCleared(list, mapEvent, commonEvent);
}

// A timing line is added only when the frame has taken at least 17 ms per frame factor, quoting 16
// ms per factor as the target; factor 2 needs 34 ms. The interpreter then waits 3 frames, and the
// shared counter restarts at 0.
void EventInterpreter::StepLimitReached() {
    const int32_t factor = std::max(FrameFactor, 1);
    const int64_t ms = InterpreterWorld().MicrosecondsSinceFrameStart() / 1000;
    const std::string detail =
        ms >= 17 * factor
            ? FormatText(
                  GetLocalizedText(
                      u"1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
                  static_cast<int32_t>(ms), 16 * factor)
            : std::string();
    const std::string location = GetProcessingLocationText();
    ShowErrorBox(true,
                 GetLocalizedText(u"1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                 detail.c_str(), location.c_str());
    waitFrames = 3;
    StepCounter() = 0;
}

// Runs the first child (there is one); true when this pass must end here.
bool EventInterpreter::RunChildren() {
    children.front()->Run();
    return AfterChildRun();
}

// Returns true, ending the pass, when a save was loaded, the scene index is 0 or below, or any
// child remains once a finished child has been removed.
bool EventInterpreter::AfterChildRun(bool quietUse) {
    if (SaveLoadedThisFrame || SceneIndex <= 0) {
        return true;
    }
    if (children.front()->commands == nullptr) {
        SetLocation(mapEventId, commonEventId, line - 1);
        if (returnTarget != 0) {
            // The child's self variables are read while it still exists.
            const int32_t s = returnSource % 100;
            if (s >= 5 && s <= 9) {
                SetOperandString(returnTarget, GetOperandString(returnSource));
            } else {
                SetOperandNumber(returnTarget, GetOperandNumber(returnSource));
            }
            returnTarget = 0;
            returnSource = 0;
        }
        RemoveFirstChild(quietUse);
    }
    return !children.empty();
}

// The pending string input (there is one); true while it still waits.
bool EventInterpreter::RunStringInput() {
    InterpreterServices &world = InterpreterWorld();
    const bool escape = world.EscapePressed();
    const bool enter = world.AutoEnterPressed();
    const int32_t state = world.StringInputState(stringInputHandle);
    // The lock counts only for data versions above 202.
    const bool escapeLocked =
        GameInfo.Number(kNumberDataVersion) > kStringEscapeDataVersion && stringInputEscapeLock != 0;
    // Still waiting: escape is absent or locked, enter is absent, and the input reports state 0.
    if ((!escape || escapeLocked) && !enter && state == 0) {
        return true;
    }
    GameRuntime.textInputMode = 0;
    // Escape or state 2 cancels: the target gets back only the text held before this input.
    // Otherwise the typed text is compiled and appended.
    if (escape || state == 2) {
        world.DeleteStringInput(stringInputHandle);
        GlobalSystemState.stringInputState = -1;
        stringInputHandle = 0;
        stringInputEscapeLock = 0;
        SetOperandString(stringInputTarget, stringInputText);
    } else {
        GlobalSystemState.stringInputState = 0;
        const std::string typed = world.StringInputText(stringInputHandle);
        world.DeleteStringInput(stringInputHandle);
        stringInputHandle = 0;
        stringInputText += CompileTypedText(typed);
        SetOperandString(stringInputTarget, stringInputText);
    }
    return false;
}

// True when neither the string input nor a wait that changes while it is
// looked at is pending (the message and download waits change nothing).
bool EventInterpreter::NothingPending() const {
    return stringInputHandle == 0 && waitRouteCharacter == kNoRouteWait && !waitAllMoveRoutes && !waitMapScroll &&
           !waitKey && waitFrames <= 0;
}

// The waits of steps 4 to 11 of a pass; true when the pass ends here.
bool EventInterpreter::Waiting(InterpreterServices &world) {
    if (waitMessage || waitDownload->load() != 0 || world.TransitionRunning()) {
        return true;
    }
    if (waitRouteCharacter != kNoRouteWait) {
        // The route wait watches the character named by argument 1 of the current command; with no
        // such character the wait ends.
        VariableCharacter *character = currentCommand != nullptr && currentCommand->arguments.size() > 1
                                           ? GetCharacterByOperand(currentCommand->arguments[1])
                                           : nullptr;
        if (character != nullptr && world.ForcedRouteRunning(character)) {
            return true;
        }
        waitRouteCharacter = kNoRouteWait;
    }
    if (waitAllMoveRoutes) {
        if (world.AnyForcedRouteRunning()) {
            return true;
        }
        waitAllMoveRoutes = false;
    }
    if (waitMapScroll) {
        if (world.MapScrolling()) {
            return true;
        }
        waitMapScroll = false;
    }
    // A key wait ends the pass every time, after calling KeyWait.
    if (waitKey) {
        KeyWait();
        return true;
    }
    // Frame waits count down by the frame factor: 3 frames at factor 2 go to 1, then to -1,
    // holding two passes.
    if (waitFrames > 0) {
        waitFrames -= std::max(FrameFactor, 1);
        return true;
    }
    // A pending transfer to another map holds commands until the current map matches the target.
    if (GameRuntime.transferPending && GameRuntime.targetMap != Services().CurrentMapNumber()) {
        return true;
    }
    return SceneIndex == 0;
}

void EventInterpreter::Run() {
    if (SaveLoadedThisFrame) {
        return;
    }
    // The location is recorded before the loop, so a step limit hit before any command reports
    // this interpreter's position.
    SetLocation(mapEventId, commonEventId, line);
    RunLoop(InterpreterWorld());
}

// Each turn counts one step, lets a present child run first, then executes commands. The step
// limit does not stop the loop itself; the frames it waits end the pass at the Waiting check.
void EventInterpreter::RunLoop(InterpreterServices &world) {
    for (;;) {
        if (++StepCounter() > kInterpreterStepLimit) [[unlikely]] {
            StepLimitReached();
        }
        if (!children.empty() && RunChildren()) {
            return;
        }
        if (!ReadyToExecute(world) || !ExecuteCommands() || SceneIndex <= 0 || !AfterCommands()) {
            return;
        }
    }
}

bool EventInterpreter::ReadyToExecute(InterpreterServices &world) {
    if (commands == nullptr && !(isMain && callDepth == 0) && NothingPending()) {
        return false; // ended: each wait below would end the pass as well, and none has work to do
    }
    // When the string input finishes on this pass, the waits still run before any command does.
    if ((stringInputHandle != 0 && RunStringInput()) || Waiting(world)) {
        return false;
    }
    // The main interpreter at depth 0 picks new work only when it has no list, and it may find
    // none.
    if (commands == nullptr) {
        if (isMain && callDepth == 0) {
            PickNextEvent();
        }
        if (commands == nullptr) {
            return false;
        }
    }
    SetLocation(mapEventId, commonEventId, line);
    world.SetMapRefreshNeeded();
    ExecutingInterpreter = this;
    return true;
}

bool EventInterpreter::AfterCommands() {
    // A pending database access error is reported once with the current map event, common event
    // and line, and the flag is reset before the next command.
    if (DatabaseAccessErrorFlag != 0) {
        const std::string text =
            FormatText(GetLocalizedText(u"Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"), mapEventId,
                       commonEventId, line);
        ShowErrorBox(true, text.c_str(), "", "");
        DatabaseAccessErrorFlag = 0;
    }
    if (SaveLoadedThisFrame) {
        return false;
    }
    ++line;
    return true;
}

// Priority: a reserved common event, then a started map event, then the first automatic common
// event whose condition holds.
void EventInterpreter::PickNextEvent() {
    InterpreterServices &world = InterpreterWorld();
    world.RefreshMapIfNeeded();
    const int32_t reserved = GameRuntime.reservedCommonEvent;
    // A reserved id is consumed even when out of range, so a bad reservation is dropped rather
    // than retried.
    if (reserved >= 0) {
        GameRuntime.reservedCommonEvent = -1;
        if (static_cast<size_t>(reserved) < CommonEvents.size()) {
            // The list is copied into ownCommands and the interpreter runs the copy; the current
            // map event id is kept.
            ownCommands = CommonEvents[static_cast<size_t>(reserved)].commands;
            Start(&ownCommands, mapEventId, reserved);
        }
        return;
    }
    int32_t eventId = -1;
    std::vector<EventCommand> list;
    if (world.TakeStartedMapEvent(&eventId, &list)) {
        ownCommands = std::move(list);
        Start(&ownCommands, eventId, -1);
        return;
    }
    for (const CommonEvent &event : autoRunEvents) {
        int32_t code = event.conditionCode;
        // Codes from 1600000 to 1699999 are rebuilt with the event's id, keeping the last two
        // digits: 1600005 for event 3 gives 15000305.
        if (code >= 1600000 && code <= 1699999) {
            code = code % 100 + event.id * 100 + 15000000;
        }
        // The comparison code sits in the trigger's upper bits.
        if (ConditionHolds(event.trigger >> 4, GlobalVariables.GetNumber(code), event.conditionConstant)) {
            ownCommands = event.commands;
            Start(&ownCommands, -1, event.id);
            return;
        }
    }
}

void EventInterpreter::EndOfList() {
    commands = nullptr;
    line = -1;
    loopIndents.clear();
    loopCounts.clear();
    // When a restart is pending, the map event id and its facing are left as they are.
    if (RestartPending) {
        return;
    }
    // Only the main interpreter at depth 0 restores the finished map event's facing, and only
    // while that event still exists; the id is cleared either way.
    if (isMain && callDepth == 0 && mapEventId >= 0) {
        if (Services().FindMapEvent(mapEventId) != nullptr) {
            InterpreterWorld().RestoreMapEventFacing(mapEventId);
        }
        mapEventId = -1;
    }
}

// E.g. 3000000000 gives 2000000000 and -3000000000 gives -2000000000.
int32_t LimitToTwoBillion(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, -2000000000, 2000000000));
}

// With the limit set, 1234567 gives 999999; without it, every value passes through.
int32_t LimitToMillion(bool limit, int32_t value) {
    return limit ? std::clamp(value, -999999, 999999) : value;
}
