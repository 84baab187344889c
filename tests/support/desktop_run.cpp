/*
 * Test helpers for the desktop runs: they look programs up on PATH, start them without a shell on
 * a merged environment and wait for them, and read P6 PPM images into a Screenshot. ImageMagick's
 * import and convert write those PPM files for TakeRootScreenshot and ReadJpeg.
 * ExpectChildSuitePassesUnderXvfb runs this same test binary again under xvfb-run, using the font
 * folder that XvfbServerArguments prepares. OwnXServer starts its own Xvfb, learns the display
 * number through a pipe, and tracks the server's process id until it reaps or stops it.
 */
#include "support/desktop_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rezov/window/library_start.h"
#include "support/temp_folder.h"

// The inherited environment: RunProgram merges it with the extra entries, and OwnXServer passes it
// on to Xvfb unchanged.
extern char **environ;

// Splits PATH at each colon and skips empty entries, so "/a::/b:" tests only /a/program and
// /b/program; with no PATH set it searches /usr/bin and /bin.
bool OnPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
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

namespace {

// An argument list as exec takes it, ending in null; it points into `arguments`.
std::vector<char *> ArgumentPointers(std::vector<std::string> &arguments) {
    // The pointers stay valid only while `arguments` is neither resized nor destroyed, so callers
    // keep both alive until the spawn.
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

} // namespace

// The extras come first, then each inherited entry whose name, up to and including '=', no extra
// begins with. For example, an inherited "SDL_VIDEODRIVER=wayland" gives way to
// "SDL_VIDEODRIVER=x11". An inherited entry without '=' yields an empty name, so it is dropped
// whenever any extra is given.
int RunProgram(std::vector<std::string> arguments, const std::vector<std::string> &extraEnvironment) {
    std::vector<char *> argv = ArgumentPointers(arguments);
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
    // A child ended by a signal also gives -1, so the caller cannot tell that case from a program
    // that never started.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The single get() consumes the one whitespace byte after the maximum, so the pixel bytes start at
// the right place. For a 2x1 image, exactly 6 bytes must follow, or the result is false.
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

// create_symlink throws if the link already exists, so `fontFolder` must be empty; "-fp" puts the
// folder on the server's font path after the built-in fonts.
std::string XvfbServerArguments(const std::string &screen, const std::string &fontFolder) {
    // X looks up the font files beside the list, so the folder links to one.
    const std::filesystem::path folder(fontFolder);
    const char font[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    EXPECT_TRUE(std::filesystem::exists(font)) << font << " is missing (scripts/install-deps.sh installs it)";
    std::filesystem::create_symlink(font, folder / "DejaVuSans.ttf");
    // Listed for Unicode and for Latin-1, which the box's font set needs in the C locale.
    std::ofstream(folder / "fonts.dir") << "2\n"
                                           "DejaVuSans.ttf -misc-dejavu sans-medium-r-normal--0-0-0-0-p-0-iso10646-1\n"
                                           "DejaVuSans.ttf -misc-dejavu sans-medium-r-normal--0-0-0-0-p-0-iso8859-1\n";
    return "-screen 0 " + screen + " -fp built-ins," + folder.string();
}

void ExpectChildSuitePassesUnderXvfb(const std::string &childSuite, const std::vector<std::string> &tools) {
    for (const std::string &tool : tools) {
        ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
    // The path comes from /proc/self/exe, so this works on Linux only; the child is the running
    // test binary, filtered to one suite.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    TempFolder fonts;
    const int status =
        RunProgram({"timeout", "120", "xvfb-run", "-a", "-s", XvfbServerArguments("1280x720x24", fonts.Path().string()),
                    self, "--gtest_filter=" + childSuite + ".*"},
                   {"VESK_TEST_CHILD=1", "SDL_VIDEODRIVER=x11"});
    // timeout exits with 124 when the 120 seconds run out; a status of -1 means timeout itself
    // could not be started.
    EXPECT_EQ(status, 0) << "the desktop run failed (124: it timed out)";
}

// Only the pipe's write end reaches Xvfb, because the read end is close-on-exec. Its descriptor
// number is the -displayfd argument. If the pipe fails, pid_ stays -1 and the display stays empty.
OwnXServer::OwnXServer(const std::string &screen) {
    // The server writes the display number it took, then a line feed, to the
    // pipe's end that it inherits.
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) {
        return;
    }
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    const std::string numberFd = std::to_string(ends[1]);
    std::vector<std::string> arguments{"Xvfb", "-displayfd", numberFd, "-screen", "0",
                                       screen, "-nolisten",  "tcp",    "-noreset"};
    std::vector<char *> argv = ArgumentPointers(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const bool spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so a server that exits without writing gives
    // end of file and the read loop stops.
    close(ends[1]);
    if (!spawned) {
        pid_ = -1;
        close(ends[0]);
        return;
    }
    std::string number;
    pollfd wait{ends[0], POLLIN, 0};
    char c = 0;
    // Reads one byte at a time until a line feed, waiting up to 30 s for each byte; for example,
    // "7\n" becomes the display ":7".
    while (number.find('\n') == std::string::npos && poll(&wait, 1, 30000) == 1 && read(ends[0], &c, 1) == 1) {
        number += c;
    }
    close(ends[0]);
    // Without a full line, the server is stopped and display_ stays empty, which is how callers
    // see that the start failed.
    if (number.empty() || number.back() != '\n') {
        Stop();
        return;
    }
    number.pop_back();
    display_ = ":" + number;
}

OwnXServer::~OwnXServer() {
    Stop();
}

bool OwnXServer::Running() {
    // WNOHANG reaps a server that has already ended without blocking; setting pid_ to -1 keeps
    // Stop from signalling that process id later.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
    }
    return pid_ > 0;
}

// Calling this twice, or from the destructor after an explicit Stop, does nothing because pid_ is
// then -1.
void OwnXServer::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// A duration of zero or less handles no messages; otherwise the last sleep can run up to 16 ms
// past the end.
void PumpWindowMessagesFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        ProcessWindowMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

bool TakeRootScreenshot(const std::string &path, Screenshot *shot) {
    // "-depth 8" makes import write a maximum of 255, which ReadPpm requires; the "ppm:" prefix
    // fixes the format whatever the extension.
    return RunProgram({"import", "-window", "root", "-depth", "8", "ppm:" + path}) == 0 && ReadPpm(path, shot);
}

// `expected` gets coordinates inside the area, while the shot is read at absolute ones; the area
// must lie within the shot, because Rgb does no bounds check.
int CountDifferingPixels(const Screenshot &shot, int left, int top, int width, int height,
                         const std::function<uint32_t(int x, int y)> &expected) {
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            wrong += shot.Rgb(left + x, top + y) != expected(x, y) ? 1 : 0;
        }
    }
    return wrong;
}

// The converted file stays beside the JPEG as path + ".ppm".
bool ReadJpeg(const std::string &path, Screenshot *shot) {
    const std::string ppm = path + ".ppm";
    return RunProgram({"convert", path, "ppm:" + ppm}) == 0 && ReadPpm(ppm, shot);
}
