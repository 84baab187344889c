// Wiring of the interpreter into the lower areas, and the installed services.
#include <cstdio>
#include <cstdlib>

#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/commands_string_files.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/interpreter/location_text.h"
#include "game/interpreter/save_manager.h"
#include "game/shell/error_box.h"
#include "game/shell/game_hooks.h"

namespace {

// The services InterpreterWorld hands out; it stays null until SetInterpreterServices runs, and it
// is never owned or deleted here.
InterpreterServices *InstalledInterpreterServices = nullptr;

// Serves both as the factory's make and as the creator of the main interpreter, so every
// interpreter made this way has had Reset(true) before anyone uses it.
std::shared_ptr<EventInterpreter> MakeMainInterpreter() {
    auto interpreter = std::make_shared<EventInterpreter>();
    interpreter->Reset(true);
    return interpreter;
}

// The factory's copy: a new interpreter filled from source through CopyFrom, with source itself
// left untouched.
std::shared_ptr<EventInterpreter> CopyInterpreter(const EventInterpreter &source) {
    auto interpreter = std::make_shared<EventInterpreter>();
    interpreter->CopyFrom(source);
    return interpreter;
}

// True only while the main interpreter exists and has a command list loaded; an existing but empty
// interpreter counts as not running.
bool MainInterpreterRunning() {
    const auto &main = GlobalSystemState.mainInterpreter;
    return main != nullptr && main->commands != nullptr;
}

// The chain from the outermost interpreter to the executing one, one per line.
std::string CallStackText() {
    return GetInterpreterCallStackText(ExecutingInterpreter, false);
}

} // namespace

// Aborts rather than hand out a reference through null, so a missing SetInterpreterServices call
// is caught at its first use.
InterpreterServices &InterpreterWorld() {
    if (InstalledInterpreterServices == nullptr) {
        std::fputs("the interpreter's services are used before they were installed\n", stderr);
        std::abort();
    }
    return *InstalledInterpreterServices;
}

void SetInterpreterServices(InterpreterServices *services) {
    InstalledInterpreterServices = services;
}

// The hooks are assigned before the main interpreter is made, so its creation already sees them; a
// second call replaces the main interpreter with a fresh one.
void InstallEventInterpreter() {
    MainInterpreterFactory.make = MakeMainInterpreter;
    MainInterpreterFactory.copy = CopyInterpreter;
    InterpreterReadingHooks.mainInterpreterRunning = MainInterpreterRunning;
    InterpreterReadingHooks.callStackText = CallStackText;
    SetProcessingLocationSource(BuildProcessingLocationText);
    StringFileOperation = RunStringFileOperation;
    // The shell reads CurrentLocation afresh on each call, so it always gets the latest recorded
    // location.
    ShellHooks.processingLocation = [] { return CurrentLocation; };
    ShellHooks.flushPendingSaveWrites = FlushPendingSaveWrites;
    GlobalSystemState.mainInterpreter = MakeMainInterpreter();
}
