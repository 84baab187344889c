// Helpers of the end-to-end tests that run a child under Xvfb: finding the
// desktop tools, running a program without a shell, and reading the
// screenshots that ImageMagick writes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// True when the program is found on PATH.
bool OnPath(const std::string &program);

// Runs a program found on PATH with its own argument list (no shell); the
// extra environment entries replace inherited ones of the same name. The exit
// status, or -1 when it could not run.
int RunProgram(std::vector<std::string> arguments, const std::vector<std::string> &extraEnvironment = {});

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    // 0xRRGGBB of a pixel.
    uint32_t Rgb(int x, int y) const {
        const uint8_t *p = At(x, y);
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
};

// Reads a binary PPM (P6, maximum 255).
bool ReadPpm(const std::string &path, Screenshot *shot);
// Reads a JPEG file through ImageMagick's convert (a PPM beside it).
bool ReadJpeg(const std::string &path, Screenshot *shot);

// The server arguments for xvfb-run: one screen of `screen` ("1280x720x24")
// and, beside the server's built-in fonts, a scalable font that the empty
// folder `fontFolder` is made to list, so that SDL's own message box opens and waits
// as on a desktop (without one it fails and the box is printed).
std::string XvfbServerArguments(const std::string &screen, const std::string &fontFolder);

// Runs this test program again under Xvfb (a 1280x720x24 screen, at most 120 s)
// with the tests of `childSuite` only: the child sees VESK_TEST_CHILD=1 and
// SDL's x11 video driver. Fails the calling test when one of `tools` is not
// installed or the child fails.
void ExpectChildSuitePassesUnderXvfb(const std::string &childSuite, const std::vector<std::string> &tools);

// An X server of the caller's own (Xvfb, on a display number that the server
// picks itself among those nobody uses), for a benchmark's desktop runs or a
// test that takes the display away from a program that uses it. Like a
// desktop, where other clients stay connected, it does not reset when its
// last client leaves: a bare Xvfb refuses connections while it resets, and
// the player connects and disconnects more than once while it starts.
class OwnXServer {
public:
    // Starts the server with one screen of `screen` ("640x480x24").
    explicit OwnXServer(const std::string &screen);
    ~OwnXServer();
    OwnXServer(const OwnXServer &) = delete;
    OwnXServer &operator=(const OwnXServer &) = delete;

    // ":N" for the DISPLAY variable; empty when the server did not start.
    const std::string &Display() const { return display_; }
    // False once the server has ended (stopped, or ended by someone else).
    bool Running();
    // Stops the server (SIGTERM, as a desktop session ends) and waits for it.
    void Stop();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Handles the layer's window messages every 16 ms for the given time.
void PumpWindowMessagesFor(int milliseconds);

// Screenshots the whole X screen with ImageMagick's import into `path`.
bool TakeRootScreenshot(const std::string &path, Screenshot *shot);

// Pixels of the width x height area at (left, top) of the shot whose colour is
// not what `expected` gives for that place in the area (0xRRGGBB).
int CountDifferingPixels(const Screenshot &shot, int left, int top, int width, int height,
                         const std::function<uint32_t(int x, int y)> &expected);
