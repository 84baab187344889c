// Entry points of the network component, which the message pump, the main
// window procedure and library end call. The component is never started in
// this system: no socket and no network handle ever exists.
#pragma once

#include <cstdint>

// Called on every pass of the message pump with closeMarked 1; 0.
int ProcessNetworkMessages(int closeMarked);
// Called by library end; 0.
int TermNetwork();
// The main window's socket notification: socket in the message's first
// parameter, the event (low 16 bits) and error in its second. 1 when a
// handle took the event, 0 otherwise.
int HandleNetworkMessage(uintptr_t socket, intptr_t event);
