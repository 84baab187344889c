/*
 * Checks how Game.ini is composed, parsed, read and written. ComposeGameIniText builds the CRLF
 * text from the setting globals plus a start and frame-skip argument, and ParseGameIniText turns
 * text back into GameIniValues. WriteGameIni and ReadGameIni do the same through the file in the
 * executable folder, which SetUp points at a temporary folder. Write failures are caught through a
 * message-box sink that records caption and text. StoreSettings resets the globals around each
 * test.
 */
#include "game/shell/game_ini.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/catalogue/catalogue.h"
#include "game/shell/path_helpers.h"
#include "game/shell/shell_test_files.h"
#include "platform/message_box.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "support/temp_folder.h"

namespace {

// The file a first start writes with every setting at its default.
constexpr char kDefaultFileJapanese[] = "[DEFAULT]\r\n"
                                        "Start=0\r\n"
                                        "SoftModeFlag=0\r\n"
                                        "WindowModeFlag=1\r\n"
                                        "SEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\n"
                                        "FrameSkip=0\r\n"
                                        "Proxy=\r\n"
                                        "ProxyPort=\r\n"
                                        "ScreenShotFlag=1\r\n"
                                        "F12_Reset=1\r\n"
                                        "Display_Number=0\r\n"
                                        "Old_DirectX_Use=0\r\n"
                                        "ClipBoard_Use=1\r\n"
                                        "MainText_to_ClipBoard=0\r\n"
                                        "SelectedText_to_ClipBoard_F2=0\r\n";

// Differs from the Japanese text only in the comment after SEandBGM; the debug-window keys are
// absent because both sizes default to -1.
constexpr char kDefaultFileEnglish[] = "[DEFAULT]\r\n"
                                       "Start=0\r\n"
                                       "SoftModeFlag=0\r\n"
                                       "WindowModeFlag=1\r\n"
                                       "SEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\r\n"
                                       "FrameSkip=0\r\n"
                                       "Proxy=\r\n"
                                       "ProxyPort=\r\n"
                                       "ScreenShotFlag=1\r\n"
                                       "F12_Reset=1\r\n"
                                       "Display_Number=0\r\n"
                                       "Old_DirectX_Use=0\r\n"
                                       "ClipBoard_Use=1\r\n"
                                       "MainText_to_ClipBoard=0\r\n"
                                       "SelectedText_to_ClipBoard_F2=0\r\n";

// Copies every field except start and frameSkip into the globals the writer reads; those two reach
// ComposeGameIniText and WriteGameIni as arguments instead.
void StoreSettings(const GameIniValues &v) {
    SoftModeFlag = v.softMode;
    WindowModeFlag = v.windowMode;
    SEandBGM = v.soundSwitch;
    ProxyHost = v.proxy;
    ProxyPort = v.proxyPort;
    ScreenShotFlag = v.screenShot;
    F12_Reset = v.f12Reset;
    Display_Number = v.displayNumber;
    Old_DirectX_Use = v.oldDirectX;
    ClipBoard_Use = v.clipBoardUse;
    MainText_to_ClipBoard = v.mainTextToClipBoard;
    SelectedText_to_ClipBoard_F2 = v.selectedTextToClipBoardF2;
    DebugWindowWidth = v.debugWindowWidth;
    DebugWindowHeight = v.debugWindowHeight;
}

std::vector<std::string> boxes;

// Records each message box as "caption|text", so failures can be checked without a real dialog.
void RecordBox(const char *caption, const char *text) {
    boxes.push_back(std::string(caption) + "|" + text);
}

class GameIni : public ::testing::Test {
protected:
    // The exe folder is set to the temp folder so Game.ini and Game.ini.tmp are created there, and
    // the message-box sink is installed before any write can fail.
    void SetUp() override {
        SelectUtf8CharCode();
        // The file layer logs its start; outside test play the log stays shut.
        SetLogTestPlay(0);
        SetLogOutputFromSetting();
        savedLanguage_ = GameLanguage.load();
        savedFolder_ = GetExeFolder();
        StoreSettings(GameIniValues{});
        SetExeFolder(FolderText(temp_.Path()));
        boxes.clear();
        SetPlatformMessageBoxSink(RecordBox);
    }
    void TearDown() override {
        SetPlatformMessageBoxSink(nullptr);
        SetLogTestPlay(1);
        SetLogOutputFromSetting();
        StoreSettings(GameIniValues{});
        SetExeFolder(savedFolder_);
        GameLanguage = savedLanguage_;
    }

