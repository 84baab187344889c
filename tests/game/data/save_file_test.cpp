#include "game/data/save_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include "game/catalogue/game_language.h"
#include "game/shell/path_helpers.h"
#include "support/error_box_recorder.h"
#include "support/save_file_writer.h"
#include "support/temp_folder.h"
#include "support/unchangeable_folder.h"

namespace {

// A body as the blocks would leave it: lead byte, some values, closing byte.
std::vector<uint8_t> Body(size_t fill = 64) {
    std::vector<uint8_t> body{kSaveBodyMark};
    for (size_t i = 0; i < fill; ++i) {
        body.push_back(static_cast<uint8_t>(i * 7 + 3));
    }
    body.push_back(0);
    body.push_back(kSaveBodyMark);
    return body;
}

std::vector<uint8_t> Image(const std::vector<uint8_t> &body) {
    std::vector<uint8_t> image(kSaveFrontBytes, 0);
    image.insert(image.end(), body.begin(), body.end());
    return image;
}

// Decodes and runs the closing checks as a load does after reading every block
// (the blocks here are the bytes up to the closing one).
bool Loads(const std::vector<uint8_t> &file, std::vector<uint8_t> *bodyOut = nullptr) {
    SaveCursor cursor;
    SaveFileInfo info;
    if (DecodeSaveFile(file, cursor, &info) != SaveReadStatus::kOk) {
        return false;
    }
    const size_t start = cursor.position - 1;
    cursor.position = cursor.buffer.size() - 1;
    if (!VerifySaveBody(cursor, info)) {
        return false;
    }
    if (bodyOut != nullptr) {
        bodyOut->assign(cursor.buffer.begin() + static_cast<std::ptrdiff_t>(start), cursor.buffer.end());
    }
    return true;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SaveFile, ChecksumFollowsEachFormulaOfTheKey) {
    // key 3 (first formula) with the bytes XORed to 0x41 gives 0x01DF.
    std::vector<uint8_t> image(20, 0xEE);
    image.push_back(0x41);
    EXPECT_EQ(ComputeSaveChecksum(3, image, image.size()), 0x01DF);
    struct Case {
        uint8_t key, x;
        uint16_t expected;
    };
    for (const Case c : {Case{3, 0x41, 0x01DF}, Case{4, 0x41, 0x0058}, Case{5, 0x41, 0xFFCF}, Case{0, 0, 17}}) {
        std::vector<uint8_t> bytes(20, 0);
        bytes.push_back(c.x);
        EXPECT_EQ(ComputeSaveChecksum(c.key, bytes, bytes.size()), c.expected) << int(c.key);
        EXPECT_EQ(ExpectedSaveChecksum(c.key, c.x), c.expected) << int(c.key);
    }
}

// The XOR runs over wide words with a byte-wise tail: every length and end
// counts each byte from 20 up to the end once.
TEST(SaveFile, ChecksumCoversEveryByteFromTwentyToTheEnd) {
    std::vector<uint8_t> image(420);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    for (size_t end = 20; end <= image.size(); ++end) {
        uint8_t x = 0;
        for (size_t i = 20; i < end; ++i) {
            x ^= image[i];
        }
        EXPECT_EQ(ComputeSaveChecksum(7, image, end), ExpectedSaveChecksum(7, x)) << end;
    }
}

TEST(SaveFile, EncodedFileHasItsHeaderAndReadsBack) {
    const std::vector<uint8_t> body = Body(5000);
    for (const uint32_t seed : {1u, 77u, 123456u}) {
        const std::vector<uint8_t> file = EncodeSaveFile(Image(body), seed);
        EXPECT_EQ(file[8], 2);
        EXPECT_EQ(file[6], 0x55);
        EXPECT_FALSE(file[0] == 0 && file[1] == 0 && file[5] == 0);
        EXPECT_LT(file.size(), body.size()) << "the repetitive body is packed";
        std::vector<uint8_t> read;
        ASSERT_TRUE(Loads(file, &read)) << seed;
        EXPECT_EQ(read, body);
    }
}

// A load unpacks into the bytes a dropped image left in the cursor: whatever
// they held, longer or shorter, the image comes out the same.
TEST(SaveFile, BytesTheCursorBringsAreOnlyRoomForTheImage) {
    const std::vector<uint8_t> body = Body(3000);
    const std::vector<uint8_t> file = EncodeSaveFile(Image(body), 5);
    SaveCursor plain;
    SaveFileInfo plainInfo;
    ASSERT_EQ(DecodeSaveFile(file, plain, &plainInfo), SaveReadStatus::kOk);
    ASSERT_EQ(plain.buffer.size(), kSaveFrontBytes + body.size());
    EXPECT_TRUE(std::equal(body.begin(), body.end(), plain.buffer.begin() + kSaveFrontBytes));
    for (const size_t spare : {size_t{0}, size_t{100}, plain.buffer.size(), plain.buffer.size() + 5000}) {
        SaveCursor cursor;
        cursor.buffer.assign(spare, 0xA5);
        SaveFileInfo info;
        ASSERT_EQ(DecodeSaveFile(file, cursor, &info), SaveReadStatus::kOk) << spare;
        EXPECT_EQ(cursor.buffer, plain.buffer) << spare;
        EXPECT_EQ(cursor.position, plain.position) << spare;
    }
}

TEST(SaveFile, ReadsFilesOfEveryFormatWithAndWithoutKeys) {
    const std::vector<uint8_t> body = Body();
    for (uint8_t format : {0, 1, 2}) {
        for (const std::array<uint8_t, 3> keys :
             {std::array<uint8_t, 3>{0, 0, 0}, std::array<uint8_t, 3>{9, 200, 33}}) {
            SaveFileOptions options;
            options.format = format;
            options.keys = keys;
            options.checksumKey = 10;
            const std::vector<uint8_t> file = BuildSaveFileBytes(body, options);
            std::vector<uint8_t> read;
            ASSERT_TRUE(Loads(file, &read)) << int(format) << " keys " << int(keys[0]);
            EXPECT_EQ(read, body);
            if (keys[0] == 0 && format != 2) {
                // Unscrambled: the body stands as it is in the file.
                EXPECT_TRUE(std::equal(body.begin(), body.end(), file.begin() + 20));
            }
        }
    }
}

TEST(SaveFile, AnyTruncationOrFlippedBodyByteIsRefused) {
    for (uint8_t format : {0, 1, 2}) {
        SaveFileOptions options;
        options.format = format;
        options.keys = {5, 6, 7};
        options.checksumKey = 4;
        const std::vector<uint8_t> file =
            format == 2 ? EncodeSaveFile(Image(Body()), 99) : BuildSaveFileBytes(Body(), options);
        ASSERT_TRUE(Loads(file));
        for (size_t length = 0; length < file.size(); ++length) {
            const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(Loads(cut)) << int(format) << " cut at " << length;
        }
        for (size_t at = 20; at < file.size(); ++at) {
            for (const uint8_t bit : {0x01, 0x80}) {
                std::vector<uint8_t> flipped = file;
                flipped[at] ^= bit;
                // A few bits of the packed form do not change what it unpacks
                // to (the match length of the final literal run); such a file
                // holds the same body. Every other flip is refused.
                std::vector<uint8_t> read;
                EXPECT_TRUE(!Loads(flipped, &read) || read == Body()) << int(format) << " flipped at " << at;
            }
        }
    }
}

TEST(SaveFile, SizesThatDoNotFitTheFileAreRefusedBeforeAllocating) {
    std::vector<uint8_t> file = BuildSaveFileBytes(Body(), SaveFileOptions{});
    SaveCursor cursor;
    for (const uint32_t raw : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu, 3u}) {
        std::vector<uint8_t> damaged = file;
        for (int i = 0; i < 4; ++i) {
            damaged[20 + static_cast<size_t>(i)] = static_cast<uint8_t>(raw >> (8 * i));
        }
        EXPECT_EQ(DecodeSaveFile(damaged, cursor, nullptr), SaveReadStatus::kBroken) << raw;
    }
    std::vector<uint8_t> newer = file;
    newer[8] = 3;
    EXPECT_EQ(DecodeSaveFile(newer, cursor, nullptr), SaveReadStatus::kNewerFormat);
    EXPECT_EQ(DecodeSaveFile(std::vector<uint8_t>(19, 0), cursor, nullptr), SaveReadStatus::kUnreadable);
}

