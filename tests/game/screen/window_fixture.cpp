/*
 * Shared fixture and helpers for the window tests. SetUp saves the game globals and prepares a
 * software screen, a Japanese game at data version 330, a colour table and window images in the
 * system database, the event interpreter with a counting command, and fresh message and choice
 * windows. Tests build command lists with Line and List, hand them to Start, and step with Frame.
 * Frame runs the interpreter, then updates the choice window and then the message window, with one
 * frame of input. TearDown frees the objects and graphics before restoring the saved globals.
 */
#include "window_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/command_dispatch.h"
#include "game/interpreter/message_session.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "game/text/text_values.h"
#include "support/text_layer.h"

namespace window_test {

// The number of kCount commands run, reset to 0 by SetUp.
int Counter = 0;
// Sound effect numbers in the order the playSoundEffect hook received them.
std::vector<int32_t> SoundsPlayed;

namespace {

// The input the readInput hook returns. Frame sets it for one frame and clears it afterwards.
WindowInput CurrentInput;
GameBasicInfo SavedInfo;
std::string SavedFolder;
int32_t SavedLanguage = 0;

// Handler registered for kCount with CommandResult::kNext. It only counts and returns true.
bool CountCommand(EventInterpreter &, const EventCommand &) {
    ++Counter;
    return true;
}

// Type 12 gets three number item kinds and four colours. Entry 0 is white and entries 1 to 3 are
// red, green and blue tints.
void SetColourTable() {
    DatabaseTypeData &colours = SystemDatabase.types[12];
    colours.itemKinds = {kNumberItemKind, kNumberItemKind + 1, kNumberItemKind + 2};
    const int32_t rgb[][3] = {{255, 255, 255}, {255, 64, 64}, {64, 255, 64}, {64, 128, 255}};
    colours.data.clear();
    for (const auto &c : rgb) {
        DatabaseEntry entry;
        entry.numbers = {c[0], c[1], c[2]};
        colours.data.push_back(entry);
    }
}

} // namespace

EventCommand Line(std::vector<int32_t> arguments, std::vector<std::string> strings, uint8_t indent) {
    EventCommand command;
    command.arguments = std::move(arguments);
    command.strings = std::move(strings);
    command.indent = indent;
    return command;
}

// Always appends a kEndOfCommandList line, after any the caller already gave.
std::vector<EventCommand> List(std::vector<EventCommand> lines) {
    lines.push_back(Line({kEndOfCommandList}));
    return lines;
}

// Packs count into bits 0 to 3, cancel from bit 4 and options from bit 8. For example, Settings(3,
// 2, 1) = 3 | 32 | 256 = 291. Nothing is masked, so a count above 15 runs into the cancel bits.
int32_t Settings(int32_t count, int32_t cancel, int32_t options) {
    return count | cancel << 4 | options << 8;
}

void WindowTest::SetUp() {
    ASSERT_TRUE(text_layer::StartSoftwareGraphics(kScreenWidth, kScreenHeight));
    SavedInfo = GameInfo;
    SavedFolder = GameFolder;
    SavedLanguage = GameLanguage;
    ScreenWidth = kScreenWidth;
    ScreenHeight = kScreenHeight;
    PixelScale = 1;
    FrameFactor = 1;
    TileSize = 16;
    SoftModeFlag = 1;
    SceneIndex = 1;
    GameLanguage = kGameLanguageJapanese;
    GameFolder = folder.Path().string() + "/";
    // Defaults come first so the version, font and glyph settings below override them.
    GameInfo.SetDefaults();
    GameInfo.numbers[kNumberDataVersion] = 330;
    GameInfo.texts[3] = "IPAGothic";
    GameInfo.settings[14] = 1; // plain glyphs

    // 24 types, so that types 10 and 12 exist before they are filled.
    SystemDatabase.SetTypeCount(24);
    SystemDatabase.SetDataCount(14, 100);
    SetColourTable();
    GlobalVariables.Reset();
    SystemStateFields &state = GlobalSystemState;
    state = SystemStateFields{};
    state.baseFontSize = 16;
    state.rubyFontSize = 8;
    state.fontThickness = 5;
    state.messageSpeeds = {100000, 90, 0}; // everything at once, no open delay
    state.pauseCursor = {160, 8};
    state.choiceMargins = {8, 6};
    InstallEventInterpreter();
    InstallGameTextValues();
    // kCount commands go to CountCommand.
    SetCommandHandler(kCount, CountCommand, CommandResult::kNext);
    StartGameFonts();

    Handshake = MessageHandshake{};
    GameRuntime.choiceSelected = -1;
    GameRuntime.messageWindowOpen = false;
    Counter = 0;
    SoundsPlayed.clear();
    // The hooks capture globals, not the fixture, so input reaches them only through CurrentInput,
    // which Frame sets.
    WindowHooks.readInput = [] { return CurrentInput; };
    WindowHooks.playSoundEffect = [](int32_t number) { SoundsPlayed.push_back(number); };

    // The window images are written and entered in database type 10 before the windows are created
    // and Setup runs.
    text_layer::WritePng(Path("System/prompt.png"), 16, 24, 40);
    text_layer::WritePng(Path("System/frame.png"), 24, 24, 120);
    text_layer::WritePng(Path("System/cursor.png"), 12, 12, 200);
    SetWindowImages("System/prompt.png", 3, "System/frame.png", "System/cursor.png", 1);
    message = std::make_unique<Game_MessageWindow>();
    choice = std::make_unique<Game_ChoiceWindow>();
    message->Setup();
    choice->Setup();
    interpreter = std::make_unique<EventInterpreter>();
}

void WindowTest::TearDown() {
    // Interpreter and windows are destroyed before graphics, fonts and the database are released.
    interpreter.reset();
    message.reset();
    choice.reset();
    WindowHooks = WindowServices{};
    Handshake = MessageHandshake{};
    ReleaseAllGraphics();
    EndGameFonts();
    SetTextValueSource(nullptr);
    GlobalSystemState.mainInterpreter.reset();
    SystemStateFields &state = GlobalSystemState;
    state = SystemStateFields{};
    ExecutingInterpreter = nullptr;
    SystemDatabase.SetTypeCount(0);
    GlobalVariables.Reset();
    GameInfo = SavedInfo;
    GameFolder = SavedFolder;
    GameLanguage = SavedLanguage;
    SceneIndex = 0;
    TileSize = 32;
    GameRuntime.choiceSelected = -1;
    GameRuntime.messageWindowOpen = false;
    text_layer::EndGraphics();
}

std::string WindowTest::Path(const std::string &name) const {
    const std::filesystem::path path = folder.Path() / name;
    // Creates the parent folders so that names such as System/prompt.png can be written directly.
    std::filesystem::create_directories(path.parent_path());
    return path.string();
}

void WindowTest::SetWindowImages(const std::string &prompt, int32_t promptFrames, const std::string &frame,
                                 const std::string &cursor, int32_t cursorFrames) {
    // Entry 0 holds the prompt and its frame count, entry 1 the frame with 0, and entry 2 the
    // cursor and its frame count.
    DatabaseTypeData &images = SystemDatabase.types[10];
    images.itemKinds = {kStringItemKind, kNumberItemKind};
    images.data.assign(3, DatabaseEntry{});
    images.data[0].strings = {prompt};
    images.data[0].numbers = {promptFrames};
    images.data[1].strings = {frame};
    images.data[1].numbers = {0};
    images.data[2].strings = {cursor};
    images.data[2].numbers = {cursorFrames};
}

void WindowTest::SetSystemVariable(int32_t n, int32_t value) {
    GlobalVariables.SetSystemVariable(n, value);
}

int32_t WindowTest::SystemVariable(int32_t n) {
    return GlobalVariables.GetSystemVariable(n);
}

void WindowTest::Start(std::vector<EventCommand> list) {
    // The list is kept in the fixture so the pointer handed to Start stays valid while the
    // interpreter runs it.
    commands = std::move(list);
    interpreter->Start(&commands, -1, 0);
}

void WindowTest::Frame(const WindowInput &input) {
    CurrentInput = input;
    // The step count is reset each frame so one frame's limit does not carry into the next.
    GameRuntime.interpreterStepCount = 0;
    if (interpreter != nullptr) {
        interpreter->Run();
    }
    choice->Update();
    message->Update();
    // Cleared so that a press is seen in exactly one frame.
    CurrentInput = WindowInput{};
}

void WindowTest::DrawWindows() {
    // Black first, then the message window, with the choice window drawn over it.
    text_layer::FillScreen(0, 0, 0);
    message->Draw();
    choice->Draw();
}

int WindowTest::CompareWithGolden(const std::string &name) {
    // Returns the number of pixels that differ from the golden image for a full kScreenWidth by
    // kScreenHeight screen.
    return text_layer::CountDifferencesFromGolden(
        std::string(VESK_TEST_SOURCE_DIR) + "/tests/game/screen/golden/" + name, kScreenWidth, kScreenHeight);
}

} // namespace window_test
