/*
 * Checks the file-writing helpers and the archive switches against the real file system and the
 * process environment. It covers rewriting an existing file through a path whose separators and
 * letter case differ from the file on disk, making unique temporary files under TMPDIR, and the
 * length limits on the archive extension and key string. It also covers when EnableArchiveAccess
 * swaps the stream function table and how a short write is reported. The TMPDIR test and the
 * stream-table test put the environment and the global switches back before returning, so later
 * tests see the defaults.
 */
#include "rezov/file/write_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "rezov/base/char_code.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/path_resolve.h"
#include "rezov/file/plain_stream.h"
#include "rezov/file/stream_table.h"
#include "support/temp_folder.h"

namespace {

// Widens each byte to one char16_t unit with no decoding, so only ASCII text comes through as the
// same characters; a multi-byte UTF-8 sequence would become several separate units.
std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

// The file is written as Save/Save01.sav but opened as \SAVE\save01.SAV, so the test expects
// backslashes to act as separators and the name match to ignore case.
TEST(WriteFile, ReplacesAnExistingFileAndWritesIntoItsFolderWhateverTheCase) {
    TempFolder folder;
    const std::string existing = folder.Write("Save/Save01.sav", "old content that is long");
    const std::u16string path = Wide(folder.Path().string() + "\\SAVE\\save01.SAV");
    WriteFileHandle file = CreateWriteFile(path.c_str());
    ASSERT_NE(file, kNoWriteFile);
    EXPECT_EQ(WriteToFile(file, "abcdef", 6), 0);
    EXPECT_EQ(RewindWriteFile(file), 0);
    EXPECT_EQ(WriteToFile(file, "XY", 2), 0);
    EXPECT_NE(CloseWriteFile(file), 0);
    // Opening drops the old content. "abcdef" is written, the rewind goes back to offset 0 without
    // truncating, and "XY" overwrites the first two bytes, leaving "XYcdef".
    EXPECT_EQ(ReadWholeFile(existing), "XYcdef");

    const std::u16string missingFolder = Wide(folder.Path().string() + "/none/x.bin");
    // The missing folder "none" is not created on the way, so opening fails with kNoWriteFile.
    EXPECT_EQ(CreateWriteFile(missingFolder.c_str()), kNoWriteFile);
}

TEST(TempFile, CreatesAnEmptyUniqueFileInTmpdirWithTheExtension) {
    TempFolder folder;
    const char *saved = getenv("TMPDIR");
    // Copied now because the pointer from getenv may not stay valid once setenv changes the
    // variable.
    std::string previous = saved != nullptr ? saved : "";
    setenv("TMPDIR", folder.Path().c_str(), 1);

    // kTempPathBytes counts bytes, so halving it gives the number of two-byte char16_t units each
    // name buffer holds.
    char16_t first[kTempPathBytes / 2];
    char16_t second[kTempPathBytes / 2];
    WriteFileHandle a = CreateTempFile(first, u"ogv");
    WriteFileHandle b = CreateTempFile(second, nullptr);
    ASSERT_NE(a, kNoWriteFile);
    ASSERT_NE(b, kNoWriteFile);
    std::string nameA = Utf16ToUtf8(first);
    std::string nameB = Utf16ToUtf8(second);
    // rfind with a start of 0 only matches at position 0, so this is a prefix check that the name
    // starts with the folder plus "/tmp".
    EXPECT_EQ(nameA.rfind(folder.Path().string() + "/tmp", 0), 0u) << nameA;
    EXPECT_TRUE(nameA.ends_with(".tmp.ogv")) << nameA;
    EXPECT_TRUE(nameB.ends_with(".tmp")) << nameB;
    // Dropping the four characters ".ogv" from the first name leaves its ".tmp" form, which must
    // still differ from the second name, so the two files differ in their unique part and not only
    // by extension.
    EXPECT_NE(nameA.substr(0, nameA.size() - 4), nameB);
    struct stat info;
    ASSERT_EQ(stat(nameA.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    WriteToFile(a, "movie", 5);
    CloseWriteFile(a);
    CloseWriteFile(b);
    EXPECT_EQ(ReadWholeFile(nameA), "movie");
    // With no buffer for the name, the file is still created and a handle returned.
    WriteFileHandle unnamed = CreateTempFile(nullptr, nullptr);
    EXPECT_NE(unnamed, kNoWriteFile);
    CloseWriteFile(unnamed);

    // Pointing TMPDIR at a folder that does not exist makes creation fail instead of falling back
    // to another folder.
    setenv("TMPDIR", (folder.Path() / "missing").c_str(), 1);
    EXPECT_EQ(CreateTempFile(first, u"ogv"), kNoWriteFile);
    if (saved != nullptr) {
        setenv("TMPDIR", previous.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

// Lengths 1 to 63 are stored. A 64-character extension clears it to length 0 with a zero first
// unit, and an empty string after "dat" also leaves length 0.
TEST(ArchiveSwitches, ExtensionKeepsOneToSixtyThreeCharacters) {
    SetDefaultCharCodes();
    SetArchiveExtension("vesk");
    EXPECT_EQ(ArchiveExtensionLength, 4);
    EXPECT_EQ(std::u16string(ArchiveExtension), u"vesk");
    SetArchiveExtension(std::string(63, 'e').c_str());
    EXPECT_EQ(ArchiveExtensionLength, 63);
    SetArchiveExtension(std::string(64, 'e').c_str());
    EXPECT_EQ(ArchiveExtensionLength, 0);
    EXPECT_EQ(ArchiveExtension[0], 0);
    SetArchiveExtension("dat");
    SetArchiveExtension("");
    EXPECT_EQ(ArchiveExtensionLength, 0);
}

// A 70-byte key keeps its first 63 bytes and sets the flag, a shorter key replaces it with its own
// length, and a null key clears the flag.
TEST(ArchiveSwitches, KeyStringIsCutToSixtyThreeBytesOrCleared) {
    SetDefaultCharCodes();
    const std::string longKey(70, 'k');
    SetArchiveKeyString(longKey.c_str());
    EXPECT_EQ(ArchiveKeyStringSet, 1);
    EXPECT_EQ(ArchiveKeyStringLength, 63u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ArchiveKeyString)), std::string(63, 'k'));
    SetArchiveKeyString("short");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ArchiveKeyString)), "short");
    EXPECT_EQ(ArchiveKeyStringLength, 5u);
    SetArchiveKeyString(nullptr);
    EXPECT_EQ(ArchiveKeyStringSet, 0);
    ArchivePlainFilesFirst = 1;
    SetArchiveFirst();
    EXPECT_EQ(ArchivePlainFilesFirst, 0);
}

// A tell function no installed table uses, so the test can see whether EnableArchiveAccess
// overwrote that slot.
int64_t OtherTell(StreamHandle) {
    return 0;
}

// With UsePlainFilesOnly 0, enabling leaves the table byte for byte unchanged. With 1 and the
// plain set installed, it clears the flag and installs the archive functions.
TEST(ArchiveSwitches, EnableArchiveAccessReplacesOnlyThePlainSet) {
    UsePlainFilesOnly = 0;
    InstallStreamFunctions();
    StreamFunctionTable before = *GetStreamFunctionTable();
    EXPECT_EQ(EnableArchiveAccess(), 0);
    EXPECT_EQ(std::memcmp(&before, GetStreamFunctionTable(), sizeof before), 0);

    UsePlainFilesOnly = 1;
    InstallStreamFunctions();
    EXPECT_EQ(EnableArchiveAccess(), 0);
    EXPECT_EQ(UsePlainFilesOnly, 0);
    EXPECT_EQ(GetStreamFunctionTable()->open, ArchiveStreamFunctions.open);
    EXPECT_EQ(IsDefaultStreamFunctionSet(), 1);

    // A table a caller filled with its own functions stays.
    UsePlainFilesOnly = 1;
    InstallStreamFunctions();
    GetStreamFunctionTable()->tell = OtherTell;
    EXPECT_EQ(EnableArchiveAccess(), 0);
    EXPECT_EQ(GetStreamFunctionTable()->tell, OtherTell);
    // Restores the plain-and-archive setting and its table so later tests start from the default
    // functions.
    UsePlainFilesOnly = 0;
    InstallStreamFunctions();
}

} // namespace

namespace {

TEST(WriteFile, ShortWriteIsReportedAsFailure) {
    // /dev/full refuses every byte as a full disk would.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const char data[16] = {};
    // All 16 bytes are refused, and the partial or failed write comes back as -1. A zero-length
    // write asks for nothing, so it succeeds with 0.
    EXPECT_EQ(WriteToFile(full, data, sizeof data), -1);
    EXPECT_EQ(WriteToFile(full, data, 0), 0);
    close(full);
}

} // namespace
