/*
 * Tests the SDL-backed window layer and the per-name instance lock. Each fixture test registers a
 * class whose procedure, Record, logs every message into received before default handling. It then
 * creates one 320 by 240 window and drains the creation messages, so assertions see only what the
 * test causes. Drain returns the queued messages, while sent ones show only in received. Pushed
 * SDL events become key, character, wheel and close messages; other tests cover the posted queue,
 * clipboard, cursor count, position and clip, software rendering, and lock files.
 */
#include "platform/sdl_window.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/instance_lock.h"

namespace {

// Every message delivered to the window procedure, including sent ones that never pass through the
// queue; cleared at the end of SetUp.
std::vector<PlatformMessage> received;

// Runs the default procedure after logging, so default behaviour such as destroying the window on
// WM_CLOSE still happens.
MessageResult Record(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    received.push_back({window, message, wParam, lParam});
    return DefaultPlatformWindowProc(window, message, wParam, lParam);
}

class SdlWindowTest : public testing::Test {
protected:
    // The class must be registered before CreatePlatformWindow names it.
    void SetUp() override {
        ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
        ASSERT_EQ(RegisterPlatformWindowClass(u"TestClass", Record), 0);
        PlatformWindowCreate create;
        create.className = u"TestClass";
        create.title = u"テスト";
        create.style = WS_POPUP | WS_CAPTION;
        create.width = 320;
        create.height = 240;
        window_ = CreatePlatformWindow(create);
        ASSERT_NE(window_, nullptr);
        Drain();
        received.clear();
    }
    // The window is destroyed before its class is unregistered; window_ is null where a test has
    // already destroyed it.
    void TearDown() override {
        DestroyPlatformWindow(window_);
        UnregisterPlatformWindowClass(u"TestClass");
        EndPlatformVideo();
    }
    // Takes every message and dispatches it; returns those handed to the caller.
    std::vector<PlatformMessage> Drain() {
        std::vector<PlatformMessage> taken;
        PlatformMessage message;
        while (PeekPlatformMessage(&message)) {
            taken.push_back(message);
            DispatchPlatformMessage(message);
        }
        return taken;
    }
    PlatformWindow *window_ = nullptr;
};

// SDL's id of the test's only window.
uint32_t TestWindowId() {
    // Scans SDL ids 1 to 63 and returns the first live one, or 0 if none exists. With a single
    // window open, that is the test window.
    for (uint32_t id = 1; id < 64; ++id) {
        if (SDL_GetWindowFromID(id) != nullptr) {
            return id;
        }
    }
    return 0;
}

std::vector<uint32_t> MessagesOf(const std::vector<PlatformMessage> &messages) {
    std::vector<uint32_t> result;
    for (const PlatformMessage &message : messages) {
        result.push_back(message.message);
    }
    return result;
}

// Key-down events carry only sym and mod. Keys with a control character also post WM_CHAR: Return
// gives 13, or 10 with Ctrl, Escape 27 and Backspace 8. Ctrl+V gives 22, V's place in the
// alphabet. A plain letter gives only WM_KEYDOWN.
TEST_F(SdlWindowTest, KeysBecomeKeyDownAndTheControlCharactersTheyType) {
    const struct {
        SDL_Keycode key;
        uint16_t mod;
        uint32_t virtualKey;
        WindowParam character; // 0: none
    } cases[] = {
        {SDLK_LEFT, KMOD_NONE, VK_LEFT, 0},      {SDLK_DELETE, KMOD_NONE, VK_DELETE, 0},
        {SDLK_RETURN, KMOD_NONE, VK_RETURN, 13}, {SDLK_RETURN, KMOD_LCTRL, VK_RETURN, 10},
        {SDLK_ESCAPE, KMOD_NONE, VK_ESCAPE, 27}, {SDLK_BACKSPACE, KMOD_NONE, VK_BACK, 8},
        {SDLK_v, KMOD_LCTRL, 'V', 22},           {SDLK_a, KMOD_NONE, 'A', 0},
    };
    for (const auto &c : cases) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = c.key;
        event.key.keysym.mod = c.mod;
        SDL_PushEvent(&event);
        const std::vector<PlatformMessage> taken = Drain();
        ASSERT_FALSE(taken.empty()) << "key " << c.key;
        EXPECT_EQ(taken[0].message, WM_KEYDOWN);
        EXPECT_EQ(taken[0].wParam, c.virtualKey);
        if (c.character != 0) {
            ASSERT_EQ(taken.size(), 2u);
            EXPECT_EQ(taken[1].message, WM_CHAR);
            EXPECT_EQ(taken[1].wParam, c.character);
        } else {
            EXPECT_EQ(taken.size(), 1u);
        }
    }
}

