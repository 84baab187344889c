/*
 * Tests the archive layer behind the game's file functions. A path is read from an archive file
 * found beside a folder on its way, and otherwise from loose files on disk. Before each test the
 * fixture sets the Shift-JIS code format, installs the stream functions and starts file access.
 * After each test it ends file access and the archive layer, clears the extension and key, and
 * restores the earlier code format. The tests cover letter case and separators, relative paths,
 * which prefix wins, key strings, preloaded and in-memory archives, finds, bad handles,
 * element-counted reads and the stream limit.
 */
#include "rezov/file/archive_stream_functions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rezov/base/char_code.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/file_handle.h"
#include "rezov/file/path_resolve.h"
#include "support/archive_writer.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

class ArchiveStreamFunctionsTest : public testing::Test {
protected:
    void SetUp() override {
        SetDefaultCharCodes();
        // The format is saved after the defaults are applied, so TearDown restores that default
        // value rather than the Shift-JIS set below.
        previousCode_ = CurrentCharCodeFormat;
        SetCharCodeFormat(kCharCodeShiftJis);
        InstallStreamFunctions();
        InitFileAccess();
        root_ = folder_.Path().string();
    }
    // Archives stay open after their last user, so ending the layer here closes whatever a test
    // left open. The extension and key are reset so they do not carry into the next test.
    void TearDown() override {
        TermFileAccess();
        TermArchiveLayer();
        SetArchiveExtension("");
        SetArchiveKeyString(nullptr);
        SetCharCodeFormat(previousCode_);
    }

    // Joins with a forward slash; several tests then mix in backslashes to check both separators.
    std::string Path(const std::string &relative) const { return root_ + "/" + relative; }

    // The whole content through the game's file API, or "<none>".
    std::string ReadGameFile(const std::string &path) {
        const DxHandleValue handle = OpenFileForRead(path.c_str());
        // Any handle at or below zero counts as a failed open.
        if (handle <= 0) {
            return "<none>";
        }
        std::string content;
        // The small buffer forces several reads per file. For example, "archive map" (11 bytes)
        // comes as 7, then 4, and the third read returns 0 and ends the loop.
        char buffer[7];
        for (;;) {
            const int64_t n = ReadFileData(buffer, sizeof buffer, handle);
            if (n <= 0) {
                break;
            }
            content.append(buffer, static_cast<size_t>(n));
        }
        CloseFileHandle(handle);
        return content;
    }

    // Opens through the stream layer with a UTF-16 path. A zero handle means nothing opened and
    // reports false; only an answer of 1 counts as inside an archive.
    bool IsInArchive(const std::string &path) {
        const std::u16string wide = Utf8ToUtf16(path);
        const StreamHandle stream = StreamOpen(wide.c_str(), 0);
        if (stream == 0) {
            return false;
        }
        const int inArchive = StreamIsArchiveFile(stream);
        StreamClose(stream);
        return inArchive == 1;
    }

    TempFolder folder_;
    std::string root_;
    // Saved in SetUp and put back in TearDown.
    CharCodeFormat previousCode_ = 0;
};

// Data/BasicData.vesk beside the folder Data/BasicData, both holding a.png.
void WriteBasicData(const TempFolder &folder, const std::string &archiveName, const char *key = nullptr) {
    folder.Write("Data/BasicData/a.png", "loose a");
    folder.Write("Data/BasicData/only-loose.txt", "loose only");
    folder.Write("Data/BasicData/Map/m.dat", "loose map");
    ArchiveWriterOptions options;
    options.keyString = key;
    ArchiveWriter writer(options);
    // The archive spells this name "A.png" while the loose file is "a.png", so each lookup must
    // ignore letter case.
    writer.AddFile("A.png", std::string("archive a"));
    writer.AddFile("Map/M.dat", std::string("archive map"), {true, true});
    writer.AddFile("only-archive.txt", std::string("archive only"), {false, false});
    // An ASSERT failure here only leaves this helper; the calling test goes on.
    ASSERT_TRUE(writer.WriteTo((folder.Path() / "Data" / archiveName).string()));
}

