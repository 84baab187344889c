#include "rezov/base/network.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"

namespace {

TEST(Network, NotStartedPumpAndEndReturnAtOnceWithoutLogging) {
    LogCapture capture;
    EXPECT_EQ(ProcessNetworkMessages(1), 0);
    EXPECT_EQ(ProcessNetworkMessages(0), 0);
    EXPECT_EQ(TermNetwork(), 0);
    EXPECT_EQ(capture.Text(), "");
}

TEST(Network, SocketNotificationWithoutAHandleLogsTheFirstErrorForEveryEvent) {
    // read, write, accept, connect, close, and an error code in the high word
    for (intptr_t event : {1, 2, 8, 16, 32, (10054 << 16) | 32}) {
        LogCapture capture;
        EXPECT_EQ(HandleNetworkMessage(uintptr_t{412}, event), 0) << event;
        EXPECT_EQ(capture.Text("T:"), "T:通信エラー No.1\n") << event;
    }
}

} // namespace