TEST_F(SdlWindowTest, TextInputBecomesOneCharacterPerUtf16Unit) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = TestWindowId();
    // 'a' and あ are one UTF-16 unit each and the emoji is a surrogate pair, so four WM_CHAR
    // messages arrive, each carrying one unit.
    std::strcpy(event.text.text, "aあ😀");
    SDL_PushEvent(&event);
    const std::vector<PlatformMessage> taken = Drain();
    std::u16string typed;
    for (const PlatformMessage &message : taken) {
        ASSERT_EQ(message.message, WM_CHAR);
        typed.push_back(static_cast<char16_t>(message.wParam));
    }
    EXPECT_EQ(typed, u"aあ😀");
}

TEST_F(SdlWindowTest, WheelAndCloseEventsReachTheWindow) {
    const uint32_t id = TestWindowId();
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id;
    wheel.wheel.y = -1;
    wheel.wheel.preciseY = -1.0f;
    SDL_PushEvent(&wheel);
    std::vector<PlatformMessage> taken = Drain();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_MOUSEWHEEL);
    // One notch down is -1 in SDL and -120 in the high word of wParam.
    EXPECT_EQ(HighWordSigned(taken[0].wParam), -120);

    // Close arrives as a sent WM_CLOSE; the default handling destroys the window.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = id;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    received.clear();
    taken = Drain();
    // Nothing is queued, so Drain returns empty, while received shows the close followed by the
    // destroy it caused.
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(MessagesOf(received), (std::vector<uint32_t>{WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsPlatformWindow(window_));
    // Cleared so TearDown does not destroy the window twice.
    window_ = nullptr;
}

TEST_F(SdlWindowTest, PostedMessagesComeBackInOrderAndDieWithTheirWindow) {
    PostPlatformMessage(window_, WM_CHAR, 'x', 0);
    // The quit message keeps its place between the posted characters and carries its exit code in
    // wParam.
    PostPlatformQuitMessage(3);
    PostPlatformMessage(window_, WM_CHAR, 'y', 0);
    const std::vector<PlatformMessage> taken = Drain();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].wParam, static_cast<WindowParam>('x'));
    EXPECT_EQ(taken[1].message, WM_QUIT);
    EXPECT_EQ(taken[1].wParam, 3u);
    EXPECT_EQ(taken[2].wParam, static_cast<WindowParam>('y'));

    PostPlatformMessage(window_, WM_CHAR, 'z', 0);
    // Destroying the window discards its queued 'z', leaving the queue empty.
    DestroyPlatformWindow(window_);
    window_ = nullptr;
    EXPECT_EQ(PlatformQueuedMessageCount(), 0);
}

TEST_F(SdlWindowTest, ClipboardTextRoundTripsAsUtf16) {
    // The surrogate pair checks the UTF-16 conversion in both directions.
    ASSERT_EQ(SetPlatformClipboardText(u"コピー😀 text"), 0);
    std::u16string text;
    ASSERT_EQ(GetPlatformClipboardText(&text), 0);
    EXPECT_EQ(text, u"コピー😀 text");
}

TEST_F(SdlWindowTest, CursorCountShowsThePointerFromZeroUp) {
    // The counter starts at 0, and each call moves it by one and returns the new value.
    EXPECT_EQ(ShowPlatformCursor(false), -1);
    EXPECT_EQ(ShowPlatformCursor(false), -2);
    EXPECT_EQ(ShowPlatformCursor(true), -1);
    EXPECT_EQ(ShowPlatformCursor(true), 0);
}

