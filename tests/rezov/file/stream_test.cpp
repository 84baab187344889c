/*
 * Tests the stream layer: memory streams, plain file streams (direct, with a caching thread, or
 * with asynchronous reads), the plain file-find functions and the global stream function table.
 * One table of seeks and reads drives every stream kind through its StreamAccessFunctions. After
 * each step the test waits on idleCheck, then compares the result, the delivered bytes, the
 * position and the end flag. Thread counts taken from /proc/self/task show whether threaded
 * streams start their worker and end it again. The function-table test changes entries and
 * restores them, since file access dispatches through that table.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rezov/file/memory_stream.h"
#include "rezov/file/plain_stream.h"
#include "rezov/file/stream_table.h"
#include "support/temp_folder.h"

namespace {

const std::string kData = "0123456789AB";

// Counts one entry per thread of this process, as listed by Linux under /proc/self/task.
int CountTasks() {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The process's thread count once threads that other tests left ending have gone.
int TaskCount() {
    int count = CountTasks();
    // Waits until two counts taken 5 ms apart agree, giving up after 200 tries (about one second).
    for (int i = 0; i < 200; ++i) {
        usleep(5000);
        int again = CountTasks();
        if (again == count) {
            break;
        }
        count = again;
    }
    return count;
}

// The thread count once it has come to expected: a joined thread can stay
// listed for a moment while the kernel finishes it, longer under load. The
// last count when that has not happened within about five seconds.
int TaskCountReaching(int expected) {
    int count = CountTasks();
    // 1000 tries of 5 ms each make the roughly five seconds mentioned above.
    for (int i = 0; i < 1000 && count != expected; ++i) {
        usleep(5000);
        count = CountTasks();
    }
    return count;
}

// A stream behind StreamAccessFunctions, whatever reads it.
struct AccessStream {
    const StreamAccessFunctions *access;
    // data holds whatever handle the access functions take: a memory stream pointer cast to an
    // integer, or a file StreamHandle.
    uintptr_t data;
};

enum StreamKind { kMemory, kFileDirect, kFileCached, kFileAsync };

const char *KindName(StreamKind kind) {
    switch (kind) {
    case kMemory:
        return "memory";
    case kFileDirect:
        return "file";
    case kFileCached:
        return "file with thread and cache";
    default:
        return "file with asynchronous reads";
    }
}

AccessStream OpenStream(StreamKind kind, const std::string &path) {
    if (kind == kMemory) {
        // The memory stream is made over kData's 12 bytes, so it holds the same content as the
        // file.
        return {GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(CreateMemoryStream(kData.data(), kData.size()))};
    }
    // Each byte of the path becomes one UTF-16 unit.
    std::u16string wide(path.begin(), path.end());
    // Through the table, whose set the file access functions dispatch to.
    StreamHandle stream =
        StreamFunctions.open(wide.c_str(), kind == kFileCached ? 1 : 0, 1, kind == kFileAsync ? 1 : 0);
    // The file is opened through the table, but its later calls go through GetFileStreamFunctions.
    return {GetFileStreamFunctions(), stream};
}

enum Op { kSeek, kRead };
struct Step {
    Op op;
    int64_t a;       // seek offset, or element size
    int64_t b;       // seek origin, or element count
    int64_t result;  // seek result, or elements read
    int64_t tell;    // position after the step
    bool eof;        // end-of-file after the step
    const char *got; // bytes a read delivers
};

// One sequence of seeks and reads that memory and file streams answer alike.
const Step kSteps[] = {
    {kSeek, 0, 2, 0, 12, false, nullptr},   {kRead, 1, 4, 0, 12, true, nullptr},    // at the end
    {kSeek, -4, 1, 0, 8, false, nullptr},                                           // a seek clears the end
    {kRead, 2, 3, 2, 12, false, "89AB"},                                            // cut to the whole elements left
    {kRead, 2, 1, 0, 12, true, nullptr},    {kSeek, -100, 0, 0, 0, false, nullptr}, // clamped to the start
    {kSeek, 100, 2, 0, 12, false, nullptr},                                         // clamped to the end
    {kSeek, 3, 0, 0, 3, false, nullptr},    {kRead, 3, 2, 2, 9, false, "345678"},
    {kSeek, 1, 1, 0, 10, false, nullptr},   {kRead, 1, 2, 2, 12, false, "AB"},
    {kRead, 0, 5, 0, 12, false, nullptr}, // element size 0 reads nothing
};

TEST(StreamAccess, MemoryAndFileStreamsAnswerTheSameSeeksAndReads) {
    TempFolder folder;
    const std::string path = folder.Write("data.bin", kData);
    InstallStreamFunctions();
    // All four kinds must give identical answers to the same steps.
    for (StreamKind kind : {kMemory, kFileDirect, kFileCached, kFileAsync}) {
        SCOPED_TRACE(KindName(kind));
        AccessStream stream = OpenStream(kind, path);
        ASSERT_NE(stream.data, 0u);
        int index = 0;
        for (const Step &step : kSteps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            char buffer[16] = {};
            if (step.op == kSeek) {
                EXPECT_EQ(stream.access->seek(stream.data, step.a, static_cast<int>(step.b)), step.result);
            } else {
                // For example, the read of three 2-byte elements after seeking to 8 finds four
                // bytes left. It delivers two whole elements, "89AB", returns 2 and leaves the
                // position at 12.
                EXPECT_EQ(
                    stream.access->read(buffer, static_cast<size_t>(step.a), static_cast<size_t>(step.b), stream.data),
                    step.result);
            }
            // For asynchronous reads, the buffer, position and end flag are valid only once the
            // stream reports idle (nonzero).
            while (stream.access->idleCheck(stream.data) == 0) {
                usleep(100);
            }
            // The 16-byte zero-filled buffer keeps at most six delivered bytes terminated, so it
            // can be compared as a string.
            if (step.got != nullptr) {
                EXPECT_EQ(std::string(buffer), step.got);
            }
            EXPECT_EQ(stream.access->tell(stream.data), step.tell);
            EXPECT_EQ(stream.access->eof(stream.data) != 0, step.eof);
        }
        EXPECT_EQ(stream.access->close(stream.data), 0);
    }
}

TEST(MemoryStream, PartElementIsCopiedAndCountedAsOne) {
    const char data[9] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    MemoryStream *stream = CreateMemoryStream(data, sizeof data);
    ASSERT_NE(stream, nullptr);
    MemStreamSeek(stream, 4, 0);
    char out[12] = {};
    // Starting at 4, nine bytes leave five, which is one whole 4-byte element.
    EXPECT_EQ(MemStreamRead(out, 4, 3, stream), 1); // 5 bytes left: one element
    EXPECT_EQ(std::string(out, 4), "efgh");
    // The single byte left is shorter than an element, yet it is copied and the read returns 1.
    EXPECT_EQ(MemStreamRead(out, 4, 3, stream), 1); // 1 byte left: copied, counted as one
    EXPECT_EQ(out[0], 'i');
    EXPECT_EQ(MemStreamTell(stream), 9);
    // Sitting at the end does not set the end flag; only the next read, which finds nothing, sets
    // it.
    EXPECT_EQ(MemStreamEof(stream), 0);
    EXPECT_EQ(MemStreamRead(out, 4, 3, stream), 0);
    EXPECT_EQ(MemStreamEof(stream), 1);
    // An unknown origin means the start.
    EXPECT_EQ(MemStreamSeek(stream, 5, 7), 0);
    EXPECT_EQ(MemStreamTell(stream), 0);
    DeleteMemoryStream(stream);
}

TEST(PlainFile, ReadsWholeElementsAndReportsTheEndAsMinusOne) {
    TempFolder folder;
    std::u16string path = [&] {
        std::string p = folder.Write("ten.bin", "0123456789");
        return std::u16string(p.begin(), p.end());
    }();
    StreamHandle stream = PlainFileOpen(path.c_str(), 0, 1, 0);
    ASSERT_NE(stream, 0u);
    char out[12] = {};
    // Ten bytes in 4-byte elements give 2 elements, 8 bytes, and the last two bytes stay unread.
    EXPECT_EQ(PlainFileRead(out, 4, 3, stream), 2);
    EXPECT_EQ(PlainFileTell(stream), 8);
    EXPECT_EQ(PlainFileRead(out, 4, 3, stream), 0); // less than one element left
    // The plain file reports the end as -1, where the memory stream uses 1.
    EXPECT_EQ(PlainFileEof(stream), -1);
    // Unlike the memory stream, an unknown origin fails here, and the end flag stays set.
    EXPECT_EQ(PlainFileSeek(stream, 0, 7), -1); // unknown origin
    EXPECT_EQ(PlainFileEof(stream), -1);
    EXPECT_EQ(PlainFileSeek(stream, 0, 1), 0);
    // A successful seek clears the end flag.
    EXPECT_EQ(PlainFileEof(stream), 0);
    EXPECT_EQ(PlainFileIsInArchive(stream), 0);
    EXPECT_EQ(PlainFileClose(stream), 0);
}

TEST(PlainFile, OpensNeitherMissingFilesNorFoldersAndLeavesNoThreadBehind) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "Folder");
    // The baseline is taken once threads left by earlier tests have ended.
    const int before = TaskCount();
    for (const char *name : {"/missing.bin", "/Folder"}) {
        std::string native = folder.Path().string() + name;
        std::u16string path(native.begin(), native.end());
        for (int cache = 0; cache <= 1; ++cache) {
            for (int async = 0; async <= 1; ++async) {
                // All four combinations of cache and asynchronous flags must fail with 0, for a
                // missing file and for a folder alike.
                EXPECT_EQ(PlainFileOpen(path.c_str(), cache, 1, async), 0u) << name << cache << async;
            }
        }
    }
    // Failed opens leave the thread count where it was.
    EXPECT_EQ(TaskCountReaching(before), before);
}

TEST(PlainFile, ThreadedStreamEndsItsThreadOnClose) {
    TempFolder folder;
    std::string native = folder.Write("a.bin", kData);
    std::u16string path(native.begin(), native.end());
    const int before = TaskCount();
    StreamHandle stream = PlainFileOpen(path.c_str(), 0, 1, 1);
    ASSERT_NE(stream, 0u);
    // An asynchronous stream runs exactly one extra thread while open.
    EXPECT_EQ(TaskCountReaching(before + 1), before + 1);
    char out[16] = {};
    // The bytes arrive later, so the buffer is compared only after the idle wait.
    EXPECT_EQ(PlainFileRead(out, 1, 12, stream), 12); // returns at once with the full count
    while (PlainFileIdleCheck(stream) == 0) {
        usleep(100);
    }
    EXPECT_EQ(std::string(out), kData);
    EXPECT_EQ(PlainFileClose(stream), 0);
    EXPECT_EQ(TaskCountReaching(before), before);
}

TEST(PlainFile, ThreadedReadReportsTheBytesReallyRead) {
    TempFolder folder;
    std::string native = folder.Write("shrinks.bin", kData);
    std::u16string path(native.begin(), native.end());
    // Loop value 1 opens with the cache flag set, traced as "threaded".
    for (int cache = 0; cache <= 1; ++cache) {
        SCOPED_TRACE(cache ? "threaded" : "direct");
        // The file is written again each round, because the previous round truncated it.
        folder.Write("shrinks.bin", kData);
        StreamHandle stream = PlainFileOpen(path.c_str(), cache, 1, 0);
        ASSERT_NE(stream, 0u);
        // The file shrinks after its size was taken.
        ASSERT_EQ(truncate(native.c_str(), 4), 0);
        char out[16] = {};
        // The size was taken at open, but the read reports the 4 bytes really read, and the
        // position moves by 4 as well.
        EXPECT_EQ(PlainFileRead(out, 1, 12, stream), 4);
        EXPECT_EQ(PlainFileTell(stream), 4);
        EXPECT_EQ(std::string(out), "0123");
        PlainFileClose(stream);
    }
}

TEST(PlainFile, CachedThreadServesSequentialReadsFromItsReadAhead) {
    TempFolder folder;
    std::string content(300000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        // Every byte depends on its position, so a chunk served from the wrong place shows. For
        // instance, i = 251 gives 1757 + 1 = 1758, which is stored as 222.
        content[i] = static_cast<char>(i * 7 + i / 251);
    }
    std::string native = folder.Write("big.bin", content);
    std::u16string path(native.begin(), native.end());
    StreamHandle stream = PlainFileOpen(path.c_str(), 1, 1, 0);
    ASSERT_NE(stream, 0u);
    std::string got(content.size(), '\0');
    size_t done = 0;
    // Reads alternate between 1000 and 70001 bytes, so chunks cross the read-ahead in both small
    // and large steps.
    size_t chunk = 1000;
    bool idled = false;
    while (done < content.size()) {
        if (done >= 50000 && !idled) {
            usleep(250000); // idle long enough for a read-ahead step
            idled = true;
        }
        int64_t n = PlainFileRead(got.data() + done, 1, chunk, stream);
        // Each read must make progress; otherwise the loop would never end.
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
        chunk = chunk == 1000 ? 70001 : 1000;
    }
    EXPECT_EQ(got, content);
    // A seek back empties the cache; the bytes still come from the right place.
    ASSERT_EQ(PlainFileSeek(stream, 10, 0), 0);
    char out[4];
    // After the seek back to 10, the next four bytes must come from offset 10, not from the
    // emptied cache.
    EXPECT_EQ(PlainFileRead(out, 1, 4, stream), 4);
    EXPECT_EQ(std::string(out, 4), content.substr(10, 4));
    PlainFileClose(stream);
}

TEST(PlainFind, ListsMatchesSortedIgnoringCaseWithTheirAttributes) {
    TempFolder folder;
    folder.Write("Pictures/b.png", "12345");
    folder.Write("Pictures/A.PNG", "1");
    folder.Write("Pictures/c.txt", "1");
    folder.Write("Pictures/Sub.png/x", "1");
    // Backslashes and a folder name in another case must still find Pictures.
    std::string pattern8 = folder.Path().string() + "\\PICTURES\\*.png";
    std::u16string pattern(pattern8.begin(), pattern8.end());
    FindFileData data;
    FindHandle find = PlainFindFirst(pattern.c_str(), &data);
    ASSERT_NE(find, -1);
    // The first match is A.PNG, whose size is 1, because matches are ordered ignoring case.
    std::vector<std::u16string> names{data.name};
    EXPECT_EQ(data.size, 1);
    EXPECT_EQ(data.directory, 0);
    // The year only checks that the write time was filled in from the file.
    EXPECT_GT(data.lastWriteTime.year, 2000);
    while (PlainFindNext(find, &data) == 0) {
        names.emplace_back(data.name);
        if (names.back() == u"Sub.png") {
            EXPECT_EQ(data.directory, 1);
        }
        if (names.back() == u"b.png") {
            EXPECT_EQ(data.size, 5);
        }
    }
    // c.txt is left out, while the folder named Sub.png is listed and marked as a directory.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A.PNG", u"b.png", u"Sub.png"}));
    EXPECT_EQ(PlainFindClose(find), 0);
}

TEST(PlainFind, MatchesExactNamesAndWildcards) {
    struct Case {
        const char16_t *pattern;
        const char16_t *name;
        bool match;
    } cases[] = {
        {u"*", u"anything", true},
        {u"*.*", u"noext", true},
        {u"*.ttf", u"my.font.ttf", true},
        {u"*AB", u"AAB", true},
        {u"icon???.png", u"ICON001.png", true},
        {u"icon???.png", u"icon01.png", false},
        {u"a?c", u"a\U0001F600c", true},
        {u"*.png", u"a.pngx", false},
        {u"Face.PNG", u"face.png", true},
        {u"", u"a", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MatchFileWildcard(c.pattern, c.name), c.match);
    }
    TempFolder folder;
    folder.Write("Data/Map001.dat", "1");
    std::string exact8 = folder.Path().string() + "/data/MAP001.DAT";
    std::u16string exact(exact8.begin(), exact8.end());
    FindFileData data;
    FindHandle find = PlainFindFirst(exact.c_str(), &data);
    ASSERT_NE(find, -1);
    // A pattern without wildcards still resolves case, and it returns the on-disk name.
    EXPECT_EQ(std::u16string(data.name), u"Map001.dat");
    // With a single match, the next call fails with -1.
    EXPECT_EQ(PlainFindNext(find, &data), -1);
    PlainFindClose(find);
    std::string none8 = folder.Path().string() + "/data/*.png";
    std::u16string none(none8.begin(), none8.end());
    // A pattern with no matches gives -1, even with a null data pointer.
    EXPECT_EQ(PlainFindFirst(none.c_str(), nullptr), -1);
}

// Record which of the two current-directory entries the dispatch called.
int sizedCalls = 0;
int unsizedCalls = 0;
int SizedDirectory(char16_t *buffer, size_t) {
    ++sizedCalls;
    buffer[0] = 0;
    return 0;
}
int UnsizedDirectory(char16_t *buffer) {
    ++unsizedCalls;
    buffer[0] = 0;
    return 0;
}

TEST(StreamTable, InstallsTheSelectedSetAndComparesAgainstIt) {
    sizedCalls = 0;
    unsizedCalls = 0;
    InstallStreamFunctions();
    EXPECT_EQ(IsDefaultStreamFunctionSet(), 1);
    // A copy of the table lets the test put it back before reinstalling.
    StreamFunctionTable saved = *GetStreamFunctionTable();

    // Entries 6 and 7 are not compared.
    GetStreamFunctionTable()->idleCheck = nullptr;
    GetStreamFunctionTable()->isInArchive = nullptr;
    EXPECT_EQ(IsDefaultStreamFunctionSet(), 1);

    // The current-directory query takes the sized entry whenever there is one.
    GetStreamFunctionTable()->getCurrentDirectorySized = SizedDirectory;
    GetStreamFunctionTable()->getCurrentDirectory = UnsizedDirectory;
    // Changing the directory entries makes the table differ from the installed set.
    EXPECT_EQ(IsDefaultStreamFunctionSet(), 0);
    char16_t buffer[8];
    // Passes 16 bytes, the size of eight units.
    StreamGetCurrentDirectory(buffer, sizeof buffer);
    EXPECT_EQ(sizedCalls, 1);
    EXPECT_EQ(unsizedCalls, 0);
    // Without a sized entry, the dispatch falls back to the unsized one.
    GetStreamFunctionTable()->getCurrentDirectorySized = nullptr;
    StreamGetCurrentDirectory(buffer, sizeof buffer);
    EXPECT_EQ(unsizedCalls, 1);

    *GetStreamFunctionTable() = saved;
    UsePlainFilesOnly = 1;
    EXPECT_EQ(InstallStreamFunctions(), 0);
    // With UsePlainFilesOnly set, install selects the plain set, and the check compares against
    // that selected set, so it still answers 1.
    EXPECT_EQ(GetStreamFunctionTable()->open, PlainStreamFunctions.open);
    EXPECT_EQ(IsDefaultStreamFunctionSet(), 1);
    // The flag is cleared and the default set installed again, so later code dispatches as before.
    UsePlainFilesOnly = 0;
    InstallStreamFunctions();
}

} // namespace