TEST_F(ArchiveStreamFunctionsTest, ArchiveBesideTheFolderWinsByAnyLetterCaseWithLooseFallback) {
    // Both spellings must be found. Each pass uses a new folder and ends the archive layer at its
    // close, so the next pass cannot reuse the archive still open from the last one.
    for (const char *archiveName : {"BasicData.vesk", "basicdata.VESK"}) {
        SCOPED_TRACE(archiveName);
        TempFolder folder;
        WriteBasicData(folder, archiveName);
        SetArchiveExtension("vesk");
        const std::string root = folder.Path().string();
        struct Case {
            std::string path;
            std::string content;
        };
        // Backslashes and mixed case still reach the archive, a name only on disk falls back to
        // the loose file, and a name in neither place cannot be opened.
        const Case cases[] = {
            {root + "/Data/BasicData/a.png", "archive a"},
            {root + "\\data\\BASICDATA\\A.PNG", "archive a"},
            {root + "/DATA/basicdata/map\\m.DAT", "archive map"},
            {root + "/Data/BasicData/only-archive.txt", "archive only"},
            {root + "/Data/BasicData/only-loose.txt", "loose only"},
            {root + "/Data/BasicData/missing.txt", "<none>"},
        };
        for (const Case &c : cases) {
            EXPECT_EQ(ReadGameFile(c.path), c.content) << c.path;
        }
        EXPECT_TRUE(IsInArchive(root + "/Data/BasicData/a.png"));
        EXPECT_FALSE(IsInArchive(root + "/Data/BasicData/only-loose.txt"));
        // 12 is the length of "archive only", which exists only inside the archive.
        EXPECT_EQ(GetFileSizeByName((root + "/data/basicdata/only-archive.txt").c_str()), 12);
        TermArchiveLayer();
    }
}

// No extension is set here, yet the upper-case "RZA" archive is still used for a relative path.
TEST_F(ArchiveStreamFunctionsTest, RelativePathsMapFromTheCurrentDirectory) {
    WriteBasicData(folder_, "BasicData.RZA");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    EXPECT_EQ(ReadGameFile("Data\\BasicData\\a.png"), "archive a");
    // The ".." step leads back into the same folder, so the path still resolves to the loose-only
    // file.
    EXPECT_EQ(ReadGameFile("data/basicdata/../BasicData/Only-Loose.txt"), "loose only");
    // EXPECT failures do not return early, so the working directory is always restored for later
    // tests.
    std::filesystem::current_path(previous);
}