TEST_F(SdlWindowTest, WithoutADesktopThePointerIsWhereTheEventsLeftIt) {
    ASSERT_FALSE(IsPlatformDesktop());
    // Moves the window to 100, 50 without resizing. The motion then leaves the pointer at client
    // 30, 40, read back as the client origin plus that offset.
    PlacePlatformWindow(window_, 100, 50, 0, 0, kPlaceNoSize);
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = TestWindowId();
    event.motion.x = 30;
    event.motion.y = 40;
    SDL_PushEvent(&event);
    Drain();
    int32_t x = 0, y = 0, left = 0, top = 0;
    GetPlatformClientOrigin(window_, &left, &top);
    ASSERT_EQ(GetPlatformCursorPosition(&x, &y), 0);
    EXPECT_EQ(x, left + 30);
    EXPECT_EQ(y, top + 40);
    // Setting the position replaces the tracked one and reads back unchanged.
    ASSERT_EQ(SetPlatformCursorPosition(7, 9), 0);
    GetPlatformCursorPosition(&x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
}

TEST_F(SdlWindowTest, CursorClipHoldsARectangleOfTheClientAreaUntilReleased) {
    PlatformRect clip;
    EXPECT_FALSE(GetPlatformCursorClip(window_, &clip));
    // Given as left, top, right and bottom, it reads back exactly; passing nullptr releases it,
    // and a null window fails.
    const PlatformRect area{10, 20, 110, 220};
    ASSERT_EQ(SetPlatformCursorClip(window_, &area), 0);
    ASSERT_TRUE(GetPlatformCursorClip(window_, &clip));
    EXPECT_EQ(clip.left, 10);
    EXPECT_EQ(clip.top, 20);
    EXPECT_EQ(clip.right, 110);
    EXPECT_EQ(clip.bottom, 220);
    ASSERT_EQ(SetPlatformCursorClip(window_, nullptr), 0);
    EXPECT_FALSE(GetPlatformCursorClip(window_, &clip));
    EXPECT_EQ(SetPlatformCursorClip(nullptr, &area), -1);
}

// Software rendering makes its window without OpenGL: drawing into it goes
// through SDL's processor renderer, and the window is never remade with
// OpenGL (which would load the OpenGL libraries).
TEST_F(SdlWindowTest, AWindowWithoutOpenGlDrawsOnTheProcessor) {
    PlatformWindowCreate create;
    create.className = u"TestClass";
    create.style = WS_POPUP;
    create.width = 64;
    create.height = 48;
    create.openGl = false;
    PlatformWindow *plain = CreatePlatformWindow(create);
    ASSERT_NE(plain, nullptr);
    SDL_Renderer *renderer = GetPlatformWindowRenderer(plain);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(renderer, &info), 0);
    EXPECT_STREQ(info.name, "software");
    EXPECT_EQ(SDL_GetWindowFlags(GetPlatformSdlWindow(plain)) & SDL_WINDOW_OPENGL, 0u);
    // Fills the whole 64 by 48 area in red through the software renderer.
    EXPECT_EQ(FillPlatformWindowRect(plain, PlatformRect{0, 0, 64, 48}, 255, 0, 0), 0);
    EXPECT_EQ(DestroyPlatformWindow(plain), 0);
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    // mkdtemp replaces the Xs with a unique suffix. The folder then becomes XDG_RUNTIME_DIR, so
    // lock files land inside it.
    char folder[] = "/tmp/vesk_lock_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_RUNTIME_DIR", folder, 1);
    // A name with slashes, a backslash, a colon, '..' and '*' still gives a file directly in the
    // folder with the fixed prefix and no '..' past the folder part. Distinct names give distinct
    // paths.
    const std::string path = InstanceLockPath(u"Any / name: \\ .. *");
    EXPECT_EQ(path.rfind(std::string(folder) + "/vesk-player-", 0), 0u) << path;
    EXPECT_EQ(path.find("..", std::string(folder).size()), std::string::npos);
    EXPECT_NE(InstanceLockPath(u"Game A"), InstanceLockPath(u"Game B"));

    // An exclusive flock on a separate descriptor makes Game A's lock held elsewhere, so acquiring
    // it returns 1 while Game B returns 0. Closing that descriptor drops its flock, and Game A can
    // then be acquired.
    const int other = open(InstanceLockPath(u"Game A").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(AcquireInstanceLock(u"Game A"), 1);
    EXPECT_EQ(AcquireInstanceLock(u"Game B"), 0);
    close(other);
    EXPECT_EQ(AcquireInstanceLock(u"Game A"), 0);
    // The held lock is released before its files and the folder are removed.
    ReleaseInstanceLock();
    unlink(InstanceLockPath(u"Game A").c_str());
    unlink(InstanceLockPath(u"Game B").c_str());
    rmdir(folder);
}

} // namespace