    TempFolder temp_;

private:
    int32_t savedLanguage_ = 0;
    std::string savedFolder_;
};

TEST_F(GameIni, DefaultFileTextInBothLanguages) {
    GameLanguage = kGameLanguageJapanese;
    // The two arguments fill Start and FrameSkip; with default globals the text must match the
    // first-start file byte for byte.
    EXPECT_EQ(ComposeGameIniText(0, 0), kDefaultFileJapanese);
    GameLanguage = kGameLanguageEnglish;
    EXPECT_EQ(ComposeGameIniText(0, 0), kDefaultFileEnglish);
    // Reading is the same for both.
    EXPECT_EQ(ParseGameIniText(kDefaultFileJapanese).soundSwitch, 3);
    EXPECT_EQ(ParseGameIniText(kDefaultFileEnglish).soundSwitch, 3);
}

TEST_F(GameIni, WrittenFileCarriesEverySettingAndTheDebugWindowOnlyWhenBothSizesAreSet) {
    GameLanguage = kGameLanguageEnglish;
    SoftModeFlag = 1;
    // A negative flag is written as is; DebugWindowHeight of -1 keeps the debug-window keys out
    // even though the width is set.
    WindowModeFlag = -1;
    SEandBGM = 2;
    ProxyHost = "proxy.example";
    ProxyPort = "8080";
    ScreenShotFlag = 0;
    F12_Reset = 0;
    Display_Number = 2;
    Old_DirectX_Use = 1;
    ClipBoard_Use = 0;
    MainText_to_ClipBoard = 1;
    SelectedText_to_ClipBoard_F2 = 1;
    DebugWindowWidth = 400;
    DebugWindowHeight = -1;
    const std::string noDebug = ComposeGameIniText(1, 2);
    EXPECT_EQ(noDebug, "[DEFAULT]\r\nStart=1\r\nSoftModeFlag=1\r\nWindowModeFlag=-1\r\n"
                       "SEandBGM=2  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\r\nFrameSkip=2\r\n"
                       "Proxy=proxy.example\r\nProxyPort=8080\r\nScreenShotFlag=0\r\nF12_Reset=0\r\n"
                       "Display_Number=2\r\nOld_DirectX_Use=1\r\nClipBoard_Use=0\r\nMainText_to_ClipBoard=1\r\n"
                       "SelectedText_to_ClipBoard_F2=1\r\n");
    DebugWindowHeight = 300;
    // Once both sizes are set, the two debug-window lines are appended after every other key.
    EXPECT_EQ(ComposeGameIniText(1, 2), noDebug + "DebugWindow_Width=400\r\nDebugWindow_Height=300\r\n");
    // A value with a line break would split the file's lines; only its first line is written.
    ProxyHost = "host\r\nStart=1";
    // The host is cut at its CR, so the injected "Start=1" never becomes a line of its own.
    EXPECT_NE(ComposeGameIniText(0, 0).find("\r\nProxy=host\r\nProxyPort="), std::string::npos);
}

TEST_F(GameIni, ReadingRules) {
    const struct {
        const char *text;
        // A pointer to member lets one table check a different field in each case.
        int32_t GameIniValues::*field;
        int32_t value;
    } cases[] = {
        {"WindowModeFlag = -1\r\n", &GameIniValues::windowMode, -1}, // spaces deleted
        {"WindowModeFlag=-10\r\n", &GameIniValues::windowMode, -1},  // two characters
        {"WindowModeFlag=0", &GameIniValues::windowMode, 0},
        {"WindowModeFlag=", &GameIniValues::windowMode, 0},  // no digits give 0
        {"SEandBGM=23\r\n", &GameIniValues::soundSwitch, 2}, // one character
        {"SEandBGM=x\r\n", &GameIniValues::soundSwitch, 0},
        {"FrameSkip=5\r\n", &GameIniValues::frameSkip, 5},     // clamped only when applied
        {"Start=1\r\nStart=0\r\n", &GameIniValues::start, 1},  // first occurrence wins
        {"XStart=1\r\nStart=0\r\n", &GameIniValues::start, 1}, // also inside another word
        {"Start=12ab\r\n", &GameIniValues::start, 12},
        {"Start=99999999999\r\n", &GameIniValues::start, 2147483647},
        {"SoftModeFlag=1\tx", &GameIniValues::softMode, 1},
        {"DebugWindow_Width=640\r\nDebugWindow_Height=-2", &GameIniValues::debugWindowWidth, 640},
        {"DebugWindow_Width=640\r\nDebugWindow_Height=-2", &GameIniValues::debugWindowHeight, -2},
        {"ScreenShotFlag=0\r\nF12_Reset=0", &GameIniValues::screenShot, 0},
        {"ScreenShotFlag=0\r\nF12_Reset=0", &GameIniValues::f12Reset, 0},
        {"Display_Number=3", &GameIniValues::displayNumber, 3},
        {"Old_DirectX_Use=1", &GameIniValues::oldDirectX, 1},
        {"ClipBoard_Use=0", &GameIniValues::clipBoardUse, 0},
        {"MainText_to_ClipBoard=1", &GameIniValues::mainTextToClipBoard, 1},
        {"SelectedText_to_ClipBoard_F2=1", &GameIniValues::selectedTextToClipBoardF2, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ParseGameIniText(c.text).*c.field, c.value) << c.text;
    }
}

TEST_F(GameIni, MissingKeysAndAnEmptyFileGiveTheDefaults) {
    // The third text begins with a NUL, so the Start key after it is never found and every value
    // keeps its default.
    for (const std::string &text : {std::string(), std::string("garbage\r\n"), std::string("\0Start=1", 8)}) {
        const GameIniValues v = ParseGameIniText(text);
        const GameIniValues d;
        EXPECT_EQ(v.start, d.start);
        EXPECT_EQ(v.windowMode, 1);
        EXPECT_EQ(v.soundSwitch, 3);
        EXPECT_EQ(v.screenShot, 1);
        EXPECT_EQ(v.f12Reset, 1);
        EXPECT_EQ(v.clipBoardUse, 1);
        EXPECT_EQ(v.debugWindowWidth, -1);
        EXPECT_EQ(v.debugWindowHeight, -1);
        EXPECT_EQ(v.proxy, "");
    }
}

// CRLF ends a value, a value on an unterminated last line runs to the end of the text, a trailing
// lone CR is dropped, and the spaces inside a value are deleted too.
TEST_F(GameIni, ProxyTextEndsAtItsLineEnd) {
    const struct {
        const char *text;
        const char *proxy;
        const char *port;
    } cases[] = {
        {"Proxy=host\r\nProxyPort=80\r\n", "host", "80"},
        {"Proxy=host\nProxyPort=80\n", "host", "80"}, // LF-only lines keep their last character
        {"Proxy=host", "host", ""},                   // unterminated last line
        {"ProxyPort=80\r\nProxy=host\r", "host", "80"},
        {"Proxy = my host\r\n", "myhost", ""}, // spaces are deleted everywhere
        {"Proxy=\r\nProxyPort=\r\n", "", ""},
    };
    for (const auto &c : cases) {
        const GameIniValues v = ParseGameIniText(c.text);
        EXPECT_EQ(v.proxy, c.proxy) << c.text;
        EXPECT_EQ(v.proxyPort, c.port) << c.text;
    }
}

// Writes, reads back and writes again; the second file must equal the first byte for byte, and no
// error box may appear.
TEST_F(GameIni, WriteThenReadRoundTripsByteExactly) {
    GameLanguage = kGameLanguageJapanese;
    SoftModeFlag = 1;
    WindowModeFlag = 0;
    SEandBGM = 1;
    ProxyHost = "10.0.0.1";
    ProxyPort = "3128";
    Display_Number = 1;
    MainText_to_ClipBoard = 1;
    DebugWindowWidth = 500;
    DebugWindowHeight = 700;
    // WriteGameIni returns 1 on success and 0 on failure, as the failure tests show.
    ASSERT_EQ(WriteGameIni(0, 2), 1);
    const std::string first = ReadFileBytes(temp_.Path() / "Game.ini");
    ASSERT_FALSE(first.empty());

    StoreSettings(GameIniValues{});
    int32_t start = -5, softMode = -5, windowMode = -5, soundSwitch = -5, frameSkip = -5;
    // The five pointers receive start, soft mode, window mode, sound and frame skip, while the
    // other settings land in their globals; the pointer values are copied back before the second
    // write because the writer reads the globals.
    ReadGameIni(&start, &softMode, &windowMode, &soundSwitch, &frameSkip);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(softMode, 1);
    EXPECT_EQ(windowMode, 0);
    EXPECT_EQ(soundSwitch, 1);
    EXPECT_EQ(frameSkip, 2);
    EXPECT_EQ(ProxyHost, "10.0.0.1");
    EXPECT_EQ(ProxyPort, "3128");
    EXPECT_EQ(Display_Number, 1);
    EXPECT_EQ(MainText_to_ClipBoard, 1);
    EXPECT_EQ(DebugWindowWidth, 500);
    EXPECT_EQ(DebugWindowHeight, 700);

    SoftModeFlag = softMode;
    WindowModeFlag = windowMode;
    SEandBGM = soundSwitch;
    ASSERT_EQ(WriteGameIni(start, frameSkip), 1);
    EXPECT_EQ(ReadFileBytes(temp_.Path() / "Game.ini"), first);
    EXPECT_TRUE(boxes.empty());
}

// With no Game.ini, the pointers get the defaults and stale globals are reset, so ProxyHost is
// emptied and DebugWindowWidth returns to -1.
TEST_F(GameIni, MissingFileReadsTheDefaults) {
    ProxyHost = "stale";
    DebugWindowWidth = 9;
    int32_t start = -5, softMode = -5, windowMode = -5, soundSwitch = -5, frameSkip = -5;
    ReadGameIni(&start, &softMode, &windowMode, &soundSwitch, &frameSkip);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(softMode, 0);
    EXPECT_EQ(windowMode, 1);
    EXPECT_EQ(soundSwitch, 3);
    EXPECT_EQ(frameSkip, 0);
    EXPECT_EQ(ProxyHost, "");
    EXPECT_EQ(DebugWindowWidth, -1);
}

TEST_F(GameIni, UnwritableFileShowsTheWriteErrorAndReturnsZero) {
    GameLanguage = kGameLanguageJapanese;
    // The folder does not exist, so the write fails; each failure shows one box in the current
    // language, and the folder is not created.
    SetExeFolder(FolderText(temp_.Path()) + "missing-folder/");
    EXPECT_EQ(WriteGameIni(0, 0), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "書き込みエラー|Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
    GameLanguage = kGameLanguageEnglish;
    EXPECT_EQ(WriteGameIni(0, 0), 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "Writing Error|Could not write to Game.ini.\r\nPlease check the access rights.");
    EXPECT_FALSE(std::filesystem::exists(temp_.Path() / "missing-folder"));
}

TEST_F(GameIni, AFailedWriteKeepsTheOldFileWhole) {
    const std::string old = "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\n";
    temp_.Write("Game.ini", old);
    // The file is written beside Game.ini first; make that impossible.
    std::filesystem::create_directory(temp_.Path() / "Game.ini.tmp");
    EXPECT_EQ(WriteGameIni(1, 2), 0);
    EXPECT_EQ(ReadWholeFile((temp_.Path() / "Game.ini").string()), old);
    std::filesystem::remove(temp_.Path() / "Game.ini.tmp");
    // With the block removed the same write succeeds, and the temporary file does not remain.
    EXPECT_EQ(WriteGameIni(1, 2), 1);
    EXPECT_NE(ReadWholeFile((temp_.Path() / "Game.ini").string()).find("FrameSkip=2\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(temp_.Path() / "Game.ini.tmp"));
}

} // namespace
