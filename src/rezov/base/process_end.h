// The one way the program ends, orderly or on an error. EndProcess runs the
// program's end steps once (they stop and join its threads and write what
// must reach disk), flushes the C streams and ends the process with its code
// at once: no static object is destroyed, so a thread object that is still
// joinable (a thread the steps could not stop) never turns the end into
// SIGABRT. Once the steps are installed, every other way out of the process
// (a library calling the C library's exit, main returning) ends the same way,
// with its status, before static objects are destroyed.
#pragma once

// The program's end steps, given the exit code.
using ProcessEndSteps = void (*)(int code);

// Installs the program's end steps (null: none). They run on the thread that
// installed them, which joins the others; the program installs them at
// start-up, on its main thread, before anything it starts holds a thread.
void SetProcessEndSteps(ProcessEndSteps steps);

// Runs the end steps and ends the process with `code`. Called again while the
// steps run (an error on the way out), or on a thread other than theirs, it
// ends the process at once with `code`, after flushing the C streams.
[[noreturn]] void EndProcess(int code);
