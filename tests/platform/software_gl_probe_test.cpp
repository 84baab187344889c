/*
 * Checks the choice between software-only and GPU OpenGL in two parts. The first feeds
 * DecideSoftwareOnlyGl a table of facts and compares both the returned flag and the reason text it
 * writes. The second builds empty device-node files in a temporary folder and checks the two flags
 * ScanGpuDeviceNodes sets from them. The fixture gives each test object its own folder, and every
 * scan case starts from an emptied one, so no case sees another's files.
 */
#include "platform/gpu/software_gl_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The probe is certain only where no GPU can be reached: no device node, no
// X server that hands one out, no indirect rendering; Mesa's own switch is
// trusted only without the proprietary driver, which ignores it.
TEST(SoftwareGlProbe, IsCertainOnlyWhereNoGpuCanBeReached) {
    // Facts are filled positionally, so each case gives only the leading fields it needs and the
    // rest keep their defaults. expected is the returned decision, and reason is the text expected
    // in the string, which stays empty whenever the decision is 0.
    struct Case {
        const char *name;
        SoftwareGlFacts facts;
        int expected;
        const char *reason;
    };
    // Only the driver names offscreen, wayland and x11 ever give 1 here, while dummy and kmsdrm
    // give 0 even with nothing else set. Of the Mesa switch values, "1" and "Yes" count while "0"
    // and "2" do not. An indirect switch of "true" turns the answer to 0, whereas "0" leaves the
    // no-node answer of 1 standing.
    const Case cases[] = {
        {"headless, no GPU node", {"offscreen"}, 1, "GPU のデバイスなし"},
        {"Wayland, no GPU node", {"wayland"}, 1, "GPU のデバイスなし"},
        {"X server without DRI3, no GPU node", {"x11"}, 1, "GPU のデバイスなし"},
        {"X server with DRI3 may pass a node", {"x11", false, false, true}, 0, ""},
        {"a DRM node", {"offscreen", true}, 0, ""},
        {"a DRM node on X", {"x11", true}, 0, ""},
        {"the proprietary driver's node", {"wayland", true, true}, 0, ""},
        {"no OpenGL at all: the dummy driver", {"dummy"}, 0, ""},
        {"another driver", {"kmsdrm"}, 0, ""},
        {"Mesa forced to software despite a GPU", {"x11", true, false, true, "1"}, 1, "LIBGL_ALWAYS_SOFTWARE"},
        {"Mesa's switch written as a word", {"offscreen", true, false, false, "Yes"}, 1, "LIBGL_ALWAYS_SOFTWARE"},
        {"Mesa's switch off", {"offscreen", true, false, false, "0"}, 0, ""},
        {"Mesa's switch with a value Mesa does not read", {"offscreen", true, false, false, "2"}, 0, ""},
        {"Mesa's switch under the proprietary driver", {"x11", true, true, true, "1"}, 0, ""},
        {"indirect rendering draws in the server", {"x11", false, false, false, "1", "true"}, 0, ""},
        {"indirect switch off", {"x11", false, false, false, nullptr, "0"}, 1, "GPU のデバイスなし"},
    };
    for (const Case &c : cases) {
        // Labels any failure with the case name, since every case otherwise reports from the same
        // two lines.
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_EQ(DecideSoftwareOnlyGl(c.facts, &reason), c.expected);
        EXPECT_EQ(reason, c.reason);
    }
}

class GpuNodeScan : public testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the test object's address, and any leftover of the same name is
        // removed before the folder is made afresh.
        folder_ = std::filesystem::temp_directory_path() /
                  ("vesk-gpu-nodes-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // Creates each named file holding one newline, making parent folders first so nested names
    // such as dri/renderD128 sit below a dri folder.
    void Make(const std::vector<std::string> &names) {
        for (const std::string &name : names) {
            const std::filesystem::path path = folder_ / name;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path.string()).put('\n');
        }
    }
    std::filesystem::path folder_;
};

TEST_F(GpuNodeScan, FindsDrmNodesAndTheNodesOfDriversOutsideDrm) {
    struct Case {
        std::vector<std::string> nodes;
        bool gpu, nvidia;
    };
    // Only dri/renderD128, dri/card0, nvidiactl with nvidia0, dxg and mali0 set the GPU flag; the
    // dri/by-path entry and ordinary device names do not. Only the nvidiactl and nvidia0 nodes set
    // the second flag.
    const Case cases[] = {
        {{"null", "tty0", "fuse", "dri/by-path/x"}, false, false},
        {{"dri/renderD128"}, true, false},
        {{"dri/card0"}, true, false},
        {{"nvidiactl", "nvidia0"}, true, true},
        {{"dxg"}, true, false},
        {{"mali0"}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nodes.front());
        // The folder is emptied between cases so the nodes of one case cannot change the next
        // one's answer.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        Make(c.nodes);
        // Both flags start opposite to the expected answer, so a pass proves the scan wrote each
        // of them rather than leaving it.
        bool gpu = !c.gpu, nvidia = !c.nvidia;
        ScanGpuDeviceNodes(folder_.string(), &gpu, &nvidia);
        EXPECT_EQ(gpu, c.gpu);
        EXPECT_EQ(nvidia, c.nvidia);
    }
    // A missing folder holds no GPU.
    bool gpu = true, nvidia = true;
    // Both flags start true here, so the scan must clear them even when the folder cannot be
    // listed.
    ScanGpuDeviceNodes((folder_ / "absent").string(), &gpu, &nvidia);
    EXPECT_FALSE(gpu);
    EXPECT_FALSE(nvidia);
}

} // namespace
