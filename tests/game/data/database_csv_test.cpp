// CSV text of one database type: the exact bytes written, the state machine
// that reads them back, and round trips of awkward texts.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "game/data/database.h"
#include "game/data/text_encoding.h"
#include "loader_fixture.h"
#include "support/temp_folder.h"

namespace {

// A changeable database whose type 0 has a number item and a string item.
class Csv : public LoaderTest {
protected:
    Csv() {
        database.kind = kChangeableDatabase;
        database.SetTypeCount(1);
        database.types[0].itemKinds = {kNumberItemKind, kStringItemKind};
        DatabaseTypeDef &definition = database.definitions[0];
        definition.itemNames = {"name1", "name2"};
        definition.itemDefaults = {0, 0};
        database.SetDataCount(0, 0);
        database.SetDataCount(0, 1);
    }

    // Stores `text` as data after a header line and returns the rows.
    int32_t Parse(const std::string &text, int32_t first = 0, int32_t maxRows = 10, bool store = true) {
        return database.ParseCsvText("\"h\",\r\n" + text, 0, first, maxRows, store);
    }

    Database database;
};

TEST_F(Csv, ANumberAndATextExportAsTheWorkedBytesAndReadBack) {
    database.SetNumber(0, 0, 0, 5);
    database.SetText(0, 0, 1, "x");
    const std::string expected = "\xEF\xBB\xBF\"name1\",\"name2\",\r\n5,\"x\",\r\n";
    EXPECT_EQ(database.BuildCsvText(0, 0, 1), expected);
    // A datum beyond the type reads as a fresh one.
    EXPECT_EQ(database.BuildCsvText(0, 1, 1), "\xEF\xBB\xBF\"name1\",\"name2\",\r\n0,\"\",\r\n");

    const std::string path = (folder / "out.csv").string();
    ASSERT_TRUE(database.ExportCsv(path, 0, 0, 1));
    EXPECT_EQ(ReadWholeFile(path), expected);

    database.SetNumber(0, 0, 0, 0);
    database.SetText(0, 0, 1, "");
    EXPECT_EQ(database.ImportCsv(path, 0, 0, 5, true), 1);
    EXPECT_EQ(database.GetNumber(0, 0, 0), 5);
    EXPECT_EQ(database.GetText(0, 0, 1), "x");
    EXPECT_EQ(DataFileUtf8, 1);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(Csv, FieldsReadAsTheStateMachineReadsThem) {
    struct Case {
        const char *line;
        int32_t number;
        const char *text;
    };
    const Case cases[] = {
        {"1,\"a\"\"b\",\n", 1, "a\"b"},                       // a doubled quote inside quotes
        {"2,\"x,y\",\n", 2, "x,y"},                           // a comma inside quotes
        {"3,\"l1\nl2\",\n", 3, "l1\r\nl2"},                   // a line feed inside quotes reads as CR LF
        {"4,abc\"def,\n", 4, "abcdef"},                       // a quote inside an unquoted field is dropped
        {"12abc,\"\",\n", 12, ""},                            // a number ends at its first other byte
        {",t,\n", 0, "t"},                                    // an empty number field is 0
        {"  -7,\"q\" junk,\n", -7, "q"},                      // blanks and a sign; bytes after the closing quote drop
        {"99999999999,s,\n", 2147483647, "s"},                // beyond 32 bits clamps
        {"-99999999999,s,\n", -2147483647 - 1, "s"},          //
        {"5,\"\x01\x03\x22\x2C\",\n", 5, "\x01\x03\x22\x2C"}, // an escape block is copied whole
    };
    for (const Case &c : cases) {
        database.SetNumber(0, 0, 0, -1);
        database.SetText(0, 0, 1, "old");
        EXPECT_EQ(Parse(c.line), 1) << c.line;
        EXPECT_EQ(database.GetNumber(0, 0, 0), c.number) << c.line;
        EXPECT_EQ(database.GetText(0, 0, 1), c.text) << c.line;
    }
}

TEST_F(Csv, RowsCountAsLinesAndTheLastFieldIsNeverStored) {
    database.SetDataCount(0, 3);
    // The last line without a line feed: its fields before the last comma are stored, and it counts.
    EXPECT_EQ(Parse("1,a,\n2,b"), 2);
    EXPECT_EQ(database.GetNumber(0, 1, 0), 2);
    EXPECT_EQ(database.GetText(0, 1, 1), ""); // the open field is not stored

    // A header alone: 0 rows with its line feed, 1 without, nothing stored.
    EXPECT_EQ(database.ParseCsvText("\"a\",\"b\",\r\n", 0, 0, 10, true), 0);
    EXPECT_EQ(database.ParseCsvText("\"a\",\"b\",", 0, 0, 10, true), 1);
    EXPECT_EQ(database.GetNumber(0, 0, 0), 1);

    // maxRows 0 reads one row; maxRows stops the parse; the counting pass writes nothing.
    EXPECT_EQ(Parse("7,x,\n8,y,\n", 0, 0), 1);
    EXPECT_EQ(database.GetNumber(0, 0, 0), 7);
    EXPECT_EQ(database.GetNumber(0, 1, 0), 2);
    EXPECT_EQ(Parse("1,x,\n2,y,\n3,z,\n4,w,\n", 0, 10, false), 4);
    EXPECT_EQ(database.GetNumber(0, 0, 0), 7);

    // Rows beyond the data are counted but skipped.
    EXPECT_EQ(Parse("1,x,\n2,y,\n", 2), 2);
    EXPECT_EQ(database.GetNumber(0, 2, 0), 1);
    EXPECT_EQ(database.GetDataCount(0), 3);
}

TEST_F(Csv, AnyTextSurvivesExportAndImport) {
    const std::string texts[] = {"a \"quoted\", comma\nand line", "\"", "\"\"", ",", "", "末尾\""};
    database.SetDataCount(0, static_cast<int32_t>(std::size(texts)));
    for (size_t d = 0; d < std::size(texts); ++d) {
        database.SetNumber(0, static_cast<int32_t>(d), 0, static_cast<int32_t>(d) - 3);
        database.SetText(0, static_cast<int32_t>(d), 1, texts[d]);
    }
    const std::string csv = database.BuildCsvText(0, 0, static_cast<int32_t>(std::size(texts)));
    Database copy = database;
    copy.SetDataCount(0, 0);
    copy.SetDataCount(0, static_cast<int32_t>(std::size(texts)));
    EXPECT_EQ(copy.ParseCsvText(csv, 0, 0, 100, true), static_cast<int32_t>(std::size(texts)));
    for (size_t d = 0; d < std::size(texts); ++d) {
        // A line feed inside a text reads back as CR LF.
        std::string expected = texts[d];
        for (size_t at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 2)) {
            expected.insert(at, "\r");
        }
        EXPECT_EQ(copy.GetText(0, static_cast<int32_t>(d), 1), expected) << d;
        EXPECT_EQ(copy.GetNumber(0, static_cast<int32_t>(d), 0), static_cast<int32_t>(d) - 3);
    }
}

TEST_F(Csv, OddTypesAndInputsStayInBounds) {
    // A type that does not exist: the signature, an empty header line and empty lines.
    EXPECT_EQ(database.BuildCsvText(5, 0, 2), "\xEF\xBB\xBF\r\n\r\n\r\n");
    EXPECT_EQ(database.BuildCsvText(-1, 0, 0), "\xEF\xBB\xBF\r\n");
    EXPECT_EQ(database.ParseCsvText("h\n1,2,\n", 5, 0, 10, true), 1);

    // An item without a name exports an empty one; a type of 120 items is cut to 100.
    database.types[0].itemKinds.assign(120, kNumberItemKind);
    for (int32_t i = 0; i < 120; ++i) {
        database.types[0].itemKinds[static_cast<size_t>(i)] = kNumberItemKind + i;
    }
    database.definitions[0].itemNames = {"only"};
    database.SetDataCount(0, 0);
    database.SetDataCount(0, 1);
    const std::string text = database.BuildCsvText(0, 0, 1);
    const std::string header = text.substr(3, text.find("\r\n") - 3);
    EXPECT_EQ(header.substr(0, 10), "\"only\",\"\",");
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 100);

