// The one way the program ends, orderly or on an error. EndProcess runs the
// program's end steps once (they stop and join its threads and write what
// must reach disk), then ends the process with its code through the C
// library's exit. A static object is then never destroyed while a thread of
// the program still runs (a joinable thread object ends the process with
// SIGABRT instead of the code).
#pragma once

// The program's end steps, given the exit code.
using ProcessEndSteps = void (*)(int code);

// Installs the program's end steps (null: none). They run on the thread that
// installed them, which joins the others; the program installs them at
// start-up, on its main thread.
void SetProcessEndSteps(ProcessEndSteps steps);

// Runs the end steps and ends the process with `code`. Called again while the
// steps run (an error on the way out), or on a thread other than theirs, it
// ends the process at once with `code`, after flushing the C streams, and runs
// no destructors that threads still running might need.
[[noreturn]] void EndProcess(int code);
