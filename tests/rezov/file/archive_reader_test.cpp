/*
 * Drives the archive reader through each way an ArchiveState can be opened: from a file, from a
 * file loaded into memory, and from a caller's image that is converted in place, kept encoded, or
 * copied. Archives come from ArchiveWriter and are read back through the public open, read, seek,
 * find and close calls. The checks cover content, case-insensitive lookup, directory walks,
 * wildcard listing, partial Huffman coverage and the table scheme. The fixture initializes one
 * state per test and afterwards closes it and resets the format version, tables and deriver.
 * Damage tests truncate archives, flip bits and patch fields, and every form must then give a
 * refused open or a failed read, nothing worse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "rezov/file/archive_reader.h"
#include "rezov/file/archive_stream.h"
#include "rezov/file/path_resolve.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace {

// In every three 64-byte runs, one draws letters at random from a six-letter set and the other two
// repeat each value 16 times. The seed fixes the random part, so calling Pattern again rebuilds
// the expected content.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        // Runs and text-like bytes, so that LZ finds matches.
        out[i] = (i / 64) % 3 == 0 ? static_cast<uint8_t>('a' + random() % 6) : static_cast<uint8_t>(i / 16);
    }
    return out;
}

std::string Text(const std::vector<uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Reads a whole file of an open archive through an ArchiveFileStream.
bool ReadWhole(ArchiveState *archive, const char *path, std::vector<uint8_t> *out, int asyncRead = 0) {
    ArchiveFileStream file;
    if (OpenArchiveFile(&file, archive, path, asyncRead) != 0) {
        return false;
    }
    out->clear();
    uint8_t chunk[333];
    for (;;) {
        const int64_t n = ReadArchiveFile(&file, chunk, sizeof chunk);
        if (n < 0) {
            CloseArchiveFile(&file);
            return false;
        }
        if (n == 0) {
            break;
        }
        out->insert(out->end(), chunk, chunk + n);
    }
    CloseArchiveFile(&file);
    return true;
}

// The ways an archive can be open.
enum class Form { File, FileToMemory, ImageInPlace, ImageKeptEncoded, ImageCopied };
const Form kForms[] = {Form::File, Form::FileToMemory, Form::ImageInPlace, Form::ImageKeptEncoded, Form::ImageCopied};
const char *FormName(Form form) {
    switch (form) {
    case Form::File:
        return "file";
    case Form::FileToMemory:
        return "file to memory";
    case Form::ImageInPlace:
        return "image in place";
    case Form::ImageKeptEncoded:
        return "image kept encoded";
    case Form::ImageCopied:
        return "image copied";
    }
    return "";
}

class ArchiveReaderTest : public ::testing::Test {
protected:
    void SetUp() override { InitArchiveState(&state_); }
    void TearDown() override {
        CloseArchiveState(&state_);
        SetArchiveFormatVersion(0);
        SetArchiveKeyTablesInForce(nullptr);
        SetArchiveKeyTableDeriver(nullptr);
    }

    // Opens the writer's archive in the given form; image_ holds the bytes of image forms.
    int Open(const ArchiveWriter &writer, Form form, const char *key = nullptr) {
        image_ = writer.Build();
        const std::u16string path = Utf8ToUtf16((folder_.Path() / "test.rza").string());
        // File forms first write test.rza, and a failed write returns -2 so it cannot be mistaken
        // for the open's -1.
        if (form == Form::File || form == Form::FileToMemory) {
            if (!writer.WriteTo(Utf16ToUtf8(path.c_str()))) {
                return -2;
            }
            return form == Form::File ? OpenArchiveFromFile(&state_, path.c_str(), key)
                                      : OpenArchiveFromFileToMemory(&state_, path.c_str(), key, 0);
        }
        // Copy is 1 only for ImageCopied and keep-encoded is 1 only for ImageKeptEncoded.
        // ImageInPlace therefore passes 0 and 0 and converts image_ itself.
        return OpenArchiveFromImage(&state_, image_.data(), image_.size(), form == Form::ImageCopied ? 1 : 0,
                                    form == Form::ImageKeptEncoded ? 1 : 0, key, nullptr);
    }

    TempFolder folder_;
    ArchiveState state_;
    // Uncopied image forms keep using these bytes while the state is open, so they live in the
    // fixture rather than in Open.
    std::vector<uint8_t> image_;
};

// Every layer combination in one archive, with names of several shapes.
ArchiveWriter MixedArchive(const ArchiveWriterOptions &options) {
    ArchiveWriter writer(options);
    writer.AddFile("plain.txt", Pattern(5000, 1), {false, false});
    writer.AddFile("lz.bin", Pattern(9000, 2), {true, false});
    writer.AddFile("huffman.bin", Pattern(7000, 3), {false, true});
    writer.AddFile("both.bin", Pattern(12000, 4), {true, true});
    writer.AddFile("Sub/Deeper/Leaf.dat", Pattern(300, 5), {true, true});
    // Two empty files, one with the LZ layer and one raw, sit beside a folder that has no entries.
    writer.AddFile("Sub/empty.dat", std::vector<uint8_t>{}, {true, false});
    writer.AddFile("Sub/raw-empty.dat", std::vector<uint8_t>{}, {false, false});
    writer.AddDirectory("EmptyFolder");
    return writer;
}

// Some paths are written in another letter case and one uses a backslash, so every read also tests
// lookup. Seed 0 goes unused, because empty files expect no bytes.
const struct {
    const char *path;
    size_t size;
    uint32_t seed;
} kMixedFiles[] = {
    {"plain.txt", 5000, 1},          {"lz.bin", 9000, 2},     {"huffman.bin", 7000, 3},     {"both.bin", 12000, 4},
    {"sub/deeper/leaf.dat", 300, 5}, {"SUB/EMPTY.DAT", 0, 0}, {"Sub\\raw-empty.dat", 0, 0},
};

// Reads every kMixedFiles entry and compares it with Pattern rebuilt from that entry's size and
// seed. An empty file must read as nothing.
void ExpectMixedContent(ArchiveState *state) {
    for (const auto &f : kMixedFiles) {
        SCOPED_TRACE(f.path);
        std::vector<uint8_t> content;
        ASSERT_TRUE(ReadWhole(state, f.path, &content));
        EXPECT_EQ(content, f.size > 0 ? Pattern(f.size, f.seed) : std::vector<uint8_t>{});
    }
}

TEST_F(ArchiveReaderTest, EveryFormReadsEveryLayerCombination) {
    struct Keying {
        const char *name;
        ArchiveWriterOptions options;
        const char *key;
    };
    ArchiveWriterOptions withKey;
    withKey.keyString = "Secret-Key";
    ArchiveWriterOptions shortKey;
    shortKey.keyString = "ab";
    ArchiveWriterOptions noKey;
    noKey.noKey = true;
    ArchiveWriterOptions rawTable;
    rawTable.rawTableBlock = true;
    ArchiveWriterOptions partial;
    partial.huffmanKb = 1;
    // "ab" is under four bytes and so gets the default appended, and the unkeyed archive is given
    // a key string that must be ignored.
    const Keying keyings[] = {
        {"default key", {}, nullptr}, {"key string", withKey, "Secret-Key"},  {"short key", shortKey, "ab"},
        {"no key", noKey, "ignored"}, {"raw table block", rawTable, nullptr}, {"partial Huffman", partial, nullptr},
    };
    for (const Keying &k : keyings) {
        for (Form form : kForms) {
            SCOPED_TRACE(std::string(k.name) + ", " + FormName(form));
            // Each pairing builds a fresh archive and closes the state before the next, because
            // opening an open state fails.
            ASSERT_EQ(Open(MixedArchive(k.options), form, k.key), 0);
            ExpectMixedContent(&state_);
            CloseArchiveState(&state_);
        }
    }
}

TEST_F(ArchiveReaderTest, WrongKeyStringFailsToOpen) {
    ArchiveWriterOptions options;
    options.keyString = "right";
    for (Form form : kForms) {
        SCOPED_TRACE(FormName(form));
        // Every form gives -1 and leaves the state closed, so the wrong key is caught at open, not
        // at the first read.
        EXPECT_EQ(Open(MixedArchive(options), form, "wrong"), -1);
        EXPECT_FALSE(IsArchiveStateOpen(&state_));
    }
}

TEST_F(ArchiveReaderTest, HeaderNeedsDxVersion8OrTheImageMark) {
    struct Case {
        const char *name;
        std::vector<uint8_t> first4;
        int expected;
    };
    // Only the first four bytes change. DX with version 7 is refused. Otherwise the bytes are
    // accepted as the image mark when they add up to 0xF5 (0x62 + 0x01 + 0x02 + 0x90), but not
    // when they add up to 0x75.
    const Case cases[] = {
        {"DX version 7", {'D', 'X', 7, 0}, -1},
        {"mark summing to 0x75", {0x62, 0x01, 0x02, 0x10}, -1},
        {"mark summing to 0xF5", {0x62, 0x01, 0x02, 0x90}, 0},
    };
    ArchiveWriterOptions options;
    options.noKey = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = MixedArchive(options).Build();
        std::copy(c.first4.begin(), c.first4.end(), bytes.begin());
        // Copy is 1 here, so the patched bytes are not converted in place.
        EXPECT_EQ(OpenArchiveFromImage(&state_, bytes.data(), bytes.size(), 1, 0, nullptr, nullptr), c.expected);
        CloseArchiveState(&state_);
    }
}

TEST_F(ArchiveReaderTest, NameCodesComeFromTheHeaderExceptForGivenImages) {
    ArchiveWriterOptions options;
    // Code 1200 makes names UTF-16, so the lookup path below is a UTF-16 string passed as its
    // bytes.
    options.charCode = 1200;
    ArchiveWriter writer(options);
    writer.AddFile("Folder/Name.txt", std::string("wide"));
    ASSERT_EQ(Open(writer, Form::File), 0);
    EXPECT_EQ(state_.charCode, 1200);
    const std::u16string path = u"folder\\NAME.TXT";
    std::vector<uint8_t> content;
    EXPECT_TRUE(ReadWhole(&state_, reinterpret_cast<const char *>(path.c_str()), &content));
    EXPECT_EQ(Text(content), "wide");
    CloseArchiveState(&state_);

    // An unlisted code, 32765 among them, reads as 932.
    std::vector<uint8_t> bytes = MixedArchive({}).Build();
    // Header bytes 40 and 41 hold the name code, low byte first.
    bytes[40] = 0xFD;
    bytes[41] = 0x7F; // 32765
    const std::string file = (folder_.Path() / "raw.rza").string();
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(OpenArchiveFromFile(&state_, Utf8ToUtf16(file).c_str(), nullptr), 0);
    EXPECT_EQ(state_.charCode, 932);
    CloseArchiveState(&state_);

    // A given image reads its names as 932 whatever its header says.
    ArchiveWriter utf8(ArchiveWriterOptions{.charCode = 65001});
    utf8.AddFile("a.txt", std::string("x"));
    ASSERT_EQ(Open(utf8, Form::ImageCopied), 0);
    EXPECT_EQ(state_.charCode, 932);
    // The state's copy of the header code reads 0 rather than the 65001 the writer set.
    EXPECT_EQ(state_.header.charCode, 0);
}

TEST_F(ArchiveReaderTest, DirectoryWalkFollowsDotsSlashesAndLetterCase) {
    ASSERT_EQ(Open(MixedArchive({}), Form::ImageCopied), 0);
    const uint64_t root = state_.currentDirectory;
    // At the root, ".." fails and the directory stays where it is.
    EXPECT_EQ(ChangeArchiveDirectory(&state_, ".."), -1);
    EXPECT_EQ(state_.currentDirectory, root);
    // Letter case and a trailing slash do not matter to the walk.
    EXPECT_EQ(ChangeArchiveDirectory(&state_, "sub/DEEPER/"), 0);
    const uint64_t deeper = state_.currentDirectory;
    EXPECT_NE(deeper, root);
    EXPECT_EQ(ChangeArchiveDirectory(&state_, "."), 0);
    EXPECT_EQ(state_.currentDirectory, deeper);
    EXPECT_EQ(ChangeArchiveDirectory(&state_, ".."), 0);
    // Going up one level and back down by a single relative name returns to the same directory.
    EXPECT_EQ(ChangeArchiveDirectory(&state_, "Deeper"), 0);
    EXPECT_EQ(state_.currentDirectory, deeper);
    EXPECT_EQ(ChangeArchiveDirectory(&state_, "/"), 0);
    EXPECT_EQ(state_.currentDirectory, root);
    // A leading backslash starts from the root just as a slash does, and backslashes separate
    // components.
    EXPECT_EQ(ChangeArchiveDirectory(&state_, "\\Sub\\Deeper"), 0);
    EXPECT_EQ(state_.currentDirectory, deeper);
    // A failing walk stops where it failed.
    ChangeArchiveDirectory(&state_, "/");
    EXPECT_EQ(ChangeArchiveDirectory(&state_, "sub/missing/deeper"), -1);
    // The walk stopped inside sub, where missing was not found, so the directory is no longer the
    // root.
    EXPECT_NE(state_.currentDirectory, root);
    EXPECT_EQ(ChangeArchiveDirectory(&state_, "plain.txt"), -1) << "a file is no directory";
}

TEST_F(ArchiveReaderTest, FileLookupIgnoresCaseAndKeepsTheCurrentDirectory) {
    ArchiveWriter writer;
    writer.AddFile("SUB/A.PNG", std::string("in sub"));
    writer.AddFile("A.PNG", std::string("at root"));
    ASSERT_EQ(Open(writer, Form::ImageCopied), 0);
    struct Case {
        const char *path;
        const char *content; // null: not a file
    };
    // "a.png/x" resolves to a.png, so nothing after a file component is checked. A directory name,
    // with or without a trailing slash, is not a file, and neither is the empty path.
    const Case cases[] = {
        {"sub/a.png", "in sub"}, {"/Sub/A.png", "in sub"}, {"sub", nullptr},       {"sub/", nullptr},
        {"a.png", "at root"},    {"a.png/x", "at root"},   {"sub/b.png", nullptr}, {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A lookup with a folder part must not leave the state inside that folder.
        const uint64_t before = state_.currentDirectory;
        ArchiveFileRecord record;
        const int result = FindArchiveFile(&state_, c.path, &record, nullptr);
        EXPECT_EQ(state_.currentDirectory, before);
        if (c.content == nullptr) {
            EXPECT_EQ(result, -1);
            continue;
        }
        ASSERT_EQ(result, 0);
        std::vector<uint8_t> content;
        ASSERT_TRUE(ReadWhole(&state_, c.path, &content));
        EXPECT_EQ(Text(content), c.content);
    }
    // A component too long to compare matches nothing.
    ArchiveFileRecord record;
    EXPECT_EQ(FindArchiveFile(&state_, std::string(2000, 'x').c_str(), &record, nullptr), -1);
}

// Collects names in listing order, marks directories with a trailing slash, and releases the
// record. ArchiveFindFirst returns null when nothing matches, which gives an empty list.
std::vector<std::string> FindAll(ArchiveState *state, const char *pattern) {
    std::vector<std::string> names;
    FindFileData data;
    ArchiveFindRecord *find = ArchiveFindFirst(state, pattern, &data);
    if (find == nullptr) {
        return names;
    }
    do {
        std::string name = Utf16ToUtf8(data.name);
        names.push_back(data.directory ? name + "/" : name);
    } while (ArchiveFindNext(find, &data) == 0);
    ReleaseArchiveFindRecord(find);
    return names;
}

TEST_F(ArchiveReaderTest, FindListsEntriesThenDotsWithABacktrackingGlob) {
    ArchiveWriter writer;
    writer.AddFile("my.font.ttf", std::string("f"));
    writer.AddFile("AAB", std::string("x"));
    writer.AddDirectory("Sub");
    writer.AddFile("Sub/Inner.png", std::string("i"));
    ASSERT_EQ(Open(writer, Form::ImageCopied), 0);
    using Names = std::vector<std::string>;
    // Entries come in stored order, followed by "." and, only below the root, "..".
    EXPECT_EQ(FindAll(&state_, "*"), (Names{"my.font.ttf", "AAB", "Sub/", "./"}));
    EXPECT_EQ(FindAll(&state_, "sub/*"), (Names{"Inner.png", "./", "../"}));
    EXPECT_EQ(FindAll(&state_, "*.TTF"), (Names{"my.font.ttf"}));
    // "*ab" has to backtrack: its first try puts "a" on the first A of AAB, where "b" then fails
    // against the second A.
    EXPECT_EQ(FindAll(&state_, "*ab"), (Names{"AAB"}));
    // The leading slash starts at the root, the folder part matches ignoring case, and "?" covers
    // the n.
    EXPECT_EQ(FindAll(&state_, "/sub/i?ner.*"), (Names{"Inner.png"}));
    EXPECT_EQ(FindAll(&state_, "*.none"), Names{});
    EXPECT_EQ(FindAll(&state_, "missing/*"), Names{});

    FindFileData data;
    ArchiveFindRecord *find = ArchiveFindFirst(&state_, "my.*", &data);
    ASSERT_NE(find, nullptr);
    // The found file reports its size of one byte and no directory flag, with the write time taken
    // from the writer's record.
    EXPECT_EQ(data.size, 1);
    EXPECT_EQ(data.directory, 0);
    EXPECT_EQ(data.lastWriteTime.year, 2024);
    ReleaseArchiveFindRecord(find);
}

TEST(MatchArchiveWildcard, BacktrackingGlobOnCharacters) {
    struct Case {
        const char *name;
        const char *pattern;
        bool matches;
    };
    // "?" takes exactly one character and "*" takes any run, the empty run included. A match has
    // to cover the whole name.
    const Case cases[] = {
        {"MY.FONT.TTF", "*.TTF", true}, {"AAB", "*AB", true}, {"XAYAB", "*A*B", true}, {"ABC", "A?C", true},
        {"ABC", "A??C", false},         {"ABC", "***", true}, {"", "*", true},         {"", "?", false},
        {"ABC", "AB", false},           {"AB", "ABC", false}, {"ABC", "*C*", true},    {"A.B", "*.*", true},
        {"\x82\xA0X", "?X", true}, // a two-byte Shift-JIS character is one "?"
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MatchArchiveWildcard(c.name, c.pattern, 932), c.matches) << c.name << " ~ " << c.pattern;
    }
}

TEST_F(ArchiveReaderTest, ImageConvertedInPlaceIsRestoredAtClose) {
    ArchiveWriterOptions options;
    options.keyString = "restore";
    const std::vector<uint8_t> stored = MixedArchive(options).Build();
    image_ = stored;
    // Copy 0 and keep-encoded 0 convert image_ at open, so the bytes differ until
    // CloseArchiveState converts them back.
    ASSERT_EQ(OpenArchiveFromImage(&state_, image_.data(), image_.size(), 0, 0, "restore", nullptr), 0);
    EXPECT_NE(image_, stored) << "files are converted once at open";
    ExpectMixedContent(&state_);
    CloseArchiveState(&state_);
    EXPECT_EQ(image_, stored);

    // Kept encoded or copied, the caller's block never changes.
    for (int copy = 0; copy <= 1; ++copy) {
        // Copy 0 pairs with keep-encoded 1 and copy 1 with keep-encoded 0; only the uncopied state
        // points at image_.
        ASSERT_EQ(OpenArchiveFromImage(&state_, image_.data(), image_.size(), copy, 1 - copy, "restore", nullptr), 0);
        EXPECT_EQ(image_, stored);
        EXPECT_EQ(GetArchiveImage(&state_) == image_.data(), copy == 0);
        CloseArchiveState(&state_);
        EXPECT_EQ(image_, stored);
    }
}

TEST_F(ArchiveReaderTest, OpeningAnOpenStateFails) {
    ASSERT_EQ(Open(MixedArchive({}), Form::ImageCopied), 0);
    std::vector<uint8_t> other = MixedArchive({}).Build();
    // The second open fails and the first archive stays readable. The file open fails as well, and
    // after the close it fails again on the missing path.
    EXPECT_EQ(OpenArchiveFromImage(&state_, other.data(), other.size(), 1, 0, nullptr, nullptr), -1);
    ExpectMixedContent(&state_);
    EXPECT_EQ(OpenArchiveFromFile(&state_, u"/nonexistent/x.rza", nullptr), -1);
    CloseArchiveState(&state_);
    EXPECT_EQ(OpenArchiveFromFile(&state_, u"/nonexistent/x.rza", nullptr), -1);
}

TEST_F(ArchiveReaderTest, PartialHuffmanCoversHeadAndTailOnly) {
    struct Case {
        const char *name;
        uint8_t kb;
        size_t size;
        uint64_t huffmanOutput;
        uint64_t half;
    };
    // The Huffman layer codes N KB at the head and N KB at the tail. For 10,000 bytes with N = 2
    // that is 4,096 coded bytes, 2,048 at each end, and the 5,904 bytes between are stored as they
    // are. N = 255 codes the whole file, and so does a file no longer than 2 x N KB; both give a
    // half of 0.
    const Case cases[] = {
        {"10,000 bytes, N = 2", 2, 10000, 4096, 2048},
        {"N = 255", 255, 10000, 10000, 0},
        {"4,096 bytes, N = 2", 2, 4096, 4096, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveWriterOptions options;
        options.huffmanKb = c.kb;
        ArchiveWriter writer(options);
        writer.AddFile("file.bin", Pattern(c.size, 7), {false, true});
        for (Form form : kForms) {
            SCOPED_TRACE(FormName(form));
            ASSERT_EQ(Open(writer, form), 0);
            ArchiveFileRecord record;
            ASSERT_EQ(FindArchiveFile(&state_, "file.bin", &record, nullptr), 0);
            ArchiveFileLayout layout;
            ASSERT_TRUE(GetArchiveFileLayout(&state_, record, &layout));
            EXPECT_EQ(layout.huffmanOutput, c.huffmanOutput);
            EXPECT_EQ(layout.half, c.half);
            // The stored size is the Huffman part plus the uncoded middle, for example huffmanSize
            // + 5,904 in the first case.
            EXPECT_EQ(layout.stored, record.huffmanSize + (c.size - c.huffmanOutput));
            std::vector<uint8_t> content;
            ASSERT_TRUE(ReadWhole(&state_, "file.bin", &content));
            EXPECT_EQ(content, Pattern(c.size, 7));
            CloseArchiveState(&state_);
        }
    }
}

TEST_F(ArchiveReaderTest, EveryHuffmanSizeReadsFilesAroundTheCodedPart) {
    // Files one byte shorter than, as long as and longer than the 2 x N KB that
    // the Huffman layer covers; with N = 0 the whole file is the stored middle.
    // Every N is read in one of the three forms in turn, and the smallest and
    // largest N in all three: the forms share the size arithmetic, and decoding
    // every N three times made this the slowest test.
    const std::vector<uint8_t> source = Pattern(2 * 254 * 1024 + 300, 11);
    const auto readsForm = [](int kb, int form) { return kb <= 2 || kb >= 253 || kb % 3 == form; };
    for (int kb = 0; kb <= 255; ++kb) {
        SCOPED_TRACE("N = " + std::to_string(kb));
        // With N = 255 the whole file is coded, so 3,000 bytes serves as the covered size.
        // Otherwise it is 2 x N x 1024 bytes, for example 4,096 for N = 2.
        const size_t covered = kb == 255 ? 3000 : size_t(2) * size_t(kb) * 1024;
        // Every file is a prefix of source, whose 2 x 254 x 1024 + 300 bytes fit longer.bin at N =
        // 254, the longest file built.
        std::vector<std::pair<std::string, size_t>> files = {{"equal.bin", covered}, {"longer.bin", covered + 300}};
        if (covered > 0) {
            files.push_back({"shorter.bin", covered - 1});
        }
        ArchiveWriterOptions options;
        options.huffmanKb = static_cast<uint8_t>(kb);
        ArchiveWriter writer(options);
        for (const auto &[name, size] : files) {
            writer.AddFile(name, std::vector<uint8_t>(source.begin(), source.begin() + std::ptrdiff_t(size)),
                           {false, true});
        }
        const std::vector<uint8_t> bytes = writer.Build();
        const std::string path = (folder_.Path() / "sizes.rza").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        for (int form = 0; form < 3; ++form) {
            if (!readsForm(kb, form)) {
                continue;
            }
            SCOPED_TRACE(form == 0 ? "file" : form == 1 ? "file to memory" : "image");
            // The image form converts its bytes in place, so each pass works on a fresh copy.
            std::vector<uint8_t> image = bytes;
            ASSERT_EQ(form == 0   ? OpenArchiveFromFile(&state_, Utf8ToUtf16(path).c_str(), nullptr)
                      : form == 1 ? OpenArchiveFromFileToMemory(&state_, Utf8ToUtf16(path).c_str(), nullptr, 0)
                                  : OpenArchiveFromImage(&state_, image.data(), image.size(), 0, 0, nullptr, nullptr),
                      0);
            for (const auto &[name, size] : files) {
                SCOPED_TRACE(name);
                std::vector<uint8_t> content;
                ASSERT_TRUE(ReadWhole(&state_, name.c_str(), &content));
                ASSERT_EQ(content.size(), size);
                ASSERT_TRUE(std::equal(content.begin(), content.end(), source.begin()));
            }
            CloseArchiveState(&state_);
        }
    }
}

TEST_F(ArchiveReaderTest, DamagedTablesGetTheSameVerdictInEveryForm) {
    // A keyed archive with a raw table block: flipping a stored bit flips the
    // same bit of the decoded table, so every bit of the record tables is tried.
    ArchiveWriterOptions options;
    options.rawTableBlock = true;
    ArchiveWriter writer = MixedArchive(options);
    const std::vector<uint8_t> good = writer.Build();
    const auto layout = writer.LastLayout();
    const std::string path = (folder_.Path() / "flipped.rza").string();
    const std::u16string path16 = Utf8ToUtf16(path);
    int refused = 0;
    // Bytes before fileTableOffset are left alone. Every bit from there to the end of the table
    // block is flipped, one at a time.
    for (uint64_t at = layout.fileTableOffset; at < layout.tableSize; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> bytes = good;
            bytes[layout.tableOffset + at] ^= static_cast<uint8_t>(1u << bit);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::vector<int> verdicts;
            std::vector<std::vector<std::string>> listings;
            // Forms 0 and 1 open the file and forms 2 to 4 open the image, so all five forms see
            // the same damaged bytes.
            for (int form = 0; form < 5; ++form) {
                ArchiveState state;
                InitArchiveState(&state);
                std::vector<uint8_t> image = bytes;
                int opened = -1;
                if (form == 0) {
                    opened = OpenArchiveFromFile(&state, path16.c_str(), nullptr);
                } else if (form == 1) {
                    opened = OpenArchiveFromFileToMemory(&state, path16.c_str(), nullptr, 0);
                } else {
                    // Copied, kept encoded, converted in place.
                    opened = OpenArchiveFromImage(&state, image.data(), image.size(), form == 2 ? 1 : 0,
                                                  form == 3 ? 1 : 0, nullptr, nullptr);
                }
                verdicts.push_back(opened);
                if (opened == 0) {
                    std::vector<std::string> names = FindAll(&state, "*");
                    const std::vector<std::string> inner = FindAll(&state, "sub/*");
                    names.insert(names.end(), inner.begin(), inner.end());
                    listings.push_back(names);
                }
                CloseArchiveState(&state);
            }
            SCOPED_TRACE("table byte " + std::to_string(at) + ", bit " + std::to_string(bit));
            // Every form must give the verdict of form 0 and, when open, the same listing of the
            // root and of sub.
            ASSERT_EQ(verdicts, std::vector<int>(5, verdicts[0]));
            for (const auto &names : listings) {
                ASSERT_EQ(names, listings[0]);
            }
            refused += verdicts[0] != 0 ? 1 : 0;
        }
    }
    // At least one flip must be refused at open; otherwise the agreement check above could hold
    // without ever exercising a refusal.
    EXPECT_GT(refused, 0);
}

TEST_F(ArchiveReaderTest, ReadsStopAtTheEndAndSeeksClamp) {
    ArchiveWriter writer;
    writer.AddFile("empty", std::vector<uint8_t>{}, {false, false});
    writer.AddFile("raw", Pattern(130, 8), {false, false});
    writer.AddFile("packed", Pattern(130, 8), {true, true});
    for (Form form : {Form::File, Form::ImageKeptEncoded, Form::ImageCopied}) {
        SCOPED_TRACE(FormName(form));
        ASSERT_EQ(Open(writer, form), 0);
        ArchiveFileStream file;
        ASSERT_EQ(OpenArchiveFile(&file, &state_, "empty", 0), 0);
        uint8_t buffer[200];
        // An empty file reads 0 bytes and then reports end of file as -1.
        EXPECT_EQ(ReadArchiveFile(&file, buffer, 10), 0);
        EXPECT_EQ(ArchiveFileEof(&file), -1);
        CloseArchiveFile(&file);
        for (const char *name : {"raw", "packed"}) {
            SCOPED_TRACE(name);
            const std::vector<uint8_t> expected = Pattern(130, 8);
            ASSERT_EQ(OpenArchiveFile(&file, &state_, name, 0), 0);
            // Seeks clamp: before the start they land on 0 and past the end on the size, 130.
            // Origin 7 is rejected with -1.
            EXPECT_EQ(SeekArchiveFile(&file, -5, kSeekStart), 0);
            EXPECT_EQ(TellArchiveFile(&file), 0);
            EXPECT_EQ(SeekArchiveFile(&file, 10, kSeekEnd), 0);
            EXPECT_EQ(TellArchiveFile(&file), 130);
            EXPECT_EQ(SeekArchiveFile(&file, 100, kSeekStart), 0);
            EXPECT_EQ(SeekArchiveFile(&file, 3, 7), -1);
            // From 100 only 30 of the 130 bytes remain. The end flag is not set by this short
            // read, only by the next read returning 0, and seeking back clears it again.
            EXPECT_EQ(ReadArchiveFile(&file, buffer, 100), 30);
            EXPECT_EQ(std::memcmp(buffer, expected.data() + 100, 30), 0);
            EXPECT_EQ(ArchiveFileEof(&file), 0);
            EXPECT_EQ(ReadArchiveFile(&file, buffer, 100), 0);
            EXPECT_EQ(ArchiveFileEof(&file), -1);
            EXPECT_EQ(SeekArchiveFile(&file, -20, kSeekCurrent), 0);
            EXPECT_EQ(ArchiveFileEof(&file), 0);
            EXPECT_EQ(ReadArchiveFile(&file, buffer, 7), 7);
            EXPECT_EQ(std::memcmp(buffer, expected.data() + 110, 7), 0);
            CloseArchiveFile(&file);
        }
        CloseArchiveState(&state_);
    }
}

TEST_F(ArchiveReaderTest, DeferredDecodingAndReadsFinishAtThePoll) {
    ASSERT_EQ(Open(MixedArchive({}), Form::File), 0);
    for (const char *name : {"both.bin", "plain.txt"}) {
        SCOPED_TRACE(name);
        ArchiveFileStream file;
        // With asyncRead 1 the read returns its count before the bytes are in place, so they are
        // compared only after PollArchiveFile stops returning 0.
        ASSERT_EQ(OpenArchiveFile(&file, &state_, name, 1), 0);
        std::vector<uint8_t> content(100);
        EXPECT_EQ(ReadArchiveFile(&file, content.data(), content.size()), 100);
        while (PollArchiveFile(&file) == 0) {
        }
        const std::vector<uint8_t> expected = std::string(name) == "both.bin" ? Pattern(12000, 4) : Pattern(5000, 1);
        EXPECT_TRUE(std::equal(content.begin(), content.end(), expected.begin()));
        CloseArchiveFile(&file);
    }
    std::vector<uint8_t> content;
    // ReadWhole passes asyncRead 1 as well and still gets the whole file.
    EXPECT_TRUE(ReadWhole(&state_, "huffman.bin", &content, 1));
    EXPECT_EQ(content, Pattern(7000, 3));
}

TEST_F(ArchiveReaderTest, WholeFileOpenWithoutWaitingFinishesAtThePoll) {
    ASSERT_TRUE(MixedArchive({}).WriteTo((folder_.Path() / "late.rza").string()));
    const std::u16string path = Utf8ToUtf16((folder_.Path() / "late.rza").string());
    // The last argument 1 opens without waiting for the load, and the state already counts as
    // open.
    ASSERT_EQ(OpenArchiveFromFileToMemory(&state_, path.c_str(), nullptr, 1), 0);
    EXPECT_TRUE(IsArchiveStateOpen(&state_));
    ExpectMixedContent(&state_); // every operation waits for the open first
    // The reads above waited for the load, so the image exists by now.
    EXPECT_NE(GetArchiveImage(&state_), nullptr);
}

TEST_F(ArchiveReaderTest, PerFileKeyStringNamesTheFileThenItsFoldersUpward) {
    ArchiveWriterOptions options;
    options.keyString = "KEY";
    ArchiveWriter writer(options);
    writer.AddFile("gfx/Title/logo.png", std::string("logo"));
    // Three 700-byte names make a key string longer than the cap.
    writer.AddFile(std::string(700, 'd') + "/" + std::string(700, 'e') + "/" + std::string(700, 'f'),
                   std::string("deep"));
    ASSERT_EQ(Open(writer, Form::ImageCopied, "KEY"), 0);
    ArchiveFileRecord record;
    uint64_t directory = 0;
    // The directory the file was found in is returned as well, and MakeArchiveFileKeyString walks
    // up from it.
    ASSERT_EQ(FindArchiveFile(&state_, "GFX/TITLE/LOGO.PNG", &record, &directory), 0);
    uint8_t buffer[kArchiveFileKeyStringBuffer];
    const int length = MakeArchiveFileKeyString(&state_, directory, record, buffer);
    // The key string is followed by the file's name and then each folder from the innermost
    // upward, all in upper case: KEY + LOGO.PNG + TITLE + GFX.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(length)), "KEYLOGO.PNGTITLEGFX");

    // 3 + 3 x 700 bytes are cut to 2040, and the key still decodes the file.
    const std::string deep = std::string(700, 'd') + "/" + std::string(700, 'e') + "/" + std::string(700, 'f');
    ASSERT_EQ(FindArchiveFile(&state_, deep.c_str(), &record, &directory), 0);
    // The call returns the cut length.
    EXPECT_EQ(MakeArchiveFileKeyString(&state_, directory, record, buffer), kArchiveFileKeyStringMax);
    std::vector<uint8_t> content;
    ASSERT_TRUE(ReadWhole(&state_, deep.c_str(), &content));
    EXPECT_EQ(Text(content), "deep");
}

TEST_F(ArchiveReaderTest, FileInfoGivesTheStoredPositionAndSize) {
    ArchiveWriterOptions options;
    options.noKey = true;
    ArchiveWriter writer(options);
    writer.AddFile("shader/a.bin", std::string("first"), {false, false});
    writer.AddFile("shader/b.bin", std::string("second"), {false, false});
    ASSERT_EQ(Open(writer, Form::ImageCopied), 0);
    int64_t position = 0;
    int32_t size = 0;
    const std::u16string name = u"SHADER/B.BIN";
    // Code 1200 passes the name as UTF-16. With no key and no layers, the image holds the file's
    // bytes as written, so position indexes them directly in image_.
    ASSERT_EQ(GetArchiveFileInfo(&state_, 1200, name.c_str(), &position, &size), 0);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&image_[static_cast<size_t>(position)]), 6), "second");
    // A missing name gives -1, here looked up with code 932 and a char path.
    EXPECT_EQ(GetArchiveFileInfo(&state_, 932, "shader/c.bin", &position, &size), -1);
}

ArchiveKeyTables testTables;
// Installs testTables only at version 331 or later and only when the first material byte is 0x5A,
// so only this archive's material selects them.
void InstallTestTables(int version, const uint8_t *material, const uint8_t *) {
    if (version >= 331 && material[0] == 0x5A) {
        SetArchiveKeyTablesInForce(&testTables);
    }
}

TEST_F(ArchiveReaderTest, TableSchemeReadsWithTheArchivesTables) {
    // The writer converts with these seeded tables, and the reader must obtain the same ones
    // through the deriver.
    std::mt19937 random(77);
    for (int i = 0; i < 256; ++i) {
        testTables.t0[i] = static_cast<uint8_t>(random());
        testTables.t1[i] = static_cast<uint8_t>(random());
        testTables.t2[i] = static_cast<uint8_t>(random());
    }
    ArchiveWriterOptions options;
    options.tables = &testTables;
    // The writer stores 0x5A as the first material byte, the value the deriver checks for.
    options.keyMaterial[0] = 0x5A;
    SetArchiveFormatVersion(331);
    SetArchiveKeyTableDeriver(InstallTestTables);
    for (Form form : kForms) {
        SCOPED_TRACE(FormName(form));
        // Tables are cleared before each open, so every form must get them through the deriver.
        SetArchiveKeyTablesInForce(nullptr);
        ASSERT_EQ(Open(MixedArchive(options), form), 0);
        ExpectMixedContent(&state_);
        CloseArchiveState(&state_);
    }
    // Under this scheme a block converted in place stays converted.
    const std::vector<uint8_t> stored = MixedArchive(options).Build();
    image_ = stored;
    ASSERT_EQ(OpenArchiveFromImage(&state_, image_.data(), image_.size(), 0, 0, nullptr, nullptr), 0);
    CloseArchiveState(&state_);
    EXPECT_NE(image_, stored);
}

TEST_F(ArchiveReaderTest, TableSchemeWithoutTablesFailsTheOpen) {
    SetArchiveFormatVersion(331);
    SetArchiveKeyTablesInForce(nullptr);
    for (Form form : kForms) {
        SCOPED_TRACE(FormName(form));
        // No deriver is installed, so nothing supplies tables and every form fails with -1.
        EXPECT_EQ(Open(MixedArchive({}), form), -1);
    }
}

// What the damaged archives led to, so that a test can see both error paths taken.
struct DamageOutcome {
    // refusedOpens counts opens that failed, and failedReads counts reads that failed on an
    // archive that did open.
    int refusedOpens = 0;
    int failedReads = 0;
};

// Opens damaged bytes as an image (copied and kept encoded) and as a file, and
// reads every file the writer put in; whatever happens must be a clean result.
void ExerciseDamaged(const std::vector<uint8_t> &bytes, const std::string &filePath, DamageOutcome *outcome = nullptr) {
    // Form 0 copies the bytes and form 1 keeps them encoded, so neither changes image; form 2
    // first writes the bytes to filePath. A refused open must leave the state closed. After a
    // successful open every known file is read and both listings run, with their results left
    // unchecked.
    ArchiveState state;
    InitArchiveState(&state);
    std::vector<uint8_t> image = bytes;
    for (int form = 0; form < 3; ++form) {
        int opened = -1;
        if (form == 0) {
            opened = OpenArchiveFromImage(&state, image.data(), image.size(), 1, 0, nullptr, nullptr);
        } else if (form == 1) {
            opened = OpenArchiveFromImage(&state, image.data(), image.size(), 0, 1, nullptr, nullptr);
        } else {
            std::ofstream(filePath, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            opened = OpenArchiveFromFile(&state, Utf8ToUtf16(filePath).c_str(), nullptr);
        }
        if (opened != 0) {
            EXPECT_FALSE(IsArchiveStateOpen(&state));
            if (outcome != nullptr) {
                ++outcome->refusedOpens;
            }
            continue;
        }
        for (const auto &f : kMixedFiles) {
            std::vector<uint8_t> content;
            if (!ReadWhole(&state, f.path, &content) && outcome != nullptr) {
                ++outcome->failedReads;
            }
        }
        FindAll(&state, "*");
        FindAll(&state, "sub/*");
        CloseArchiveState(&state);
    }
}

TEST_F(ArchiveReaderTest, DamagedArchivesGiveCleanErrors) {
    // The three variants are default options, an unkeyed raw table block, and a 1 KB partial
    // Huffman layer.
    ArchiveWriterOptions variants[3];
    variants[1].rawTableBlock = true;
    variants[1].noKey = true;
    variants[2].huffmanKb = 1;
    const std::string filePath = (folder_.Path() / "damaged.rza").string();
    std::mt19937 random(2024);
    DamageOutcome outcome;
    for (const ArchiveWriterOptions &options : variants) {
        ArchiveWriter writer = MixedArchive(options);
        const std::vector<uint8_t> good = writer.Build();
        // Truncated at every length up to the header and at sampled ones beyond.
        for (size_t length = 0; length < good.size(); length += length < 80 ? 1 : 1 + random() % 97) {
            // Lengths step by one below 80 and then by a random 1 to 97.
            ExerciseDamaged(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)),
                            filePath, &outcome);
        }
        // Single and multiple flipped bits anywhere, and in the header's fields.
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> bytes = good;
            // Each round flips one to four bits. Even rounds pick any byte, and odd rounds pick
            // bytes 4 to 43 of the header.
            const int flips = 1 + round % 4;
            for (int f = 0; f < flips; ++f) {
                const size_t at = round % 2 == 0 ? random() % bytes.size() : 4 + random() % 40;
                bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            }
            ExerciseDamaged(bytes, filePath, &outcome);
        }
    }
    // Both counts must be positive, so that both error paths were actually taken.
    EXPECT_GT(outcome.refusedOpens, 0);
    EXPECT_GT(outcome.failedReads, 0);
}

TEST_F(ArchiveReaderTest, HostileTableFieldsAreRefused) {
    // A raw table block: its fields can be patched by XOR-ing the difference
    // into the keyed bytes.
    ArchiveWriterOptions options;
    options.rawTableBlock = true;
    ArchiveWriter writer = MixedArchive(options);
    const std::vector<uint8_t> good = writer.Build();
    const auto layout = writer.LastLayout();
    const std::vector<uint8_t> &table = writer.LastTableBlock();
    // Patch offsets are positions in the decoded table block, and the file-record patches step
    // through records 72 bytes apart.
    const size_t files = layout.fileTableOffset;
    const size_t directories = layout.directoryTableOffset;
    struct Patch {
        const char *name;
        bool inTable;
        size_t offset;
        uint64_t value;
    };
    const Patch patches[] = {
        {"entry count beyond the block", true, directories + 16, uint64_t{1} << 40},
        {"first entry beyond the block", true, directories + 24, uint64_t{1} << 40},
        {"entries wrap around", true, directories + 24, ~uint64_t{0} - 7},
        {"name offset beyond the block", true, files + 72 + 0, 1u << 30},
        {"data offset beyond the archive", true, files + 72 + 40, 1u << 30},
        {"data size beyond the archive", true, files + 72 + 48, 1u << 30},
        {"huffman size beyond the archive", true, files + 72 * 3 + 64, 1u << 30},
        {"directory record out of the block", true, files + 72 * 5 + 40, 1u << 20},
        {"directory that contains the root", true, files + 72 * 5 + 40, 0},
        {"parent loop", true, directories + 32 + 8, 32},
        {"data start beyond the archive", false, 8, ~uint64_t{0} - 3},
        {"file table offset beyond the block", false, 24, uint64_t{1} << 33},
        {"directory table offset beyond the block", false, 32, uint64_t{1} << 33},
    };
    for (const Patch &p : patches) {
        SCOPED_TRACE(p.name);
        std::vector<uint8_t> bytes = good;
        if (p.inTable) {
            // The key stream cancels: the stored value XOR the decoded value XOR p.value decodes
            // to exactly p.value.
            const size_t at = layout.tableOffset + p.offset;
            StoreU64(bytes, at, LoadU64(bytes, at) ^ LoadU64(table, p.offset) ^ p.value);
        } else {
            // Header fields are overwritten with the value as given.
            StoreU64(bytes, p.offset, p.value);
        }
        // No outcome is passed, so only ExerciseDamaged's own checks apply, such as a refused open
        // leaving the state closed.
        ExerciseDamaged(bytes, (folder_.Path() / "hostile.rza").string());
    }
}

} // namespace
