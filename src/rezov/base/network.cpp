// The network component's entry points. Its start routine is not part of
// this system, so the component is never started and owns neither a message
// window nor a network handle: every entry point takes its not-started path.
#include "rezov/base/network.h"

#include "rezov/base/log.h"

int ProcessNetworkMessages(int) {
    // No message window of its own to pump and no handle marked for closing.
    return 0;
}

int TermNetwork() {
    // Nothing was started, so there is nothing to end.
    return 0;
}

int HandleNetworkMessage(uintptr_t, intptr_t) {
    // No network handle exists, so no handle can own the socket.
    WriteLogUtf8("通信エラー No.1\n");
    return 0;
}
