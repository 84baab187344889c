// The event interpreter runs the command lists of common events and map
// events frame by frame: its record and run loop, the dispatch of command
// codes to their handlers, operand access through VariableCode, and the
// location texts of error boxes. It may call game/data, game/shell,
// game/catalogue and the multimedia layer; the map, characters, windows and
// input it reaches through InterpreterServices.
//
// This header holds the interpreter record and its run loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/data/common_event.h"
#include "game/data/event_records.h"
#include "game/data/game_services.h"
#include "game/data/variable_context.h"
#include "game/interpreter/value_watch.h"
#include "game/shell/game_hooks.h"

class InterpreterServices;
class VariableCharacter;

constexpr int32_t kBranchStateCount = 500;
constexpr int32_t kBranchStatesCleared = 50;
constexpr int32_t kNoRouteWait = -1000;
constexpr int32_t kEndlessLoopCount = 2000000000;
// Operand codes below this are literals.
constexpr int32_t kFirstVariableCode = 1000000;

class EventInterpreter {
public:
    EventInterpreter() = default;
    // Ends a pending string input and clears every record that names this
    // interpreter (executing interpreter, waits registered elsewhere).
    ~EventInterpreter();
    EventInterpreter(const EventInterpreter &) = delete;
    EventInterpreter &operator=(const EventInterpreter &) = delete;

    // Every field, children and command lists deeply; the copied children's
    // callers point at their new parents.
    void CopyFrom(const EventInterpreter &other);

    // isMain 1 also copies every automatic-start common event into autoRunEvents.
    void Reset(bool main);
    void Clear();
    void Start(std::vector<EventCommand> *list, int32_t mapEvent, int32_t commonEvent);
    // One frame's pass.
    void Run();
    // Adds a child started on the list (Start) and returns it: the interpreter
    // of this one's last ended child, kept in exactly the state of a new
    // interpreter, or a new one.
    EventInterpreter &AddChild(std::vector<EventCommand> *list, int32_t mapEvent, int32_t commonEvent);
    // The idle main interpreter's choice of its next list.
    void PickNextEvent();
    void EndOfList();
    // The dispatcher: true to go on with the next line in this frame, false to
    // end the frame's pass on the current line.
    bool ExecuteCommands();
    // Hands a message text to the message window and waits until it closes.
    void ShowMessageAndWait(const std::string &text);

    // One test of the key-input command: the command at `line`, or at `line` - 1
    // while waitKey is set (the run loop has stepped past it). Stores the value
    // and ends the wait once it is not 0.
    void KeyWait();

    // ---- Block helpers of the branch and loop commands.
    // `line` := just before the next command at the current command's indent.
    bool SkipToSameIndent();
    // Leaves the innermost loop at its end (nothing when there is none).
    void BreakLoop();
    // Back to the innermost loop's start, one repetition fewer.
    void ContinueLoop();
    // The branch state of the current command's indent.
    int32_t &BranchState();
    // The branch state at an index below kBranchStateCount, to read or write.
    int32_t &BranchStateAt(size_t index) {
        if (index >= branchStatesInUse) [[unlikely]] {
            branchStatesInUse = static_cast<uint16_t>(index + 1);
        }
        return branchStates[index];
    }

    // ---- Operand access: codes relative to this interpreter are re-based, then
    // read or written through the global variables.
    int32_t GetOperandNumber(int32_t code) {
        if (code < kFirstVariableCode) {
            return code; // a literal
        }
        // Variables and absolute self numbers are never re-based, and a read of
        // them takes the one-shot map that the map-of-reference rule would set.
        if (const int32_t *cell = GlobalVariables.VariableCell(code)) {
            GlobalVariables.oneShotMap = -1;
            return *cell;
        }
        return GetOtherOperandNumber(code);
    }
    std::string GetOperandString(int32_t code);
    void SetOperandNumber(int32_t code, int32_t value) {
        // A variable or absolute self number that nobody watches: stored at once.
        if (int32_t *cell = GlobalVariables.VariableCell(code); cell != nullptr && ValueWatchList.empty()) {
            GlobalVariables.oneShotMap = -1;
            *cell = value;
            return;
        }
        SetOtherOperandNumber(code, value);
    }
    void SetOperandString(int32_t code, const std::string &text);
    // The cell that exists for a variable operand after re-basing: a normal or
    // spare variable, a common event's self number, or, for a map event, a
    // self variable of an event on the map it started on. Read and written
    // through it as GetOperandNumber and SetOperandNumber do (which leave the
    // one-shot map at -1) for as long as no number storage moves and this
    // interpreter's common event, map event and start map stay the same.
    // Null for literals and every other code.
    int32_t *VariableOperandCell(int32_t code) const {
        int32_t *cell = GlobalVariables.VariableCell(code); // a code that needs no re-basing
        return cell != nullptr ? cell : RebasedVariableCell(code);
    }
    // The one-shot map that a read of a code other than a variable takes.
    void ApplyMapOfReference() const;
    // -2 the hero, -3..-7 followers, -1 this map event, 0 and up a map event; null when none.
    VariableCharacter *GetCharacterByOperand(int32_t code, int32_t *characterId = nullptr);
    // The same for a character number already read from its operand.
    VariableCharacter *GetCharacterByNumber(int32_t number, int32_t *characterId = nullptr);
    // A copy of the route with its operands resolved for the character named by
    // the current command's first operand.
    MoveRoute ResolveMoveRouteOperands(const MoveRoute &route);