TEST(SaveFile, MoreThanTwoHundredBytesLeftAfterTheLastBlockIsBroken) {
    // Zero bytes after the closing byte change neither sum, so only the rule
    // on unread bytes decides. Left after the last block: the closing byte
    // and the tail.
    for (const size_t tail : {size_t{199}, size_t{200}}) {
        std::vector<uint8_t> body = Body();
        body.insert(body.end(), tail, 0);
        SaveCursor cursor;
        SaveFileInfo info;
        ASSERT_EQ(DecodeSaveFile(BuildSaveFileBytes(body, SaveFileOptions{}), cursor, &info), SaveReadStatus::kOk);
        cursor.position = kSaveFrontBytes + Body().size() - 1;
        EXPECT_EQ(VerifySaveBody(cursor, info), tail + 1 <= 200) << tail;
    }
}

TEST(SaveFile, SavePathsAreLowerCaseAndStayInTheGameFolder) {
    EXPECT_EQ(BuildSaveFileName(3, "Save/SaveData"), "save/savedata03.sav");
    EXPECT_EQ(BuildSaveFileName(123, "Save/SaveData"), "save/savedata123.sav");
    EXPECT_EQ(BuildSaveFileName(0, "Save/SaveData"), "save/savedata");
    EXPECT_EQ(BuildSaveFileName(0, "Save\\Slot.sav"), "save/slot.sav");
    for (const char *bad : {"../x", "/etc/passwd", "C:\\x.sav", "a/../../b", ""}) {
        EXPECT_EQ(BuildSaveFileName(0, bad), "") << bad;
    }
    EXPECT_EQ(BuildSaveFileName(-1, "Save/SaveData"), "");
}

