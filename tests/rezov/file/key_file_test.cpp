#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rezov/base/crt_random.h"
#include "rezov/file/key_file.h"
#include "support/key_file_writer.h"
#include "support/temp_folder.h"

namespace {

std::string Bytes(const std::vector<uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A folder standing for the executable's, with the default data folder.
class KeyFileSearch : public ::testing::Test {
protected:
    std::string Exe() const { return folder_.Path().string() + "/"; }
    void WriteDefaultKeyFile(const std::string &key) {
        folder_.Write("Data/GameFile.data", Bytes(MakeKeyFileForTest(key)));
    }

    TempFolder folder_;
};

std::string ArchiveHeadBytes() {
    std::string header(64, '\0');
    header[0] = 'D';
    header[1] = 'X';
    header[2] = 8;
    return header;
}

} // namespace

TEST(KeyFile, UnscramblesWithTheRuntimeSequenceOfItsSeed) {
    // Seeded with 1 the generator gives 41, 18467, 6334, 26500, 19169: the
    // first body bytes change by 0, 4, 1, 6, 4.
    std::vector<uint8_t> file(kKeyFileSize, 0);
    file[kKeyFileSeedOffset] = 1;
    ScrambleKeyFile(file.data());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 10, file.begin() + 15), (std::vector<uint8_t>{0, 4, 1, 6, 4}));
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(file[i], i == kKeyFileSeedOffset ? 1 : 0) << i;
    }
    EXPECT_EQ(file[kKeyFileEndOffset], 0);
    for (size_t i = 10; i < kKeyFileEndOffset; ++i) {
        ASSERT_LT(file[i], 8) << i;
    }
}

TEST(KeyFile, ReadsTheKeyAtItsStride) {
    TempFolder folder;
    const std::vector<uint8_t> file = MakeKeyFileForTest("Kz8#pQ1w");
    // n = 8: stride 2088; the last key byte stands at 20 + 7 x 2088 = 14636
    // (checked on the unscrambled bytes).
    std::vector<uint8_t> plain = file;
    ScrambleKeyFile(plain.data());
    EXPECT_EQ(plain[20], 'K');
    EXPECT_EQ(plain[2108], 'z');
    EXPECT_EQ(plain[14636], 'w');
    EXPECT_EQ(ReadKeyFile(folder.Write("k.data", Bytes(file))), "Kz8#pQ1w");

    struct Case {
        const char *what;
        std::string key;
        KeyFileOptions options;
        std::string expected;
    };
    const Case cases[] = {
        {"one byte", "Q", {}, "Q"},
        {"longest key", std::string("abcdefghijklmnopqrstuvw"), {}, "abcdefghijklmnopqrstuvw"},
        {"other seed", "seed key", {.seed = 200}, "seed key"},
        {"length 0", "", {}, ""},
        {"end mark 0x90", "Kz8#pQ1w", {.endMark = 0x90}, ""},
        {"length byte 30 keeps its first 23 bytes", "abcdefghijklmnopqrstuvwxyz0123", {}, "abcdefghijklmnopqrstuvw"},
        {"length byte 255 keeps its first 23 bytes", std::string(255, 'k'), {}, std::string(23, 'k')},
    };
    int index = 0;
    for (const Case &c : cases) {
        const std::string path =
            folder.Write("case" + std::to_string(index++) + ".data", Bytes(MakeKeyFileForTest(c.key, c.options)));
        EXPECT_EQ(ReadKeyFile(path), c.expected) << c.what;
    }
}

TEST(KeyFile, RefusesShortOrMissingFilesAndIgnoresTrailingBytes) {
    TempFolder folder;
    std::vector<uint8_t> file = MakeKeyFileForTest("trail");
    std::string shortFile = Bytes(file);
    shortFile.pop_back();
    EXPECT_EQ(ReadKeyFile(folder.Write("short.data", shortFile)), "");
    EXPECT_EQ(ReadKeyFile(folder.Write("empty.data", "")), "");
    EXPECT_EQ(ReadKeyFile((folder / "missing.data").string()), "");
    EXPECT_EQ(ReadKeyFile(folder.Write("long.data", Bytes(file) + "extra")), "trail");
}

TEST_F(KeyFileSearch, KeyFileBesideTheExecutableReadsTheDefaultKeyFile) {
    // The file found only has to be of the key-file kind; the key comes from
    // Data/GameFile.data.
    folder_.Write("List.pak", Bytes(MakeKeyFileForTest("not this one")));
    WriteDefaultKeyFile("from default");
    EXPECT_EQ(SetupArchiveKey(kKeySearchBesideExe, Exe(), "Data/"), "from default");
    EXPECT_EQ(DefaultKeyFilePath(Exe(), "Data/"), Exe() + "Data/GameFile.data");
}

TEST_F(KeyFileSearch, ArchivesAreSkippedAndTheFirstOtherFileDecides) {
    WriteDefaultKeyFile("the key");
    folder_.Write("Game.vesk", ArchiveHeadBytes());
    folder_.Write("Game.data", "\xE5 scattered");
    EXPECT_EQ(SetupArchiveKey(kKeySearchBesideExe, Exe(), "Data/"), "the key");

    // A first non-archive candidate of another kind ends the search: the
    // key-file kind of a later name is not looked at.
    folder_.Write("Game.data", "plain text");
    folder_.Write("List.vesk", "\xE5");
    EXPECT_EQ(SetupArchiveKey(kKeySearchBesideExe, Exe(), "Data/"), "");
}

TEST_F(KeyFileSearch, DataFolderModeSearchesTheDataFolder) {
    EXPECT_EQ(SetupArchiveKey(kKeySearchInDataFolder, Exe(), "Data/"), "");
    folder_.Write("Data/BasicData2.resource", "\xE5");
    // Found, but the default key file is missing.
    EXPECT_EQ(SetupArchiveKey(kKeySearchInDataFolder, Exe(), "Data/"), "");
    WriteDefaultKeyFile("data key");
    EXPECT_EQ(SetupArchiveKey(kKeySearchInDataFolder, Exe(), "Data/"), "data key");
    EXPECT_EQ(SetupArchiveKey(kKeySearchBesideExe, Exe(), "Data/"), "");
    // The default key file is itself one of the candidates in the data folder.
    std::filesystem::remove(folder_ / "Data/BasicData2.resource");
    EXPECT_EQ(SetupArchiveKey(kKeySearchInDataFolder, Exe(), "Data/"), "data key");
}

TEST_F(KeyFileSearch, OtherModesAndMissingFilesGiveNoKey) {
    folder_.Write("Game.vesk", "\xE5");
    EXPECT_EQ(SetupArchiveKey(13, Exe(), "Data/"), "");
    EXPECT_EQ(SetupArchiveKey(-2, Exe(), "Data/"), "");
    // Found, but the default key file is missing.
    EXPECT_EQ(SetupArchiveKey(kKeySearchBesideExe, Exe(), "Data/"), "");
    // A folder under a candidate's name is no key file.
    std::filesystem::remove(folder_ / "Game.vesk");
    std::filesystem::create_directories(folder_ / "Game.vesk");
    WriteDefaultKeyFile("unused");
    EXPECT_EQ(SetupArchiveKey(kKeySearchBesideExe, Exe(), "Data/"), "");
}
