/*
 * Carries out the file-backed string operations: operation 5 answers a "<<...>>" query or reads a
 * text file, 6 writes a text file, 7 lists a folder and 14 reads a file as Base64.
 * RunStringFileOperation at the end is the single entry point; it adds a fixed step cost to the
 * interpreter's step counter for 5, 6 and 14 and hands off to the helpers in the anonymous
 * namespace. Each path helper first restores text codes in the path and checks that it stays
 * inside the game folder, showing an error box, some only in test play, when it does not. Queries
 * about map events, tiles and common events go through the MapStringQueries hooks, which are null
 * until installed and then give -1 or "<<NotFound>>".
 */
#include "game/interpreter/commands_string_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/data/event_records.h"
#include "game/data/game_basic_info.h"
#include "game/data/text_encoding.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/error_box.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/shell/text_helpers.h"
#include "game/text/compiled_text.h"
#include "game/text/text_values.h"
#include "rezov/base/handle.h"
#include "rezov/file/file_handle.h"
#include "rezov/file/path_resolve.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"

// Hook table read only by AnswerQuery; each member is tested for null before it is called, so an
// uninstalled hook gives the same answer as a hook that finds nothing.
MapStringQueryHooks MapStringQueries;

namespace {

// Query answer when a hook is missing or reports failure.
constexpr char kNotFound[] = "<<NotFound>>";
// Stored as the result when a file cannot be opened; the read operations still return true, so the
// command stores it.
constexpr char kNoFile[] = "<NoFile>";
// ListFolder's answer for an unsafe path, a missing path or a path that is not a folder.
constexpr char kListError[] = "<<ERROR>>";
// Three-byte marker that DisplayText counts as one backslash, just like a plain '\\'.
constexpr char kLiteralBackslash[] = "\x01\x02\x01";
// Step cost added to the interpreter's step counter by operations 5, 6 and 14; folder listing (7)
// adds none.
constexpr int32_t kFileOperationSteps = 50;

// Missing arguments read as 0, so a command with fewer arguments behaves as if they were 0.
int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

void ShowBox(const std::string &line1, const std::string &line2, const std::string &line3) {
    ShowErrorBox(true, line1.c_str(), line2.c_str(), line3.c_str());
}

// Shows the box only while TestPlay is nonzero; in normal play these errors pass silently.
void ShowTestPlayBox(const std::string &line1, const std::string &line2, const std::string &line3) {
    if (TestPlay != 0) {
        ShowBox(line1, line2, line3);
    }
}

// The box of a path that leaves the game folder, shown in test play.
void ReportOutsidePath() {
    ShowTestPlayBox(GetLocalizedText(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                    GetLocalizedText(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                    GetProcessingLocationText());
}

// Turns backslashes into '/', e.g. "Data\\a.txt" becomes "Data/a.txt", before the path reaches the
// file layer.
std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// rfind anchored at position 0 only compares the start instead of scanning the whole text.
bool StartsWith(const std::string &text, const char *prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A suffix longer than the text is false before any comparison; otherwise the tail is compared
// ignoring ASCII case.
bool EndsWithNoCase(const std::string &text, const std::string &suffix) {
    return text.size() >= suffix.size() &&
           EqualIgnoringAsciiCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

// Only 'a'..'z' change, so bytes of multibyte UTF-8 characters pass through untouched.
std::string Upper(std::string text) {
    for (char &c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The whole file through the file layer (data archives included); false when
// it cannot be opened.
bool ReadWholeFile(const std::string &path, std::vector<char> *bytes) {
    // Both 0 and -1 count as a failed open.
    const DxHandleValue file = OpenFileForRead(path.c_str());
    if (file == 0 || file == -1) {
        return false;
    }
    // A negative size is clamped to 0 so it never turns into a huge size_t in assign.
    const int64_t size = std::max<int64_t>(GetFileSizeByName(path.c_str()), 0);
    bytes->assign(static_cast<size_t>(size), 0);
    const int64_t read = size > 0 ? ReadFileData(bytes->data(), static_cast<size_t>(size), file) : 0;
    // Shrinks the buffer to the count actually read, clamped to 0..size, so a short or negative
    // read leaves only bytes that were filled.
    bytes->resize(static_cast<size_t>(std::clamp<int64_t>(read, 0, size)));
    CloseFileHandle(file);
    return true;
}

// Existence test through find-first; *directory is set from the found entry only when asked for,
// and the handle is closed only after a successful find.
bool PathFound(const std::string &path, bool *directory) {
    FindFileDataNarrow data{};
    const FindHandle find = FindFirstFileByName(path.c_str(), &data);
    if (find == -1 || find == 0) {
        return false;
    }
    if (directory != nullptr) {
        *directory = data.directory != 0;
    }
    FindCloseFile(find);
    return true;
}

// Loads the sound only to measure it; a failed load answers a one-byte text holding 0xFF.
std::string SoundTime(const std::string &file) {
    const DxHandleValue sound = LoadSoundFile(file.c_str());
    if (sound == -1) {
        return std::string(1, '\xFF');
    }
    // The answer is the length in milliseconds as decimal text, e.g. "1500" for a sound of one and
    // a half seconds.
    const int64_t ms = GetSoundHandleLengthMs(sound);
    // The sound served only this query.
    DeleteHandle(sound, 0, 0);
    return std::to_string(ms);
}

// Expanded and stripped text whose backslashes stand as `mark`, for the width queries.
std::string DisplayText(const EventInterpreter &interpreter, std::string text, const std::string &mark) {
    // Each backslash, plain or the three-byte marker, becomes `mark` before text codes are
    // expanded and stripped; with mark "X", "a\\b" becomes "aXb" and is measured as three
    // characters.
    std::string marked;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 3, kLiteralBackslash) == 0) {
            marked += mark;
            at += 3;
        } else if (text[at] == '\\') {
            marked += mark;
            ++at;
        } else {
            marked += text[at++];
        }
    }
    return StripTextCodes(ExpandCommandText(interpreter, marked, interpreter.startMap, 0));
}

// The width count ignores CR and LF, so a two-line text is measured as one run of characters.
std::string WithoutLineBreaks(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

// Answers a "<<...>>" query; false when the text names none.
bool AnswerQuery(EventInterpreter &interpreter, const std::string &s, std::string *answer) {
    // Matches a query name at the start of the text and hands back everything after it as the
    // argument.
    auto after = [&](const char *name, std::string *argument) {
        if (!StartsWith(s, name)) {
            return false;
        }
        *argument = s.substr(std::char_traits<char>::length(name));
        return true;
    };
    std::string argument;
    if (after("<<GET_SOUNDTIME>>", &argument)) {
        *answer = SoundTime(argument);
    } else if (after("<<GET_FILE_EXIST>>", &argument)) {
        *answer = PathFound(argument, nullptr) ? "1" : "0";
    } else if (after("<<GET_DIRECTORY_EXIST>>", &argument)) {
        // A trailing '\\' or '/' is dropped, so "Data/" is looked up as "Data".
        if (!argument.empty() && (argument.back() == '\\' || argument.back() == '/')) {
            argument.pop_back();
        }
        // "1" only when the path exists and the found entry is a folder; a file of that name
        // answers "0".
        bool directory = false;
        *answer = PathFound(argument, &directory) && directory ? "1" : "0";
    } else if (after("<<GET_MAPEVENT_ID_FROM_NAME>>", &argument)) {
        // With no hook the answer is "-1", the same as a name that matches nothing.
        const int32_t id =
            MapStringQueries.mapEventIdFromName != nullptr ? MapStringQueries.mapEventIdFromName(argument) : -1;
        *answer = std::to_string(id);
    } else if (after("<<GET_MAPEVENT_NAME_FROM_ID>>", &argument)) {
        // A missing hook and a hook returning false both leave kNotFound as the answer.
        if (MapStringQueries.mapEventNameFromId == nullptr ||
            !MapStringQueries.mapEventNameFromId(ReadDecimalText(argument), answer)) {
            *answer = kNotFound;
        }
    } else if (after("<<GET_COMMONEVENT_ID_FROM_NAME>>", &argument)) {
        const int32_t id =
            MapStringQueries.commonEventIdFromName != nullptr ? MapStringQueries.commonEventIdFromName(argument) : -1;
        *answer = std::to_string(id);
    } else if (after("<<GET_FILENAME_FROM_PICTURE>>", &argument)) {
        *answer = GetTextValueSource().GetPictureName(ReadDecimalText(argument));
    } else if (after("<<GET_TILE_FILENAME>>", &argument)) {
        if (MapStringQueries.tileFileName == nullptr ||
            !MapStringQueries.tileFileName(ReadDecimalText(argument), answer)) {
            *answer = kNotFound;
        }
    } else if (after("<<GET_MAPEV_FILENAME>>", &argument)) {
        // An argument that reads as -1 gets kNotFound without calling the hook.
        const int32_t n = ReadDecimalText(argument);
        if (n == -1 || MapStringQueries.characterFileName == nullptr ||
            !MapStringQueries.characterFileName(interpreter, n, answer)) {
            *answer = kNotFound;
        }
    } else if (after("<<GET_STRING_WIDTH_COUNT>>", &argument)) {
        *answer = std::to_string(CountDisplayColumns(WithoutLineBreaks(DisplayText(interpreter, argument, "X"))));
    } else if (after("<<CUT_STRING_WIDTH_COUNT=", &argument)) {
        // Form is "<<CUT_STRING_WIDTH_COUNT=n>>text"; without the closing ">>" the whole query
        // text is the answer and still counts as answered.
        const size_t close = argument.find(">>");
        if (close == std::string::npos) {
            *answer = s;
            return true;
        }
        const int32_t columns = ReadDecimalText(argument.substr(0, close));
        // Backslashes ride through expansion and stripping as 0x04 and are turned back into '\\'
        // before the text is cut to `columns` display columns.
        std::string text = DisplayText(interpreter, argument.substr(close + 2), "\x04");
        std::replace(text.begin(), text.end(), '\x04', '\\');
        *answer = TruncateToDisplayColumns(text, columns, false);
    } else {
        // Not a known query: the caller goes on to read a file with this text as its name.
        return false;
    }
    return true;
}

// Returns false only after the outside-folder box; a file that cannot be opened stores kNoFile and
// returns true.
bool ReadTextFile(const EventCommand &command, const std::string &s, std::string *result) {
    const std::string path = RestoreTextCodes(s);
    if (!IsSafeRelativePath(path, 1)) {
        ReportOutsidePath();
        return false;
    }
    CheckPathLength(path.c_str());
    std::vector<char> bytes;
    if (!ReadWholeFile(Slashes(path), &bytes)) {
        *result = kNoFile;
        return true;
    }
    // The text stops at the first NUL byte in the file.
    std::string text(bytes.data(), std::find(bytes.begin(), bytes.end(), '\0') - bytes.begin());
    const int32_t mode = command.arguments.size() >= 5 ? Argument(command, 4) : 0;
    // Mode 2 forces conversion and mode 0 asks for it when the text is not valid UTF-8; a BOM or
    // no request leaves conversion only for games with utf8 == 0. E.g. mode 0 with invalid bytes
    // and no BOM is converted from the game's code page, while valid UTF-8 without BOM in a UTF-8
    // game is kept.
    const bool convert = mode == 2 || (mode == 0 && !IsValidUtf8(text.c_str()));
    const bool bom = StartsWith(text, "\xEF\xBB\xBF");
    const bool doConvert = (bom || !convert) ? GameInfo.utf8 == 0 : convert;
    if (doConvert) {
        text = CodePageToUtf8(text.c_str(), GameCharsetLocaleName());
    }
    // The BOM is removed after any conversion, so the result never begins with it.
    if (StartsWith(text, "\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    // Lines end in LF alone, as the stored text's expansion gives them.
    result->clear();
    // Drops each CR directly followed by LF and keeps any other CR: "a\r\nb\r" becomes "a\nb\r".
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r' || at + 1 >= text.size() || text[at + 1] != '\n') {
            *result += text[at];
        }
    }
    return true;
}

// Reports every failure in a box; nothing is returned, and the caller stores no result.
void WriteTextFileOperation(const EventCommand &command, const std::string &s, const std::string &t) {
    const std::string location = GetProcessingLocationText();
    // An empty name is only reported in test play.
    if (s.empty()) {
        ShowTestPlayBox(
            GetLocalizedText(u"[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
            location, "");
        return;
    }
    // A colon or ".." anywhere in the raw text is refused before text codes are restored; the
    // restored name is checked again below.
    if (s.find(':') != std::string::npos || s.find("..") != std::string::npos) {
        ReportOutsidePath();
        return;
    }
    const std::string name = RestoreTextCodes(s);
    if (!IsSafeRelativePath(name, 1)) {
        ShowBox(GetLocalizedText(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                name, location);
        return;
    }
    // The uppercased copy makes the BASICDATA folder and .DAT/.PROJECT checks ignore case; both
    // are substring tests, so "data/basicdata/a.dat.txt" is refused too.
    const std::string upper = Upper(name);
    if ((upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos) &&
        (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos)) {
        ShowBox(GetLocalizedText(
                    u"【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
                name, location);
        return;
    }
    // Parent folders are created under the exe folder before the file is opened.
    CreateFolderPath(name, GetExeFolder());
    std::string content = RestoreTextCodes(t);
    // Games with utf8 == 0 get the content written in their code page.
    if (GameInfo.utf8 == 0) {
        content = Utf8ToCodePage(content.c_str(), GameCharsetLocaleName());
    }
    // A BOM is added only when argument 4 exists and is 1, and only if the content does not
    // already start with one.
    if (Argument(command, 4) == 1 && command.arguments.size() >= 5 && !StartsWith(content, "\xEF\xBB\xBF")) {
        content.insert(0, "\xEF\xBB\xBF");
    }
    std::string written;
    written.reserve(content.size());
    // Each LF gets a CR in front of it, e.g. "a\nb" is written as "a\r\nb".
    for (char c : content) {
        if (c == '\n') {
            written += '\r';
        }
        written += c;
    }
    // Binary mode keeps the bytes exactly as built above; the path is resolved ignoring case.
    FILE *file = std::fopen(ResolvePathIgnoringCase(GetExeFolder() + Slashes(name)).c_str(), "wb");
    // Success needs every byte written; the close result is checked separately so a failing close
    // is reported as well.
    const bool ok = file != nullptr && std::fwrite(written.data(), 1, written.size(), file) == written.size();
    const bool closed = file != nullptr && std::fclose(file) == 0;
    if (!ok || !closed) {
        ShowBox(GetLocalizedText(u"【テキスト出力】 ファイルを出力できませんでした。"),
                GetLocalizedText(u"フォルダが存在しないか、アクセス制限されている可能性があります"), name);
    }
}

// Returns the entry names joined by LF and sorted ignoring ASCII case; an empty text for a path
// from the root and kListError for the other failures.
std::string ListFolder(std::string s) {
    const std::string location = GetProcessingLocationText();
    s = RestoreTextCodes(s);
    if (StartsWith(Slashes(s), "/")) {
        // A folder from the root lists nothing.
        ShowTestPlayBox(GetLocalizedText(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:フォルダのファイルリスト取得では"),
                        GetLocalizedText(u"先頭に「/」を入れても機能しません。"), location);
        return {};
    }
    if (!IsSafeRelativePath(s, 1)) {
        ShowTestPlayBox(GetLocalizedText(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                        s, location);
        return kListError;
    }
    std::string relative = Slashes(s);
    std::replace(relative.begin(), relative.end(), '\x01', '/');
    const std::string path = ResolvePathIgnoringCase(GetExeFolder() + relative);
    std::error_code error;
    // An empty path skips this check and lists the exe folder itself.
    if (!s.empty() && !std::filesystem::exists(path, error)) {
        ShowTestPlayBox(
            GetLocalizedText(u"[文字列操作]ﾃｽﾄ専用ｴﾗｰ:"
                             u"指定されたフォルダが存在しないか、暗号化データ内のファイルリストは読み込めません。"),
            s, location);
        return kListError;
    }
    // A path that exists but is not a folder gives kListError without a box.
    if (!std::filesystem::is_directory(path, error)) {
        return kListError;
    }
    std::vector<std::string> names;
    // The error_code constructor makes a folder that cannot be opened yield no entries instead of
    // throwing.
    for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
        names.push_back(entry.path().filename().string());
    }
    // E.g. "b.txt" and "A.txt" are listed as "A.txt\nb.txt".
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return LessIgnoringAsciiCase(a, b); });
    std::string joined;
    for (const std::string &name : names) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += name;
    }
    return joined;
}

// Same path rule as ReadTextFile, plus a refusal list; both refusals return false so nothing is
// stored.
bool ReadBase64(const std::string &s, std::string *result) {
    const std::string path = RestoreTextCodes(s);
    if (!IsSafeRelativePath(path, 1)) {
        ReportOutsidePath();
        return false;
    }
    // Compared to the end of the path ignoring case, so ".mps" refuses every file with that
    // extension.
    static const char *const refused[] = {
        "commonevent.dat",   "database.dat",    "database.project",    "cdatabase.dat",
        "cdatabase.project", "sysdatabase.dat", "sysdatabase.project", ".mps"};
    for (const char *suffix : refused) {
        if (EndsWithNoCase(path, suffix)) {
            ShowBox(
                GetLocalizedText(u"【文字列操作】セキュリティの都合で、Base64読込では以下のファイルを読み込めません。"),
                path, GetProcessingLocationText());
            return false;
        }
    }
    CheckPathLength(path.c_str());
    std::vector<char> bytes;
    if (!ReadWholeFile(Slashes(path), &bytes)) {
        *result = kNoFile;
        return true;
    }
    *result = EncodeBase64(bytes.data(), bytes.size());
    return true;
}

} // namespace

// True means the result text should be stored. Operation 5 tries a query first only when the
// source starts with "<<", and an unknown query falls back to reading a file; 6 always returns
// false; any other operation returns false.
bool RunStringFileOperation(EventInterpreter &interpreter, const EventCommand &command, int32_t operation,
                            const std::string &source, const std::string &target, std::string *result) {
    switch (operation) {
    case 5:
        GameRuntime.interpreterStepCount += kFileOperationSteps;
        if (StartsWith(source, "<<") && AnswerQuery(interpreter, source, result)) {
            return true;
        }
        return ReadTextFile(command, source, result);
    case 6:
        GameRuntime.interpreterStepCount += kFileOperationSteps;
        WriteTextFileOperation(command, source, target);
        return false;
    case 7:
        *result = ListFolder(source);
        return true;
    case 14:
        GameRuntime.interpreterStepCount += kFileOperationSteps;
        return ReadBase64(source, result);
    default:
        return false;
    }
}
