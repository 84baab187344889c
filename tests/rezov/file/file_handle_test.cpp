/*
 * Tests the file-handle layer over loose files in a temporary folder. The fixture sets Shift-JIS
 * as the current char code and initializes file access around each test. Paths are given with
 * backslashes, in any letter case and in the current char code, and must still find the files on
 * disk. Opening yields a typed handle value, reads return byte counts, and closing or
 * TermFileAccess invalidates the value. With the asynchronous-load flag on, opens and reads are
 * queued to loader threads. The main thread then serves requests until IsHandleAsyncLoading stops
 * returning 1, and deletes happen only when ProcessDeferredHandleDeletes runs.
 */
#include "rezov/file/file_handle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "rezov/base/async_load.h"
#include "rezov/base/char_code.h"
#include "rezov/base/thread.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

class FileApiTest : public testing::Test {
protected:
    void SetUp() override {
        SetDefaultCharCodes();
        // The format is saved after the defaults are set, so TearDown restores that
        // default-initialized format.
        previousCode_ = CurrentCharCodeFormat;
        SetCharCodeFormat(kCharCodeShiftJis);
        InstallStreamFunctions();
        InitFileAccess();
        root_ = folder_.Path().string();
    }
    void TearDown() override {
        // File access is ended before the char code is restored. Tests that terminate access
        // themselves initialize it again, so there is still something to end here.
        TermFileAccess();
        SetCharCodeFormat(previousCode_);
    }

    TempFolder folder_;
    std::string root_;
    CharCodeFormat previousCode_ = 0;
};

TEST_F(FileApiTest, ReadsLooseFilesByMixedCaseBackslashedPaths) {
    folder_.Write("Data/BasicData/Game.dat", "game data!");
    // "表" in Shift-JIS ends in the byte of a backslash.
    folder_.Write("Data/\xE8\xA1\xA8/Note.txt", "note");
    // Every component differs in case from the names on disk, and backslashes stand for
    // separators. The 10 is the length of "game data!".
    const std::string path = root_ + "\\data\\BASICDATA\\game.DAT";
    EXPECT_EQ(GetFileSizeByName(path.c_str()), 10);

    DxHandleValue file = OpenFileForRead(path.c_str());
    ASSERT_GT(file, 0);
    EXPECT_EQ(HandleTypeOf(file), kHandleTypeFile);
    char buffer[32] = {};
    // Counts are in bytes: 4, then the 6 that remain although 100 were asked. At the end of the
    // data a read returns 0, which differs from the -1 of a closed handle.
    EXPECT_EQ(ReadFileData(buffer, 4, file), 4);
    EXPECT_EQ(ReadFileData(buffer + 4, 100, file), 6);
    EXPECT_EQ(std::string(buffer), "game data!");
    EXPECT_EQ(ReadFileData(buffer, 4, file), 0);
    EXPECT_EQ(CloseFileHandle(file), 0);
    EXPECT_EQ(ReadFileData(buffer, 4, file), -1); // closed
    EXPECT_EQ(CloseFileHandle(file), -1);

    // The folder was written with a UTF-8 name but is named here in the current Shift-JIS code.
    // Its trail byte must not be taken as a path separator.
    const std::string note = root_ + "\\DATA\\\x95\x5C\\note.TXT";
    DxHandleValue noteFile = OpenFileForRead(note.c_str());
    ASSERT_GT(noteFile, 0);
    EXPECT_EQ(ReadFileData(buffer, sizeof buffer, noteFile), 4);
    EXPECT_EQ(std::string(buffer, 4), "note");
    CloseFileHandle(noteFile);
}

TEST_F(FileApiTest, MissingFilesAndForeignHandlesFail) {
    const std::string missing = root_ + "/nothing.bin";
    // A failed open gives 0, unlike the size and find calls, which give -1.
    EXPECT_EQ(OpenFileForRead(missing.c_str()), 0);
    EXPECT_EQ(GetFileSizeByName(missing.c_str()), -1);
    EXPECT_EQ(FindFirstFileByName(missing.c_str(), nullptr), -1);
    char buffer[4];
    EXPECT_EQ(ReadFileData(buffer, 4, -1), -1);
    EXPECT_EQ(ReadFileData(buffer, 4, 0x44040000), -1); // not a "File" handle

    // A handle of another type is never closed here.
    constexpr int kType = 21;
    // A temporary handle type with a plain HandleHeader gives a live handle that is not a file.
    // TermHandleType at the end removes the type again.
    ASSERT_EQ(InitHandleType(kType, sizeof(HandleHeader), 4, nullptr, nullptr, nullptr, u"Other"), 0);
    DxHandleValue other = AddHandle(kType, 0, -1);
    EXPECT_EQ(CloseFileHandle(other), -1);
    // The handle data is still there, so the refused close left the foreign handle untouched.
    EXPECT_NE(GetHandleData(other), nullptr);
    TermHandleType(kType);
}

TEST_F(FileApiTest, TermDeletesOpenHandles) {
    const std::string path = folder_.Write("a.txt", "abc");
    DxHandleValue file = OpenFileForRead(path.c_str());
    ASSERT_GT(file, 0);
    // Termination deletes the still-open handle. A second termination without an initialization in
    // between returns -1.
    EXPECT_EQ(TermFileAccess(), 0);
    EXPECT_EQ(TermFileAccess(), -1);
    EXPECT_EQ(InitFileAccess(), 0);
    char buffer[4];
    // The old value stays invalid even after access is initialized again.
    EXPECT_EQ(ReadFileData(buffer, 3, file), -1);
}