    bool isMain = false;
    int32_t callDepth = 0;
    int32_t line = 0;
    bool waitMessage = false;
    bool waitAllMoveRoutes = false;
    bool waitKey = false;
    int32_t startMap = 0;
    int32_t mapEventId = -1;
    int32_t commonEventId = -1;
    int32_t waitFrames = 0;
    int32_t keyInputCounter = 0;
    // Called common events; only the first runs. Held by pointer so that an
    // interpreter never moves while the list changes.
    std::vector<std::unique_ptr<EventInterpreter>> children;
    EventInterpreter *caller = nullptr;
    // Written only through BranchStateAt, which counts the states in use.
    std::array<int32_t, kBranchStateCount> branchStates{};
    // Every branch state from this index on is 0: the states that Start and
    // reuse clear are those below it. BranchStateAt keeps it.
    uint16_t branchStatesInUse = 0;
    std::vector<EventCommand> *commands = nullptr;
    std::vector<EventCommand> ownCommands;
    std::vector<CommonEvent> autoRunEvents;
    std::vector<int32_t> loopIndents;
    std::vector<int32_t> loopCounts;
    std::array<uint32_t, 2> keyInputState{};
    int32_t stringInputHandle = 0;
    int32_t stringInputTarget = 0;
    std::string stringInputText;
    int32_t stringInputEscapeLock = 0;
    int32_t keyInputLimit = 0;
    // 1 while a download this interpreter waits for runs; shared with the
    // download, which may end after the interpreter is gone.
    std::shared_ptr<std::atomic<int32_t>> waitDownload = std::make_shared<std::atomic<int32_t>>(0);
    int32_t waitRouteCharacter = kNoRouteWait;
    int32_t isParallel = 0;
    const EventCommand *currentCommand = nullptr;
    int32_t returnTarget = 0;
    int32_t returnSource = 0;
    bool waitMapScroll = false;
    // A field added above is also reset in ResetForReuse and looked at in InInitialState.

private:
    // The destructor's work: ends a pending string input, destroys the
    // children and lets go of every record that names this interpreter.
    void LetGo();
    // LetGo, then every field back to its initial value; the lists keep their storage.
    void ResetForReuse();
    // Removes the first child, which has ended, and keeps it for the next
    // call. `quietUse`: its use was a quiet call's that ran fast forms only
    // (see RunStartedChild), so only what its start and its commands set is reset.
    void RemoveFirstChild(bool quietUse);
    // ResetForReuse after such a use.
    void ResetAfterQuietUse();
#ifndef NDEBUG
    // True when every field is as a new interpreter has it.
    bool InInitialState() const;
#endif
    // VariableOperandCell of a code that is no variable as it stands.
    int32_t *RebasedVariableCell(int32_t code) const;
    // Re-based code for numbers (self variables of this map event included) or strings.
    int32_t RebaseNumberCode(int32_t code) const;
    int32_t RebaseStringCode(int32_t code) const;
    // GetOperandNumber of a code that is neither a literal nor a variable.
    int32_t GetOtherOperandNumber(int32_t code);
    // SetOperandNumber in full: the refusal, re-basing, the value-watch trace.
    void SetOtherOperandNumber(int32_t code, int32_t value);
    // The run loop from its top: a step, the children, the waits, the commands.
    void RunLoop(InterpreterServices &world);
    // The loop's work before the commands: an ended list, the string input,
    // the waits, the main interpreter's choice of work, then the location,
    // the map refresh and the executing interpreter; false when the pass ends.
    bool ReadyToExecute(InterpreterServices &world);
    // The loop's work after the commands: the database-access box, a load's
    // stop and the next line; false when the pass ends.
    bool AfterCommands();
    bool RunChildren();
    // RunChildren after the child's run: the return value and the removal of
    // an ended child (RemoveFirstChild); true when this pass must end here.
    bool AfterChildRun(bool quietUse = false);
    // AfterChildRun(true) of a child that ran quietly and ended: the return
    // value through the cells its call kept where they serve.
    bool AfterQuietChildEnded();
    // What ExecuteCommands does once RunStartedChild is done: go on with the
    // next command, or end with true or false.
    enum class ChildPass { kGoOn, kReturnTrue, kReturnFalse };
    // Run's work between a command that started a child and this
    // interpreter's next command, done from within ExecuteCommands: the end
    // of the loop's round, the child's run, the next round up to the
    // commands. `quiet` tells that since the waits were last looked at
    // nothing ran but fast forms and a call that only set variables and
    // started its child (StartQuietCall).
    ChildPass RunStartedChild(bool quiet);
    // The checks at the start of ExecuteCommands, for RunStartedChild.
    ChildPass StartOfCommands();
    bool RunStringInput();
    bool Waiting(InterpreterServices &world);
    bool NothingPending() const;
    void ClearBranchStates(int32_t count);
    // Start without its Clear, for an interpreter in its initial state.
    void StartCleared(std::vector<EventCommand> *list, int32_t mapEvent, int32_t commonEvent);
    // The box of a frame past the step limit; the interpreter then waits.
    void StepLimitReached();

