// The system-operations command (code 10001): restarting the program, creating a folder, saving the
// game screen as JPEG, copying a file and the map image-mode lists.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "game/data/system_state.h"
#include "game/data/text_encoding.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/error_box.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "game/shell/program_restart.h"
#include "game/text/text_code_expansion.h"
#include "platform/font_backend.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/library_start.h"

namespace fs = std::filesystem;

namespace {

// Message for a path that leaves the game folder.
constexpr char kOutsideFolder[] = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

// Expands text codes in the context of the running event's map event, common event and start map.
std::string Expand(const EventInterpreter &interpreter, const std::string &text) {
    return ExpandTextCodes(interpreter.mapEventId, interpreter.commonEventId, interpreter.startMap, false, false,
                           std::nullopt, std::nullopt, false, text);
}

// Paths from game data stay inside the game folder; false after the folder box.
bool InsideGameFolder(const std::string &path) {
    // On a refused path the box shows the path and the processing location.
    if (IsSafeRelativePath(path, 1))
        return true;
    ShowErrorBox(true, kOutsideFolder, path.c_str(), GetProcessingLocationText().c_str());
    return false;
}

// Joins the exe folder and the slash-normalised path, e.g. "Save\\a.jpg" becomes the exe folder
// followed by "Save/a.jpg".
std::string InExeFolder(const std::string &path) {
    std::string relative = path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return GetExeFolder() + relative;
}

// Graphics, sounds, fonts and the library are released before the ini is written and the program
// run again; the frame skip level comes from the hook, or 0 without one.
void Restart() {
    if (RestartHooks.closeDebugWindow != nullptr)
        RestartHooks.closeDebugWindow();
    DeleteAllGraphs();
    DeleteAllSoundHandles();
    ResetFonts();
    EndLibrary();
    WriteGameIni(0, RestartHooks.frameSkipLevel != nullptr ? RestartHooks.frameSkipLevel() : 0);
    PlatformRemovePrivateFonts();
    ReexecuteProgram();
    std::_Exit(0); // the new run could not start
}

// Copies to a name beside the destination and renames it over the destination
// only after the copy worked, so a failed copy leaves the destination as it was.
void CopyFileSafely(const std::string &source, const std::string &destination) {
    // The error_code overloads keep every failure from throwing; a failed copy removes the
    // temporary file.
    std::error_code ec;
    const std::string temporary = destination + ".copying";
    if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(temporary, ec);
        return;
    }
    // If the rename fails the temporary copy is removed and the destination stays as it was.
    fs::rename(temporary, destination, ec);
    if (ec)
        fs::remove(temporary, ec);
}

// Text form is "source>>destination", e.g. "Data/a.txt>>Save/a.txt"; both sides must pass the game
// folder check before anything is copied.
void CopyFileCommand(const std::string &text) {
    const size_t split = text.find(">>");
    if (split == std::string::npos) {
        ShowErrorBox(true, "[Copy Error] Not found \">>\"", GetProcessingLocationText().c_str(), "");
        return;
    }
    const std::string source = text.substr(0, split);
    const std::string destination = text.substr(split + 2);
    if (!InsideGameFolder(source) || !InsideGameFolder(destination))
        return;
    CopyFileSafely(InExeFolder(source), InExeFolder(destination));
}

// Cuts the field up to the first separator; the rest follows it, or stays as
// it was (keepWhenMissing) or becomes empty when there is no separator.
std::string CutField(std::string &rest, char separator, bool keepWhenMissing) {
    // E.g. rest "1,2/3" with ',' gives "1" and leaves rest as "2/3".
    const size_t at = rest.find(separator);
    if (at == std::string::npos) {
        std::string field = rest;
        if (!keepWhenMissing)
            rest.clear();
        return field;
    }
    std::string field = rest.substr(0, at);
    rest = rest.substr(at + 1);
    return field;
}

// "RESET" empties the lists; otherwise the form is "name=>entry,x,y/frames,frameLength".
void MapImageMode(const std::string &text) {
    SystemState &s = GlobalSystemState;
    if (text == "RESET") {
        s.imageModeNames.clear();
        s.imageModeNumbers[0].clear();
        s.imageModeNumbers[1].clear();
        s.imageModeNumbers[2].clear();
        s.imageModeExtra[0].clear();
        return;
    }
    const size_t arrow = text.find("=>");
    if (arrow == std::string::npos) {
        ShowErrorBox(true, "[MapSetting Error] Not found \"=>\"", GetProcessingLocationText().c_str(), "");
        return;
    }
    const std::string name = text.substr(0, arrow);
    std::string rest = text.substr(arrow + 2);
    // E.g. "Sea=>3,16,8/4,10" gives entry 3, x 16, y 8, frames 4 and frame length 10; without the
    // '/' the rest is cleared, so frames and frame length read from empty text.
    const int32_t entry = ReadDecimalText(CutField(rest, ',', true));
    const int32_t x = ReadDecimalText(CutField(rest, ',', true));
    const int32_t y = ReadDecimalText(CutField(rest, '/', false));
    const int32_t frames = ReadDecimalText(CutField(rest, ',', false));
    const int32_t frameLength = ReadDecimalText(rest.substr(0, rest.find(',')));
    // Entries must be positive, and the upper bound keeps entry + 2 inside int32 range.
    if (entry <= 0 || entry >= INT32_MAX - 1)
        return;
    // Entry n is stored at index n + 1; every list grows to j + 1, filled with zeros.
    const size_t j = static_cast<size_t>(entry) + 1;
    if (j >= s.imageModeNames.size()) {
        s.imageModeNames.resize(j + 1);
        for (auto *list :
             {&s.imageModeNumbers[0], &s.imageModeNumbers[1], &s.imageModeNumbers[2], &s.imageModeExtra[0]})
            list->resize(j + 1, 0);
    }
    // The renderer's size list keeps up, so every list can be indexed by j.
    if (s.imageModeExtra[1].size() < s.imageModeNames.size())
        s.imageModeExtra[1].resize(s.imageModeNames.size(), 0);
    s.imageModeNames[j] = name;
    s.imageModeNumbers[0][j] = x;
    s.imageModeNumbers[1][j] = y;
    // Frame count and frame length are held to at least 1.
    s.imageModeNumbers[2][j] = std::max(frames, 1);
    s.imageModeExtra[0][j] = std::max(frameLength, 1);
    // Asks for the tile map to be rebuilt with the changed lists.
    GameRuntime.tilemapReload = true;
}

} // namespace

// The operation is argument 1 and the text is string 0; every operation, known or not, returns
// true.
bool CmdSpecial(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t operation = command.arguments.size() > 1 ? command.arguments[1] : 0;
    const std::string text = command.strings.empty() ? std::string() : command.strings[0];
    switch (operation) {
    case 14:
        Restart();
        return true;
    case 16:
        // The folder name is used without expanding text codes, and a failing mkdir, such as for
        // an existing folder, is ignored.
        if (InsideGameFolder(text))
            mkdir(InExeFolder(text).c_str(), 0777);
        return true;
    case 17: {
        const std::string path = Expand(interpreter, text);
        if (InsideGameFolder(path))
            SaveGameScreenJpeg(std::u16string(Utf8ToWide(InExeFolder(path).c_str())).c_str());
        return true;
    }
    case 18:
        CopyFileCommand(Expand(interpreter, text));
        return true;
    case 20:
        MapImageMode(Expand(interpreter, text));
        return true;
    default:
        return true;
    }
}