    // Escape blocks claiming more than is left, line feeds inside quotes, an unclosed quote.
    const std::string hostile[] = {std::string("h\n\x01\x7F"), std::string("h\n\"") + std::string(5000, '\n'),
                                   std::string("h\n\x01\x80\x01\xFF,"), std::string("h\n\x01"),
                                   std::string("h\n") + std::string(3000, '\x01')};
    // Each is one begun row; the sanitizer build checks that no copy leaves its bounds.
    for (const std::string &input : hostile) {
        EXPECT_EQ(database.ParseCsvText(input, 0, 0, 1000000, true), 1);
    }
    EXPECT_EQ(database.GetDataCount(0), 1);
}

TEST_F(Csv, TextsWithoutSignatureFollowTheirEncoding) {
    // Valid UTF-8 without a signature is read as UTF-8; other bytes convert from the game's code page.
    EXPECT_EQ(Parse("1,\"é\",\n"), 1);
    EXPECT_EQ(DataFileUtf8, 1);
    EXPECT_EQ(database.GetText(0, 0, 1), "é");
    EXPECT_EQ(Parse("1,\"\xE9\",\n"), 1);
    EXPECT_EQ(DataFileUtf8, 0);
    EXPECT_TRUE(IsValidUtf8(database.GetText(0, 0, 1).c_str()));
}

// An export that cannot be written whole (here the file size is limited to
// 16 bytes, as a full disk would) reports failure and leaves the earlier file
// byte for byte; no temporary file stays behind.
TEST_F(Csv, AFailedExportKeepsTheEarlierFileAndReportsFailure) {
    database.SetNumber(0, 0, 0, 5);
    database.SetText(0, 0, 1, "x");
    const std::string path = (folder / "out.csv").string();
    ASSERT_TRUE(database.ExportCsv(path, 0, 0, 1));
    const std::string earlier = ReadWholeFile(path);
    ASSERT_GT(earlier.size(), 16u);

    database.SetText(0, 0, 1, std::string(200, 'y'));
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited{};
            getrlimit(RLIMIT_FSIZE, &limited);
            limited.rlim_cur = 16;
            setrlimit(RLIMIT_FSIZE, &limited);
            std::_Exit(database.ExportCsv(path, 0, 0, 1) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadWholeFile(path), earlier);
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder.Path())) {
        files += entry.path().filename().string().starts_with("out.csv") ? 1 : 0;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(Csv, AMissingFileShowsTheReadErrorAndGivesNoRows) {
    const std::string path = (folder / "none.csv").string();
    EXPECT_EQ(database.ImportCsv(path, 0, 0, 5, true), 0);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_NE(recorder.ErrorBoxes()[0].line2.find("none.csv"), std::string::npos);
    EXPECT_FALSE(database.ExportCsv((folder / "no/such/folder.csv").string(), 0, 0, 1));
    EXPECT_EQ(recorder.ErrorBoxes().size(), 1u);
}

} // namespace