    // The last child removed, kept for the next call (null none).
    std::unique_ptr<EventInterpreter> spareChild_;
};

// The interpreter that executes now (null none); cleared when it is destroyed.
extern EventInterpreter *ExecutingInterpreter;
// The last location the run loop and the dispatcher recorded.
extern ProcessingLocation CurrentLocation;
// Set when a load command replaced the game state in this frame; the run loops stop.
extern bool SaveLoadedThisFrame;
// Called with every interpreter as it is destroyed, so that waits and
// handshakes naming it (message and choice windows, route waits) let go.
// Up to 16 handlers; adding one twice keeps one.
using InterpreterGoneHandler = void (*)(EventInterpreter *interpreter);
void AddInterpreterGoneHandler(InterpreterGoneHandler handler);

// Wires the interpreter into the lower areas: the main interpreter of every
// SystemState, the location line of error boxes, the call-stack and
// interpreter-running readings. Makes the running game's main interpreter.
void InstallEventInterpreter();

// The start of a callee and the reset after a quiet use, inline for the
// calls that run many times a frame.

// Clears the first `count` branch states; only those in use can be other than 0.
inline void EventInterpreter::ClearBranchStates(int32_t count) {
    const int32_t inUse = branchStatesInUse;
    if (inUse == 0) {
        return;
    }
    if (count >= inUse) {
        std::memset(branchStates.data(), 0, static_cast<size_t>(inUse) * sizeof(int32_t));
        branchStatesInUse = 0;
        return;
    }
    std::memset(branchStates.data(), 0, static_cast<size_t>(count) * sizeof(int32_t));
}

inline void EventInterpreter::StartCleared(std::vector<EventCommand> *list, int32_t mapEvent, int32_t commonEvent) {
    startMap = Services().CurrentMapNumber();
    mapEventId = mapEvent;
    commonEventId = commonEvent;
    commands = list;
    line = 0;
    caller = nullptr;
}

inline EventInterpreter &EventInterpreter::AddChild(std::vector<EventCommand> *list, int32_t mapEvent,
                                                    int32_t commonEvent) {
    std::unique_ptr<EventInterpreter> child =
        spareChild_ != nullptr ? std::move(spareChild_) : std::make_unique<EventInterpreter>();
    // New or reset, it is in its initial state, which Clear would not change.
    child->StartCleared(list, mapEvent, commonEvent);
    children.push_back(std::move(child));
    return *children.back();
}

inline void EventInterpreter::ResetAfterQuietUse() {
    // Nothing but its start, its fast forms and quiet calls of its own (which
    // left it without children) wrote to it, and no handler ran that could
    // have named it: it has no string input or children to end, and no
    // record but the executing interpreter can name it.
#ifndef NDEBUG
    if (stringInputHandle != 0 || !children.empty()) {
        std::fputs("A quiet use of an interpreter left a string input or children\n", stderr);
        std::abort();
    }
#endif
    if (ExecutingInterpreter == this) {
        ExecutingInterpreter = nullptr;
    }
    isMain = false;
    callDepth = 0;
    line = 0;
    startMap = 0;
    mapEventId = -1;
    commonEventId = -1;
    caller = nullptr;
    ClearBranchStates(branchStatesInUse);
    commands = nullptr;
    loopIndents.clear();
    loopCounts.clear();
    isParallel = 0;
    currentCommand = nullptr;
    returnTarget = 0;
    returnSource = 0;
#ifndef NDEBUG
    // Checked builds prove that such a use changed nothing else.
    if (!InInitialState()) {
        std::fputs("A quiet use of an interpreter changed what its reset does not reset\n", stderr);
        std::abort();
    }
#endif
}

// Value limits of the variable commands.
int32_t LimitToTwoBillion(int64_t value);
int32_t LimitToMillion(bool limit, int32_t value);
