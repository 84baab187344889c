/*
 * Tests the log writer through LogCapture. ReadEntries checks the byte-order mark and returns the
 * text with each time prefix reduced to T:. An entry's first line gets a millisecond time, a colon
 * and one tab per indent level, and a bare LF becomes CRLF. The cases cover entries continued
 * across calls, the indent floor, the results of the code variants, formatting limits, conversion
 * from other encodings, reopening after CloseLog, logging turned off, and whole lines under four
 * writing threads.
 */
#include "rezov/base/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace {

namespace fs = std::filesystem;

// The UTF-8 byte-order mark that must open every log file.
const std::string kBom = "\xEF\xBB\xBF";

// Each test starts with a fresh Log.txt at line start with indent 0.
class LogTest : public testing::Test {
protected:
    std::string LogPath() const { return capture_.Path(); }
    std::string ReadLog() const { return capture_.Raw(); }
    // The entries with every time prefix replaced by "T:", line ends as written.
    std::string ReadEntries() const {
        EXPECT_EQ(ReadLog().substr(0, 3), kBom);
        return capture_.Text("T:", true);
    }

    LogCapture capture_;
};

TEST_F(LogTest, FileStartsWithBomAndLinesGetTimePrefixIndentAndCrLf) {
    IncreaseLogIndent();
    WriteLogUtf16(u"a\nb\n");
    DecreaseLogIndent();
    std::string text = ReadLog();
    // The bytes EF BB BF, the decimal milliseconds since opening and a colon, a tab per level.
    size_t colon = text.find(':');
    ASSERT_NE(colon, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 3), kBom);
    std::string time = text.substr(3, colon - 3);
    EXPECT_FALSE(time.empty());
    EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << time;
    // After the colon comes one tab for the single indent level. b gets no prefix because it
    // continues the same entry, and each LF is written as CRLF.
    EXPECT_EQ(text.substr(colon), ":\ta\r\nb\r\n");
}

// Text with no line end leaves the entry open, so the completion joins it with no second prefix;
// both calls return 0.
TEST_F(LogTest, StepTextAndItsCompletionFormOneLine) {
    IncreaseLogIndent();
    IncreaseLogIndent();
    EXPECT_EQ(WriteLogUtf8("キーボードデバイスの初期化... "), 0);
    EXPECT_EQ(WriteLogUtf8("成功\n"), 0);
    WriteLogUtf8("next\n");
    DecreaseLogIndent();
    DecreaseLogIndent();
    EXPECT_EQ(ReadEntries(), "T:\t\tキーボードデバイスの初期化... 成功\r\nT:\t\tnext\r\n");
}

// Within an entry, once a CRLF has been seen, later LFs stay bare. CloseLog before each case
// starts a new file, so each read sees that case alone.
TEST_F(LogTest, LineFeedsConvertUntilOneAlreadyFollowsCarriageReturn) {
    struct Case {
        const char16_t *text;
        const char *written;
    };
    const Case cases[] = {
        {u"a\r\nb\n", "T:a\r\nb\n"},
        {u"a\nb\r\nc\n", "T:a\r\nb\r\nc\n"},
        {u"a\n\nb", "T:a\r\n\r\nb"},
        {u"plain", "T:plain"},
    };
    for (const Case &c : cases) {
        CloseLog();
        WriteLogUtf16(c.text);
        EXPECT_EQ(ReadEntries(), c.written) << c.written;
    }
}

// The CR does not close the entry, so y gets no prefix. Still, the LF opening the second call
// becomes CRLF, giving CR, CR, LF.
TEST_F(LogTest, LineFeedAtStartOfEntryIsAlwaysConverted) {
    WriteLogUtf16(u"x\r");
    WriteLogUtf16(u"\ny\n");
    EXPECT_EQ(ReadEntries(), "T:x\r\r\ny\r\n");
}

// Inner LFs end a line but not the entry; only an entry's first line gets the prefix and tab.
TEST_F(LogTest, PrefixOnlyAtStartOfEntryNotAfterInnerLineEnds) {
    IncreaseLogIndent();
    WriteLogUtf16(u"one\ntwo");
    WriteLogUtf16(u" more\n");
    WriteLogUtf16(u"three\n");
    DecreaseLogIndent();
    EXPECT_EQ(ReadEntries(), "T:\tone\r\ntwo more\r\nT:\tthree\r\n");
}

// Two decreases at level 0 leave it at 0, so one increase gives exactly one tab.
TEST_F(LogTest, IndentNeverDropsBelowZero) {
    DecreaseLogIndent();
    DecreaseLogIndent();
    WriteLogUtf16(u"flat\n");
    IncreaseLogIndent();
    WriteLogUtf16(u"one tab\n");
    DecreaseLogIndent();
    EXPECT_EQ(ReadEntries(), "T:flat\r\nT:\tone tab\r\n");
}