// The archive is found under the folder path in upper case with the set extension added in its own
// case. For example, ".../Data/BasicData" becomes ".../DATA/BASICDATA.vesk".
TEST_F(ArchiveStreamFunctionsTest, CandidatesCarryTheSetExtensionAfterTheUpperCasedFolder) {
    WriteBasicData(folder_, "BasicData.vesk");
    SetArchiveExtension("vesk");
    EXPECT_EQ(ReadGameFile(Path("Data/BasicData/a.png")), "archive a");
    ASSERT_EQ(GetOpenArchiveCount(), 1);
    std::u16string expected = Utf8ToUtf16(Path("Data/BasicData"));
    // Only ASCII a–z are shifted by 32, so the temporary root is upper-cased too and other
    // characters stay as they are.
    for (auto &unit : expected) {
        unit = unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
    }
    expected += u".vesk";
    int slot = FindOpenArchive(expected.c_str(), nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(std::u16string(GetOpenArchiveEntry(slot)->path), expected);
    // The archive stays open after its last user, and the next path inside it
    // finds it without reading its table again.
    EXPECT_EQ(GetOpenArchiveEntry(slot)->userCount, 0);
    // The table pointer is kept so the second read can show the table was not read again.
    const uint8_t *table = GetOpenArchiveEntry(slot)->state.table;
    EXPECT_EQ(ReadGameFile(Path("Data/BasicData/Map/m.dat")), "archive map");
    EXPECT_EQ(GetOpenArchiveEntry(slot)->state.table, table);
}

// The inner archive Data/Sub.rza is used at first, because the non-archive Data.rza is skipped.
// Once Data.rza is a real archive, the shorter prefix Data wins over Data/Sub.
TEST_F(ArchiveStreamFunctionsTest, ShortestOpeningPrefixWinsAndNonArchivesArePassedOver) {
    ArchiveWriter outer;
    outer.AddFile("Sub/x.txt", std::string("outer"));
    ArchiveWriter inner;
    inner.AddFile("x.txt", std::string("inner"));
    // Write makes an empty file and returns its path, and the inner archive is then written over
    // it.
    ASSERT_TRUE(inner.WriteTo(folder_.Write("Data/Sub.rza", "")));
    folder_.Write("Data/Sub/x.txt", "loose");
    // A file that is not an archive stands where the outer candidate would be.
    folder_.Write("Data.rza", "not an archive");
    EXPECT_EQ(ReadGameFile(Path("Data/Sub/x.txt")), "inner");
    // Ends the layer so the inner archive, still open, is not reused for the next lookup.
    TermArchiveLayer();
    ASSERT_TRUE(outer.WriteTo(Path("Data.rza")));
    EXPECT_EQ(ReadGameFile(Path("Data/Sub/x.txt")), "outer");
    // A path with no archive on its way opens loose.
    folder_.Write("Other/y.txt", "plain");
    EXPECT_EQ(ReadGameFile(Path("Other/y.txt")), "plain");
    EXPECT_FALSE(IsInArchive(Path("Other/y.txt")));
}

// With the default key the keyed archive does not open and the loose file is read instead. The
// layer is ended before the key changes so the lookup is done again.
TEST_F(ArchiveStreamFunctionsTest, KeyStringSetForTheLayerOpensKeyedArchives) {
    WriteBasicData(folder_, "BasicData.rza", "layer-key");
    EXPECT_EQ(ReadGameFile(Path("Data/BasicData/a.png")), "loose a") << "the default key cannot open it";
    TermArchiveLayer();
    SetArchiveKeyString("layer-key");
    EXPECT_EQ(ReadGameFile(Path("Data/BasicData/a.png")), "archive a");
}

TEST_F(ArchiveStreamFunctionsTest, PreloadKeepsTheArchiveInMemoryUntilReleased) {
    WriteBasicData(folder_, "BasicData.rza");
    const std::string archive = Path("Data/BasicData.rza");
    // Releasing an archive that was never preloaded still answers 0.
    EXPECT_EQ(ReleaseArchive(archive.c_str()), 0) << "never preloaded";
    EXPECT_EQ(GetOpenArchiveCount(), 0);
    ASSERT_EQ(PreloadArchive(archive.c_str()), 0);
    ASSERT_EQ(GetOpenArchiveCount(), 1);
    const int slot = FindOpenArchive(Utf8ToUtf16(archive).c_str(), nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(GetOpenArchiveEntry(slot)->state.inMemory);
    // The file is deleted from disk to show that reads now come from the copy held in memory.
    std::filesystem::remove(archive);
    EXPECT_EQ(ReadGameFile(Path("Data/BasicData/map/m.dat")), "archive map");
    EXPECT_EQ(ReleaseArchive(archive.c_str()), 0);
    EXPECT_EQ(GetOpenArchiveCount(), 0);
    EXPECT_EQ(ReadGameFile(Path("Data/BasicData/a.png")), "loose a");
    // After release the deleted file cannot be preloaded again, so the call returns -1.
    EXPECT_EQ(PreloadArchive(archive.c_str()), -1);
}

TEST_F(ArchiveStreamFunctionsTest, MemoryArchiveStandsForItsPathUntilReleased) {
    ArchiveWriter writer;
    writer.AddFile("Pic/b.png", std::string("from memory"));
    std::vector<uint8_t> image = writer.Build();
    // A copy of the built bytes, to check the caller's block after release.
    const std::vector<uint8_t> stored = image;
    folder_.Write("Mem/Pic/b.png", "loose b");
    // The image stands for "mem.rza", so paths under the folder "Mem" resolve into it in any
    // letter case.
    ASSERT_EQ(OpenArchiveFromMemory(image.data(), image.size(), Path("mem.rza").c_str()), 0);
    EXPECT_EQ(ReadGameFile(Path("Mem/pic/B.png")), "from memory");
    EXPECT_EQ(ReleaseMemoryArchive(image.data()), 0);
    EXPECT_EQ(GetOpenArchiveCount(), 0);
    EXPECT_EQ(image, stored) << "the caller's block is back in stored form";
    EXPECT_EQ(ReadGameFile(Path("Mem/Pic/b.png")), "loose b");
    // A second release of the same block also answers 0.
    EXPECT_EQ(ReleaseMemoryArchive(image.data()), 0);
}

// Collects every name that matches the pattern. A find handle of -1 means nothing matched, and the
// loop stops when the next call answers nonzero.
std::vector<std::string> FindNames(const std::string &pattern) {
    std::vector<std::string> names;
    const std::u16string wide = Utf8ToUtf16(pattern);
    FindFileData data;
    const FindHandle find = StreamFindFirst(wide.c_str(), &data);
    if (find == -1) {
        return names;
    }
    do {
        names.push_back(Utf16ToUtf8(data.name));
    } while (StreamFindNext(find, &data) == 0);
    StreamFindClose(find);
    return names;
}

TEST_F(ArchiveStreamFunctionsTest, FindsSearchInsideArchivesOrOnDisk) {
    WriteBasicData(folder_, "BasicData.rza");
    using Names = std::vector<std::string>;
    EXPECT_EQ(FindNames(Path("Data/BasicData/*.txt")), Names{"only-archive.txt"});
    // A folder inside the archive also reports "." and "..", after its file.
    EXPECT_EQ(FindNames(Path("data/basicdata/map/*")), (Names{"M.dat", ".", ".."}));
    EXPECT_EQ(FindNames(Path("Data/BasicData/*.none")), Names{});
    const int slot = FindOpenArchive(Utf8ToUtf16(Path("DATA/BASICDATA.RZA")).c_str(), nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(GetOpenArchiveEntry(slot)->userCount, 0) << "finds give their use back";
    // A pattern on disk finds the archive file itself.
    EXPECT_EQ(FindNames(Path("Data/*.rza")), Names{"BasicData.rza"});
}

TEST_F(ArchiveStreamFunctionsTest, EmptySlotsAnswerMinusOne) {
    // Handles that name no open stream: zero, a tagged slot with nothing open, a tagged slot far
    // out of range, and an untagged number.
    const StreamHandle bad[] = {0, kArchiveStreamTag | 5, kArchiveStreamTag | 40000, 12345};
    char buffer[4];
    for (StreamHandle stream : bad) {
        EXPECT_EQ(ArchiveStreamClose(stream), -1);
        EXPECT_EQ(ArchiveStreamTell(stream), -1);
        EXPECT_EQ(ArchiveStreamSeek(stream, 0, 0), -1);
        EXPECT_EQ(ArchiveStreamRead(buffer, 1, 4, stream), -1);
        EXPECT_EQ(ArchiveStreamEof(stream), -1);
        EXPECT_EQ(ArchiveStreamIdleCheck(stream), -1);
        EXPECT_EQ(ArchiveStreamIsInArchive(stream), -1);
    }
    EXPECT_EQ(ArchiveStreamOpen(nullptr, 0, 1, 0), 0u);
    EXPECT_EQ(ArchiveStreamOpen(Utf8ToUtf16(Path("none/such.txt")).c_str(), 0, 1, 0), 0u);
}

TEST_F(ArchiveStreamFunctionsTest, ReadsCountWholeElementsInsideArchives) {
    ArchiveWriter writer;
    writer.AddFile("ten.bin", std::string("0123456789"));
    ASSERT_TRUE(writer.WriteTo(Path("Box.rza")));
    const StreamHandle stream = ArchiveStreamOpen(Utf8ToUtf16(Path("box/TEN.bin")).c_str(), 0, 1, 0);
    ASSERT_NE(stream, 0u);
    char buffer[16] = {};
    // The ten bytes left are read; two of them make no whole element.
    EXPECT_EQ(ArchiveStreamRead(buffer, 4, 3, stream), 2);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(ArchiveStreamTell(stream), 10);
    EXPECT_EQ(ArchiveStreamSeek(stream, 0, kSeekStart), 0);
    // An element size of 0 reads nothing and leaves the position at 0.
    EXPECT_EQ(ArchiveStreamRead(buffer, 0, 3, stream), 0);
    EXPECT_EQ(ArchiveStreamTell(stream), 0);
    // Seeking -3 from the end puts the position at 7, so the next read returns the last 3 bytes.
    EXPECT_EQ(ArchiveStreamSeek(stream, -3, kSeekEnd), 0);
    EXPECT_EQ(ArchiveStreamRead(buffer, 1, 16, stream), 3);
    // Eof answers 0 after a read that ended exactly at the end, and -1 once a read finds nothing
    // left.
    EXPECT_EQ(ArchiveStreamEof(stream), 0);
    EXPECT_EQ(ArchiveStreamRead(buffer, 1, 16, stream), 0);
    EXPECT_EQ(ArchiveStreamEof(stream), -1);
    EXPECT_EQ(ArchiveStreamIdleCheck(stream), 1);
    EXPECT_EQ(ArchiveStreamClose(stream), 0);
    // The slot is empty after the first close, so a second close answers -1.
    EXPECT_EQ(ArchiveStreamClose(stream), -1);
}

TEST_F(ArchiveStreamFunctionsTest, TheOpenBeyondTheStreamLimitIsLoggedAndRefused) {
    ArchiveWriter writer;
    writer.AddFile("f.txt", std::string("x"), {false, false});
    std::vector<uint8_t> image = writer.Build();
    ASSERT_EQ(OpenArchiveFromMemory(image.data(), image.size(), Path("many.rza").c_str()), 0);
    const std::u16string path = Utf8ToUtf16(Path("many/f.txt"));
    std::vector<StreamHandle> streams;
    // Every open stream slot is filled with the same archive member.
    for (int i = 0; i < kOpenFileSlots; ++i) {
        streams.push_back(ArchiveStreamOpen(path.c_str(), 0, 1, 0));
        ASSERT_NE(streams.back(), 0u) << i;
    }
    EXPECT_EQ(GetOpenStreamCount(), kOpenFileSlots);
    {
        LogCapture log;
        // One open past the limit is refused with a zero handle, and the limit message is written
        // to the log.
        EXPECT_EQ(ArchiveStreamOpen(path.c_str(), 0, 1, 0), 0u);
        CloseLog();
        EXPECT_NE(log.Text().find("同時に開けるファイルの数が限界を超えました"), std::string::npos);
    }
    for (StreamHandle stream : streams) {
        ArchiveStreamClose(stream);
    }
    // Closing every stream returns the count to zero before the memory archive is released.
    EXPECT_EQ(GetOpenStreamCount(), 0);
    ReleaseMemoryArchive(image.data());
}

} // namespace
