// The program's exported keyboard-hook entry. The window area would call it
// to swallow the system keys while the window is active; Linux has no
// system-wide low-level keyboard hook, so no hook is ever installed.
#pragma once

extern "C" {

// enable non-zero: installs nothing and returns 0 (the hook is not
// available); *hook, when given, is set to null. enable 0: removes the hook
// held in *hook (there never is one) and returns 1; 0 for a null pointer.
__attribute__((visibility("default"))) int SetMSGHookDll(void *window, void **hook, int enable);
}
