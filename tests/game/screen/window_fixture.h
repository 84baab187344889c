// The fixture of the window tests: software graphics with the game fonts, the
// running game's variables and system state, a system database with the
// window images and a colour table, an interpreter that runs command lists,
// both windows, and the input and sound hooks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/data/event_records.h"
#include "game/interpreter/event_interpreter.h"
#include "game/screen/choice_window.h"
#include "game/screen/message_window.h"
#include "game/screen/window_input.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"
#include "support/fake_interpreter_services.h"
#include "support/temp_folder.h"

namespace window_test {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;
constexpr int32_t kCount = 9200; // a test command that counts

extern int Counter;
extern std::vector<int32_t> SoundsPlayed;

// The game fonts from Game.dat, and their cache emptied (apart: their header
// and the system state's name the same constant).
void StartGameFonts();
void EndGameFonts();

EventCommand Line(std::vector<int32_t> arguments, std::vector<std::string> strings = {}, uint8_t indent = 0);
std::vector<EventCommand> List(std::vector<EventCommand> lines);
// The choice command's settings: count, cancel setting, option bits.
int32_t Settings(int32_t count, int32_t cancel, int32_t options = 0);

class WindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string &name) const;
    // Window images of system database type 10: prompt (with its frame count), frame, cursor (with its frames).
    void SetWindowImages(const std::string &prompt, int32_t promptFrames, const std::string &frame,
                         const std::string &cursor, int32_t cursorFrames);
    void SetSystemVariable(int32_t n, int32_t value);
    int32_t SystemVariable(int32_t n);
    // Starts the list on the test's interpreter.
    void Start(std::vector<EventCommand> list);
    // One frame as the scene runs it: the interpreter, the choice window, the
    // message window; the input given for it is used up.
    void Frame(const WindowInput &input = {});
    // Frames until the predicate holds, at most limit; true when it held.
    template <typename Predicate> bool FramesUntil(Predicate predicate, int limit = 60) {
        for (int k = 0; k < limit; ++k) {
            if (predicate()) {
                return true;
            }
            Frame();
        }
        return predicate();
    }
    void DrawWindows();
    // The number of pixels that differ from the golden image, which
    // VESK_WRITE_GOLDEN=1 writes instead (the test then skips).
    int CompareWithGolden(const std::string &name);

    TempFolder folder;
    FakeGameServices services;
    FakeInterpreterServices world;
    ErrorBoxRecorder boxes;
    std::vector<EventCommand> commands;
    std::unique_ptr<EventInterpreter> interpreter;
    std::unique_ptr<Game_MessageWindow> message;
    std::unique_ptr<Game_ChoiceWindow> choice;
};

} // namespace window_test
