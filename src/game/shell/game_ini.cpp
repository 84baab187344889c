#include "game/shell/game_ini.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "game/catalogue/catalogue.h"
#include "game/shell/format_text.h"
#include "game/shell/path_helpers.h"
#include "rezov/base/message_box.h"
#include "rezov/file/file_handle.h"
#include "rezov/file/path_resolve.h"
#include "rezov/file/write_file.h"

int32_t SoftModeFlag = 0;
int32_t WindowModeFlag = 1;
int32_t SEandBGM = 3;
std::string ProxyHost;
std::string ProxyPort;
int32_t ScreenShotFlag = 1;
int32_t F12_Reset = 1;
int32_t Display_Number = 0;
int32_t Old_DirectX_Use = 0;
int32_t ClipBoard_Use = 1;
int32_t MainText_to_ClipBoard = 0;
int32_t SelectedText_to_ClipBoard_F2 = 0;
int32_t DebugWindowWidth = -1;
int32_t DebugWindowHeight = -1;

namespace {

constexpr char kIniFormat[] =
    "[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
    "3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_"
    "DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n";
constexpr char kDebugWindowFormat[] = "DebugWindow_Width=%d\r\nDebugWindow_Height=%d\r\n";
constexpr char kWriteFailedText[] = "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。";
constexpr char kWriteFailedCaption[] = "書き込みエラー";

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The C library's decimal conversion: leading white space, a sign, digits;
// no digits give 0. Values beyond int32 saturate.
int32_t DecimalValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{INT32_MAX} + 1) {
            value = int64_t{INT32_MAX} + 1;
        }
        ++i;
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

// Where the value of the key's first occurrence starts, or npos.
size_t ValueStart(std::string_view text, std::string_view key) {
    const size_t found = text.find(key);
    return found == std::string_view::npos ? found : found + key.size();
}

void ReadNumber(std::string_view text, std::string_view key, size_t maxChars, int32_t &value) {
    const size_t start = ValueStart(text, key);
    if (start != std::string_view::npos) {
        value = DecimalValue(text.substr(start, maxChars));
    }
}

// A text value runs to the end of its line; a carriage return before the
// line feed (or at the very end) is the line end, not part of the value.
void ReadLineText(std::string_view text, std::string_view key, std::string &value) {
    const size_t start = ValueStart(text, key);
    if (start == std::string_view::npos) {
        return;
    }
    std::string_view rest = text.substr(start);
    const size_t lineFeed = rest.find('\n');
    if (lineFeed != std::string_view::npos) {
        rest = rest.substr(0, lineFeed);
    }
    if (rest.ends_with('\r')) {
        rest.remove_suffix(1);
    }
    value = std::string(rest);
}

// One line of text: a value written with a line break inside would split the file's lines.
std::string OneLine(const std::string &text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

// Every line end ("\r\n" or a bare "\n") becomes one CR LF.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string GameIniPath() {
    return GetExeFolder() + "Game.ini";
}

// The settings file is a few hundred bytes; a larger file is read up to here.
constexpr int64_t kMaximumIniBytes = 1 << 20;

// The file's bytes through the game's file API (archives first, then loose
// files); empty when it cannot be opened.
std::string ReadWholeFile(const std::string &path) {
    std::string bytes;
    const DxHandleValue file = OpenFileForRead(path.c_str());
    if (file <= 0) {
        return bytes;
    }
    const int64_t size = std::min(GetFileSizeByName(path.c_str()), kMaximumIniBytes);
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        const int64_t got = ReadFileData(bytes.data(), bytes.size(), file);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    CloseFileHandle(file);
    return bytes;
}

// Written beside the file and renamed over it, so the file is never left
// half-written (a failed write keeps the old one).
bool WriteWholeFile(const std::string &path, const std::string &bytes) {
    const std::string temporary = path + ".tmp";
    const WriteFileHandle file = CreateWriteFile(Utf8ToUtf16(temporary).c_str());
    if (file == kNoWriteFile) {
        return false;
    }
    const bool written = WriteToFile(file, bytes.data(), bytes.size()) == 0;
    std::error_code error;
    if (CloseWriteFile(file) == 0 || !written) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace

GameIniValues ParseGameIniText(std::string_view fileBytes) {
    std::string text;
    text.reserve(fileBytes.size());
    for (char c : fileBytes.substr(0, fileBytes.find('\0'))) {
        if (c != ' ') {
            text += c;
        }
    }
    GameIniValues v;
    ReadNumber(text, "Start=", std::string_view::npos, v.start);
    ReadNumber(text, "SoftModeFlag=", 1, v.softMode);
    ReadNumber(text, "WindowModeFlag=", 2, v.windowMode);
    ReadNumber(text, "SEandBGM=", 1, v.soundSwitch);
    ReadNumber(text, "FrameSkip=", 1, v.frameSkip);
    ReadLineText(text, "Proxy=", v.proxy);
    ReadLineText(text, "ProxyPort=", v.proxyPort);
    ReadNumber(text, "ScreenShotFlag=", 1, v.screenShot);
    ReadNumber(text, "F12_Reset=", 1, v.f12Reset);
    ReadNumber(text, "Display_Number=", 1, v.displayNumber);
    ReadNumber(text, "Old_DirectX_Use=", 1, v.oldDirectX);
    ReadNumber(text, "ClipBoard_Use=", 1, v.clipBoardUse);
    ReadNumber(text, "MainText_to_ClipBoard=", 1, v.mainTextToClipBoard);
    ReadNumber(text, "SelectedText_to_ClipBoard_F2=", 1, v.selectedTextToClipBoardF2);
    ReadNumber(text, "DebugWindow_Width=", std::string_view::npos, v.debugWindowWidth);
    ReadNumber(text, "DebugWindow_Height=", std::string_view::npos, v.debugWindowHeight);
    return v;
}

std::string ComposeGameIniText(int32_t start, int32_t frameSkip) {
    const std::string proxy = OneLine(ProxyHost);
    const std::string proxyPort = OneLine(ProxyPort);
    std::string text =
        FormatText(GetLocalizedText(std::string_view(kIniFormat)), start, SoftModeFlag, WindowModeFlag, SEandBGM,
                   frameSkip, proxy.c_str(), proxyPort.c_str(), ScreenShotFlag, F12_Reset, Display_Number,
                   Old_DirectX_Use, ClipBoard_Use, MainText_to_ClipBoard, SelectedText_to_ClipBoard_F2);
    if (DebugWindowWidth != -1 && DebugWindowHeight != -1) {
        text += FormatText(kDebugWindowFormat, DebugWindowWidth, DebugWindowHeight);
    }
    return WithCrLf(text);
}

void ReadGameIni(int32_t *start, int32_t *softMode, int32_t *windowMode, int32_t *soundSwitch, int32_t *frameSkip) {
    const GameIniValues v = ParseGameIniText(ReadWholeFile(GameIniPath()));
    *start = v.start;
    *softMode = v.softMode;
    *windowMode = v.windowMode;
    *soundSwitch = v.soundSwitch;
    *frameSkip = v.frameSkip;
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

int WriteGameIni(int32_t start, int32_t frameSkip) {
    if (!WriteWholeFile(GameIniPath(), ComposeGameIniText(start, frameSkip))) {
        // Both texts are copied before the second lookup can reuse a ring buffer.
        const std::string text = GetLocalizedText(std::string_view(kWriteFailedText));
        const std::string caption = GetLocalizedText(std::string_view(kWriteFailedCaption));
        ShowMessageBoxUtf8(caption.c_str(), text.c_str());
        return 0;
    }
    return 1;
}
