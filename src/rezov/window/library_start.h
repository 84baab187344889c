// Start and end of the whole layer, and the once-per-frame message pump call,
// all three under the library-wide lock.
#pragma once

#include <cstdint>

// The emulated Windows version code: 268, Windows 10.
extern int32_t WindowsVersionCode;
// 1 from the end of a successful start until the end sequence begins.
extern int32_t LibraryInitialised;
// 1 while the start sequence runs.
extern int32_t LibraryStarting;

// Error codes that start-up failures record with their log line.
constexpr int kErrorColourDepth24 = 0x01010001;
constexpr int kErrorAnotherInstance = 0x01010002;
constexpr int kErrorWindowCreation = 0x01010003;
constexpr int kErrorLoaderThreads = 0x01010004;

// 0 when the layer runs (also when it already did), -1 when start-up failed.
int InitLibrary();
// 0.
int EndLibrary();
// Starts the video that the library's window and displays use ahead of
// InitLibrary, so that display queries made before the start share it:
// each start of SDL's video opens the display, its input method and its
// keyboard map anew, which on a desktop costs more than a third of a start.
// The library takes it over; a failed start ends it, as EndLibrary does.
// 0, or -1 when the video cannot start (InitLibrary then tries again).
int StartLibraryVideoAhead();
// 0 go on, -1 the window has closed or the layer is ending.
int ProcessWindowMessages();

int InitializeLibraryCore();
int TerminateLibraryCore();
int LogSystemInformation();