TEST(SaveFile, ReplacingWriteKeepsTheOldFileWhenTheWriteFails) {
    TempFolder folder;
    const std::string path = (folder / "save.sav").string();
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(path, std::vector<uint8_t>(100, 'a'), &error)) << error;
    EXPECT_EQ(ReadAll(path), std::string(100, 'a'));

    // A disk that fills after 4096 bytes: the size limit makes every larger write fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool written = WriteFileReplacing(path, std::vector<uint8_t>(100000, 'b'), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadAll(path), std::string(100, 'a'));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

    // A folder that does not exist: nothing is written, nothing is created.
    EXPECT_FALSE(WriteFileReplacing((folder / "missing/save.sav").string(), std::vector<uint8_t>(5, 'c'), &error));
}

// The names of the temporary files a replacing write makes: the target's
// name, ".tmp" and six letters or digits.
TEST(SaveFile, TemporaryFileNamesAreTheTargetsNameWithTheWritersSuffix) {
    const std::pair<const char *, bool> names[] = {
        {"savedata01.sav.tmpAbC123", true},
        {"slot.tmpzzzzzz", true},
        {"savedata01.sav.tmpAbC12", false},
        {"savedata01.sav.tmpAbC1234", false},
        {"savedata01.sav.tmpAb-123", false},
        {"savedata01.sav.tmp", false},
        {".tmpAbC123", false},
        {"savedata01.sav.TMPAbC123", false},
        {"savedata01.sav", false},
    };
    for (const auto &[name, temporary] : names) {
        EXPECT_EQ(IsTemporaryFileName(name), temporary) << name;
    }
    EXPECT_TRUE(IsTemporaryFileName("savedata01.sav.tmpAbC123", "savedata01.sav"));
    EXPECT_FALSE(IsTemporaryFileName("savedata01.sav.tmpAbC123", "savedata02.sav"));
    EXPECT_FALSE(IsTemporaryFileName("xsavedata01.sav.tmpAbC123", "savedata01.sav"));
}