TEST_F(FileApiTest, LogsItsStartAndDumpsOpenHandles) {
    const std::string path = folder_.Write("dump.bin", std::string(1000, 'd'));
    LogCapture log;
    // The fixture's access is ended first, so that the capture sees the initialization message.
    TermFileAccess();
    ASSERT_EQ(InitFileAccess(), 0);
    // A repeated initialization fails with -1 and writes nothing: the expected log holds only one
    // initialization line.
    EXPECT_EQ(InitFileAccess(), -1);
    DxHandleValue file = OpenFileForRead(path.c_str());
    ASSERT_GT(file, 0);
    char buffer[10];
    ReadFileData(buffer, 10, file);
    HandleTypeTable *table = GetHandleTypeTable(kHandleTypeFile);
    ASSERT_NE(table->dumpRoutine, nullptr);
    table->dumpRoutine(GetHandleData(file));
    char expected[128];
    // The dump line shows the handle value as eight hex digits, a type word padded to a fixed
    // width, the file size and the current position (10 after the read above).
    std::snprintf(expected, sizeof expected, "Handle:0x%08x Type:Normal    FileSize:1000 CurrentPos:10", file);
    EXPECT_EQ(log.Text(), std::string("ファイルアクセス処理の初期化...成功\n") + expected + "\n");
    EXPECT_EQ(ReadFileData(buffer, 1, file), 1); // the dump left the position alone
    EXPECT_EQ(buffer[0], 'd');
    CloseFileHandle(file);
}

TEST_F(FileApiTest, FindGivesNamesInTheCurrentCode) {
    folder_.Write("Pictures/\xE8\xA1\xA8.png", "12"); // 表.png
    folder_.Write("Pictures/other.txt", "1");
    // The folder name's case and the extension's case both differ from disk, so the match ignores
    // case, and other.txt is left out.
    const std::string pattern = root_ + "\\pictures\\*.PNG";
    FindFileDataNarrow data;
    FindHandle find = FindFirstFileByName(pattern.c_str(), &data);
    ASSERT_NE(find, -1);
    // The found name comes back converted into the current char code, not in the UTF-8 spelling on
    // disk.
    EXPECT_EQ(std::string(data.name), "\x95\x5C.png");
    EXPECT_EQ(data.size, 2);
    EXPECT_EQ(data.directory, 0);
    EXPECT_EQ(FindCloseFile(find), 0);
}

TEST_F(FileApiTest, LoadsSynchronouslyWithTheFlagOff) {
    const std::string path = folder_.Write("a.txt", "abc");
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    // The loader threads are running, but with the flag off the open and the read run at once and
    // queue no request.
    SetAsyncLoadFlag(0);
    DxHandleValue file = OpenFileForRead(path.c_str());
    ASSERT_GT(file, 0);
    EXPECT_EQ(GetAsyncLoadRequestCount(), 0);
    EXPECT_EQ(IsHandleAsyncLoading(file), 0);
    char buffer[4] = {};
    EXPECT_EQ(ReadFileData(buffer, 3, file), 3);
    EXPECT_EQ(GetAsyncLoadRequestCount(), 0);
    CloseFileHandle(file);
    StopAsyncLoadThreads();
    TermAsyncLoad();
}

TEST_F(FileApiTest, OpensAndReadsOnLoaderThreadsWithTheFlagOn) {
    const std::string content = "asynchronous content";
    const std::string path = folder_.Write("Async/Data.bin", content);
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    SetAsyncLoadFlag(1);

    // The open is made absolute now, as the worker runs later; the mixed case resolves there.
    const std::string mixed = root_ + "/ASYNC/data.BIN";
    // The open returns a positive handle before the worker has even looked for the file.
    DxHandleValue file = OpenFileForRead(mixed.c_str());
    ASSERT_GT(file, 0);
    char buffer[32] = {};
    // The read waits for the pending open, then queues a read of its own.
    EXPECT_EQ(ReadFileData(buffer, content.size(), file), 0);
    // The main thread must keep serving main-thread requests while it waits. The buffer is checked
    // only once loading has ended.
    while (IsHandleAsyncLoading(file) == 1) {
        ProcessAsyncLoadMainRequests();
        SleepMs(1);
    }
    EXPECT_EQ(std::string(buffer), content);
    // After a queued read, asyncLoadResult holds the number of bytes read.
    EXPECT_EQ(GetHandleData(file)->asyncLoadResult, static_cast<int>(content.size()));

    // A failed open removes the handle once the main thread serves deferred deletes.
    const std::string missing = root_ + "/missing.bin";
    DxHandleValue gone = OpenFileForRead(missing.c_str());
    // A missing file still gets a handle, because the failure is only found on the worker.
    ASSERT_GT(gone, 0);
    while (IsHandleAsyncLoading(gone) == 1) {
        ProcessAsyncLoadMainRequests();
        SleepMs(1);
    }
    // Once the failed open has finished, the handle refuses reads, yet it exists until the
    // deferred deletes are served.
    EXPECT_EQ(ReadFileData(buffer, 1, gone), -1);
    ProcessDeferredHandleDeletes(1);
    EXPECT_EQ(GetHandleData(gone), nullptr);

    // Closing is deferred while the flag is on.
    EXPECT_EQ(CloseFileHandle(file), 0);
    // Close returned 0 at once, but the handle disappears only here.
    ProcessDeferredHandleDeletes(1);
    EXPECT_EQ(GetHandleData(file), nullptr);

    // The flag is cleared before the threads stop, so later code opens synchronously.
    SetAsyncLoadFlag(0);
    StopAsyncLoadThreads();
    TermAsyncLoad();
}

} // namespace