// With test play off and the setting applied, OpenLogFile returns 0 but no file appears. The code
// variants still return -1 and the plain calls 0.
TEST_F(LogTest, OffOutsideTestPlayCreatesNoFileAndKeepsCodeResults) {
    CloseLog();
    fs::remove(LogPath());
    SetLogTestPlay(0);
    SetLogOutputFromSetting();
    EXPECT_EQ(OpenLogFile(), 0);
    EXPECT_EQ(WriteLogWithCode(5, u"text\n"), -1);
    EXPECT_EQ(WriteLogUtf16(u"text\n"), 0);
    EXPECT_EQ(PrintLogUtf16(u"%d", 1), 0);
    EXPECT_EQ(WriteErrorLogFail("text\n"), -1);
    EXPECT_FALSE(fs::exists(LogPath()));
}

// A nonzero code gives -1 and a zero code gives 0, and the text is written either way;
// WriteErrorLogFail gives -1 as well.
TEST_F(LogTest, CodeVariantsReturnMinusOneAndStillWrite) {
    EXPECT_EQ(WriteLogWithCode(5, u"w\n"), -1);
    EXPECT_EQ(WriteLogWithCode(0, u"z\n"), 0);
    EXPECT_EQ(PrintLogWithCode(3, u"p%d", 7), -1);
    EXPECT_EQ(WriteErrorLogFail("f\n"), -1);
    EXPECT_EQ(ReadEntries(), "T:w\r\nT:z\r\nT:p7\r\nT:f\r\n");
}

// The formats carry no line end, yet each result becomes one entry ending in CRLF.
TEST_F(LogTest, PrintVariantsFormatAndAddLineEnd) {
    EXPECT_EQ(PrintLogUtf16(u"%sハンドル( %d )", u"Graph", 42), 0);
    EXPECT_EQ(PrintLogWide(u"%s|%5.2f", u"w", 1.5), 0);
    // "テスト" in code page 932, with a narrow string argument in the same code.
    EXPECT_EQ(PrintLogSjis("\x83\x65\x83\x58\x83\x67 %s %d", "\x83\x65", -3), 0);
    EXPECT_EQ(ReadEntries(), "T:Graphハンドル( 42 )\r\nT:w| 1.50\r\nT:テスト テ -3\r\n");
}

// A 3000-character argument is cut to 1023 characters by PrintLogUtf16 and to 2047 by
// PrintLogWide.
TEST_F(LogTest, FormattedOutputIsCutAtItsBuffer) {
    std::u16string longArgument(3000, u'x');
    PrintLogUtf16(u"%s", longArgument.c_str());
    PrintLogWide(u"%s", longArgument.c_str());
    EXPECT_EQ(ReadEntries(), "T:" + std::string(1023, 'x') + "\r\nT:" + std::string(2047, 'x') + "\r\n");
}

// 3000 two-byte characters, each followed by an LF, make 12000 bytes once the LFs become CRLF. All
// of it is one entry with a single prefix.
TEST_F(LogTest, LongEntriesAreWrittenWhole) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "é\n";
    }
    EXPECT_EQ(WriteLogUtf8(text.c_str()), 0);
    std::string expected = "T:";
    for (int i = 0; i < 3000; ++i) {
        expected += "é\r\n";
    }
    EXPECT_EQ(ReadEntries(), expected);
}

// After SelectUtf8CharCode, the char text of WriteErrorLog is read as UTF-8; the other entry
// points convert from their own encodings.
TEST_F(LogTest, TextCodesOfEntryPointsConvertToUtf8) {
    SelectUtf8CharCode();
    WriteErrorLog("エラー\n");
    WriteLogSjis("\x83\x65\x83\x58\x83\x67\n");
    WriteLogWide(u"ワイド\n");
    EXPECT_EQ(ReadEntries(), "T:エラー\r\nT:テスト\r\nT:ワイド\r\n");
}

// After CloseLog, the next write starts a new file that holds only that entry, with no tab even
// though the indent was raised after the close.
TEST_F(LogTest, WriteAfterCloseStartsNewFile) {
    WriteLogUtf16(u"first run\n");
    CloseLog();
    IncreaseLogIndent();
    WriteLogUtf16(u"second run\n");
    EXPECT_EQ(ReadEntries(), "T:second run\r\n");
}

// Four threads write 200 entries each. Every CRLF-ended line must start with T:thread, hold no
// second prefix, and have entry at offset 10, since T:threadN and a space make 10 characters. 800
// lines in all.
TEST_F(LogTest, EntriesFromManyThreadsNeverShareALine) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                std::string line = "thread" + std::to_string(t) + " entry" + std::to_string(i) + "\n";
                WriteLogUtf8(line.c_str());
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // Every line is one whole entry.
    std::string entries = ReadEntries();
    int count = 0;
    for (size_t at = 0; at < entries.size();) {
        size_t end = entries.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        std::string line = entries.substr(at, end - at);
        EXPECT_EQ(line.rfind("T:thread", 0), 0u) << line;
        EXPECT_EQ(line.find("T:", 2), std::string::npos) << line;
        EXPECT_EQ(line.find("entry"), 10u) << line;
        ++count;
        at = end + 2;
    }
    EXPECT_EQ(count, 800);
}

} // namespace