// What a process ended during a save leaves behind goes when that file is
// written next, and from the save folder at start; nothing else is touched.
TEST(SaveFile, StaleTemporaryFilesOfTheWriterAreRemoved) {
    TempFolder folder;
    const std::string savedExeFolder = GetExeFolder();
    SetExeFolder(folder.Path().string() + "/");
    for (const char *name :
         {"save/savedata01.sav.tmpAbC123", "save/savedata01.sav.tmpxyz789", "save/savedata02.sav.tmpAbC123",
          "save/savedata01.sav.tmp", "save/notes.txt", "save/sub/savedata01.sav.tmpAbC123", "other/slot.sav.tmpQwErTy",
          "other/keep.sav.tmpQwErTy"}) {
        folder.Write(name, "partial");
    }
    std::filesystem::create_directories(folder / "save/folder.sav.tmpAAAAAA");
    std::string error;
    ASSERT_TRUE(WriteFileReplacing((folder / "save/savedata01.sav").string(), std::vector<uint8_t>(10, 'a'), &error))
        << error;
    ASSERT_TRUE(WriteFileReplacing((folder / "other/slot.sav").string(), std::vector<uint8_t>(10, 'b'), &error))
        << error;
    const auto exists = [&](const char *name) { return std::filesystem::exists(folder / name); };
    EXPECT_FALSE(exists("save/savedata01.sav.tmpAbC123"));
    EXPECT_FALSE(exists("save/savedata01.sav.tmpxyz789"));
    EXPECT_FALSE(exists("other/slot.sav.tmpQwErTy"));
    // Another slot's temporary waits for its own write, or for the start.
    EXPECT_TRUE(exists("save/savedata02.sav.tmpAbC123"));
    EXPECT_TRUE(exists("other/keep.sav.tmpQwErTy"));

    RemoveStaleSaveTemporaries();
    EXPECT_FALSE(exists("save/savedata02.sav.tmpAbC123"));
    for (const char *kept :
         {"save/savedata01.sav", "save/savedata01.sav.tmp", "save/notes.txt", "save/sub/savedata01.sav.tmpAbC123",
          "save/folder.sav.tmpAAAAAA", "other/keep.sav.tmpQwErTy", "other/slot.sav"}) {
        EXPECT_TRUE(exists(kept)) << kept;
    }
    SetExeFolder(savedExeFolder);
}

// At start only the temporaries of numbered saves go from the save folder,
// which is found in whatever letter case it has (a game folder from Windows
// holds "Save/SaveData05.sav"). Names like those of other files' temporaries
// stay: a slot-0 save's go when that file is written next, and the rest are
// not the player's.
TEST(SaveFile, StartUpRemovesOnlyTheTemporariesOfNumberedSaves) {
    TempFolder folder;
    const std::string savedExeFolder = GetExeFolder();
    SetExeFolder(folder.Path().string() + "/");
    const std::pair<const char *, bool> names[] = {
        {"SaveData05.sav.tmpAbC123", true},      {"savedata123.sav.tmpxyz789", true},
        {"SAVEDATA01.SAV.tmpQQQQQQ", true},      {"notes.txt.tmpAb12Cd", false},
        {"named.sav.tmpAbC123", false},          {"savedata5.sav.tmpAbC123", false},
        {"savedata0x.sav.tmpAbC123", false},     {"oldsavedata05.sav.tmpAbC123", false},
        {"savedata05.sav.bak.tmpAbC123", false}, {"savedata05.sav", false},
    };
    for (const auto &[name, removed] : names) {
        folder.Write(std::string("Save/") + name, "partial");
    }
    RemoveStaleSaveTemporaries();
    for (const auto &[name, removed] : names) {
        EXPECT_EQ(std::filesystem::exists(folder / "Save" / name), !removed) << name;
    }
    SetExeFolder(savedExeFolder);
}

// A damaged save that cannot move (gone meanwhile, or in a folder that may
// not change) keeps its name: the box says so and names the file.
TEST(SaveFile, BrokenSaveThatCannotMoveIsReportedAsKeepingItsName) {
    ErrorBoxRecorder recorder;
    const int32_t savedLanguage = GameLanguage;
    GameLanguage = kGameLanguageEnglish;
    for (const bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "in a folder that may not change" : "not on disk");
        TempFolder folder;
        const std::string path = (folder / "savedata01.sav").string();
        std::optional<UnchangeableFolder> locked;
        if (onDisk) {
            folder.Write("savedata01.sav", "damaged");
            locked.emplace(folder.Path());
        }
        recorder.Clear();
        EXPECT_EQ(RenameBrokenSave(path), "");
        ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
        EXPECT_EQ(recorder.ErrorBoxes()[0].line1,
                  "The save data is damaged, but it could not be replaced with a .broken file");
        EXPECT_EQ(recorder.ErrorBoxes()[0].line2, path);
        EXPECT_EQ(std::filesystem::exists(path), onDisk);
        EXPECT_FALSE(std::filesystem::exists(path + ".broken"));
    }
    GameLanguage = savedLanguage;
}

TEST(SaveFile, BrokenSaveMovesAsideWithoutReplacingAnEarlierOne) {
    TempFolder folder;
    const std::string path = folder.Write("save01.sav", "first");
    EXPECT_EQ(RenameBrokenSave(path), path + ".broken");
    folder.Write("save01.sav", "second");
    EXPECT_EQ(RenameBrokenSave(path), path + ".brokenx");
    EXPECT_EQ(ReadAll(path + ".broken"), "first");
    EXPECT_EQ(ReadAll(path + ".brokenx"), "second");
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
