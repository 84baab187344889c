// A test fixture for the file loaders: a fresh game folder that DataFolder and
// GameFolder point at, recorded message and error boxes, and the globals that
// loads change restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/catalogue/game_language.h"
#include "game/data/text_encoding.h"
#include "game/shell/runtime_values.h"
#include "support/data_file_writer.h"
#include "support/error_box_recorder.h"
#include "support/temp_folder.h"

class LoaderTest : public testing::Test {
protected:
    LoaderTest() {
        DataFolder = folder.Path().string() + "/";
        GameFolder = DataFolder;
        GameLanguage = kGameLanguageEnglish;
        // Death tests fork at the statement and see this folder.
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    ~LoaderTest() override {
        DataFolder = savedDataFolder;
        GameFolder = savedGameFolder;
        DataFileUtf8 = savedUtf8;
        GameCharset = savedCharset;
        GameLanguage = savedLanguage;
    }

    // Writes `bytes` to the game folder under `name` (folders created) and returns the path.
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        const std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        WriteBinaryFile(path, bytes);
        return path.string();
    }

    const std::string savedDataFolder = DataFolder;
    const std::string savedGameFolder = GameFolder;
    const int32_t savedUtf8 = DataFileUtf8;
    const int32_t savedCharset = GameCharset;
    const int32_t savedLanguage = GameLanguage;
    TempFolder folder;
    ErrorBoxRecorder recorder;
};
