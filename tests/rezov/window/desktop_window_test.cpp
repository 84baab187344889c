// End to end on a real X desktop: the test starts itself again under Xvfb,
// where the child opens the window, presents a frame and checks the screen
// and the window's title with the desktop's own tools.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"
#include "support/temp_folder.h"

extern char **environ;

namespace {

constexpr uint8_t kRed = 40, kGreen = 170, kBlue = 90;

bool OnPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

// Runs a program found on PATH with its own argument list (no shell); the
// exit status, or -1 when it could not run.
int RunProgram(std::vector<std::string> arguments, const std::vector<std::string> &extraEnvironment = {}) {
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The extra entries replace inherited ones of the same name.
    std::vector<std::string> environment = extraEnvironment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string &extra : extraEnvironment) {
            replaced = replaced || extra.rfind(name, 0) == 0;
        }
        if (!replaced) {
            environment.push_back(inherited);
        }
    }
    std::vector<char *> envp;
    for (std::string &entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Reads a binary PPM (P6, maximum 255).
bool ReadPpm(const std::string &path, Screenshot *shot) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    file >> magic >> shot->width >> shot->height >> maximum;
    file.get();
    if (!file || magic != "P6" || maximum != 255 || shot->width <= 0 || shot->height <= 0) {
        return false;
    }
    shot->rgb.resize(static_cast<size_t>(shot->width) * shot->height * 3);
    file.read(reinterpret_cast<char *>(shot->rgb.data()), static_cast<std::streamsize>(shot->rgb.size()));
    return static_cast<bool>(file);
}

void PumpFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        ProcessWindowMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

TEST(DesktopWindow, OpensWithTheGameTitleUnderXvfb) {
    if (std::getenv("VESK_DESKTOP_CHILD") != nullptr) {
        GTEST_SKIP() << "the child runs DesktopWindowChild only";
    }
    for (const char *tool : {"xvfb-run", "xauth", "import", "xdotool", "timeout"}) {
        if (!OnPath(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int status = RunProgram({"timeout", "120", "xvfb-run", "-a", "-s", "-screen 0 1280x720x24", self,
                                   "--gtest_filter=DesktopWindowChild.*"},
                                  {"VESK_DESKTOP_CHILD=1", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(status, 0) << "the desktop run failed (124: it timed out)";
}

TEST(DesktopWindowChild, ShowsTheTitleAndThePresentedFrame) {
    if (std::getenv("VESK_DESKTOP_CHILD") == nullptr) {
        GTEST_SKIP() << "runs under Xvfb as the child of DesktopWindow";
    }
    TempFolder folder;
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    SetWindowTitleWide(u"Vesk Desktop Check");
    ASSERT_EQ(InitLibrary(), 0);
    PlatformWindow *window = GetMainWindowHandle();
    ASSERT_NE(window, nullptr);
    PumpFor(300);
    // What a presenter does with a finished frame: fill the client area.
    PlatformRect client;
    ASSERT_EQ(GetPlatformClientRect(window, &client), 0);
    EXPECT_EQ(RectWidth(client), 640);
    EXPECT_EQ(RectHeight(client), 480);
    ASSERT_EQ(FillPlatformWindowRect(window, client, kRed, kGreen, kBlue), 0);
    PumpFor(300);

    EXPECT_EQ(RunProgram({"xdotool", "search", "--name", "^Vesk Desktop Check$"}), 0) << "no window has the title";

    const std::string shotPath = (folder.Path() / "screen.ppm").string();
    ASSERT_EQ(RunProgram({"import", "-window", "root", "-depth", "8", "ppm:" + shotPath}), 0);
    Screenshot shot;
    ASSERT_TRUE(ReadPpm(shotPath, &shot));
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 720);
    int32_t left = 0, top = 0;
    ASSERT_EQ(GetPlatformClientOrigin(window, &left, &top), 0);
    ASSERT_GE(left, 0);
    ASSERT_GE(top, 0);
    ASSERT_LE(left + 640, shot.width);
    ASSERT_LE(top + 480, shot.height);
    const uint8_t *root = shot.At(2, 2);
    EXPECT_FALSE(root[0] == kRed && root[1] == kGreen && root[2] == kBlue);
    int matching = 0;
    for (int y = top; y < top + 480; y += 8) {
        for (int x = left; x < left + 640; x += 8) {
            const uint8_t *pixel = shot.At(x, y);
            matching += pixel[0] == kRed && pixel[1] == kGreen && pixel[2] == kBlue ? 1 : 0;
        }
    }
    EXPECT_EQ(matching, 80 * 60) << "the window area does not show the presented frame";
    EXPECT_EQ(EndLibrary(), 0);
}

} // namespace
