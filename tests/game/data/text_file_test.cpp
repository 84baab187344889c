/*
 * Checks WriteTextFile with UTF-8 selected. Line feeds become CR LF, and an existing file is
 * replaced rather than appended to. A path that cannot be created returns 0 and shows one message
 * box in the game's language.
 */
#include "game/data/text_file.h"

#include <gtest/gtest.h>

#include "game/catalogue/game_language.h"
#include "rezov/base/char_code.h"
#include "support/data_file_writer.h"
#include "support/error_box_recorder.h"
#include "support/temp_folder.h"

namespace {

std::string FileText(const std::filesystem::path &path) {
    const std::vector<uint8_t> bytes = ReadBinaryFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(WriteTextFile, WritesLineFeedsAsCrLfAndReplacesTheFile) {
    SelectUtf8CharCode();
    TempFolder folder;
    const std::filesystem::path path = folder / "DebugLog.txt";
    // Longer than anything written later, so leftover bytes would show if the file were not
    // truncated.
    WriteBinaryFile(path, std::vector<uint8_t>(100, 'z'));
    EXPECT_EQ(WriteTextFile("line 1\nline 2\n\n日本語", path.c_str()), 1);
    EXPECT_EQ(FileText(path), "line 1\r\nline 2\r\n\r\n日本語");
    // Empty text still succeeds and leaves an empty file.
    EXPECT_EQ(WriteTextFile("", path.c_str()), 1);
    EXPECT_EQ(FileText(path), "");
}

TEST(WriteTextFile, AFileThatCannotBeCreatedIsReportedInAMessageBox) {
    SelectUtf8CharCode();
    ErrorBoxRecorder recorder;
    GameLanguage = kGameLanguageEnglish;
    TempFolder folder;
    // The folder does not exist, so the file cannot be created.
    const std::string path = (folder / "missing folder" / "DebugLog.txt").string();
    EXPECT_EQ(WriteTextFile("text", path.c_str()), 0);
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Writing Error");
    EXPECT_EQ(recorder.MessageBoxes()[0].text, "Could not write to " + path + ".\r\nPlease check the access rights.");
}

} // namespace
