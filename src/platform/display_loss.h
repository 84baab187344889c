// The X display going away under the program: the server stops, the
// program's connection is killed, or a request fails that nothing expected
// (its window destroyed by another client). Xlib's own handlers print and
// end the process through the C library's exit, past the program's end; the
// handlers here mark the display lost and end the program through the hook
// that a higher layer sets at start-up. From then on nothing may talk to the
// display: a request on a broken connection would end the process at once.
#pragma once

// Ends the program; it does not return.
using PlatformDisplayLostHook = void (*)();
void SetPlatformDisplayLostHook(PlatformDisplayLostHook hook);
PlatformDisplayLostHook GetPlatformDisplayLostHook();

// Puts the handlers in place of Xlib's (and of SDL's, which ends in Xlib's).
// The video start calls it each time SDL's video starts on the x11 driver;
// the errors that SDL expects of a request still go to the handler it sets
// around that request. Without a hook the handlers end the process with
// code 1, as Xlib's do.
void WatchPlatformDisplay();

// True once the display was lost.
bool IsPlatformDisplayLost();
