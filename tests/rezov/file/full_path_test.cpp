/*
 * Tests path conversion and splitting. ConvertToFullPath resolves a UTF-16 path against a base, or
 * against the current directory when the base is null. It treats both separators alike, drops
 * empty and "." components, and lets ".." stop at the root or at a drive prefix. The output size
 * is in bytes and the result is cut without splitting a surrogate pair. The narrow form follows
 * the current char code, and SplitPathName and SplitFileExtension split at the last separator or
 * colon and at the last dot.
 */
#include "rezov/file/full_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "rezov/base/char_code.h"

namespace {

// The size is in bytes. The default of 3072 equals the 1536 char16_t units of output.
std::u16string FullPath(const char16_t *path, const char16_t *base, size_t outputBytes = 3072) {
    char16_t output[1536];
    ConvertToFullPath(path, output, outputBytes, base);
    return output;
}

struct FullPathCase {
    const char16_t *path;
    const char16_t *base;
    const char16_t *expected;
};

TEST(FullPath, ResolvesComponentsAgainstTheBase) {
    const FullPathCase cases[] = {
        {u"a\\.\\b\\..\\c.txt", u"/work/", u"/work/a/c.txt"},
        {u"a/b", u"/work", u"/work/a/b"},
        {u"/x/y", u"/q", u"/x/y"},   // a leading separator is the root
        {u"\\x\\y", u"/q", u"/x/y"}, // whichever separator
        {u"//server/share/f", u"/q", u"/server/share/f"},
        {u"../../../..", u"/a/b", u"/"}, // ".." stops at the root
        {u"/../x", u"/q", u"/x"},
        {u"a//b/./", u"/q", u"/q/a/b"}, // empty and "." components vanish
        {u"", u"/q/", u"/q"},
        {u"a", u"/", u"/a"},
        {u"C:..\\..", u"/q", u"C:"}, // a drive prefix is kept and never removed
        {u"C:\\x\\..\\y", u"/q", u"C:/y"},
        {u"\u8868\\\u30C7\u30FC\u30BF", u"/g", u"/g/\u8868/\u30C7\u30FC\u30BF"},
    };
    for (const FullPathCase &c : cases) {
        // The path is narrowed unit by unit for the failure message, so a failing case names its
        // input.
        EXPECT_EQ(FullPath(c.path, c.base), c.expected) << std::string(c.path, c.path + std::u16string(c.path).size());
    }
}

TEST(FullPath, NullPathGivesTheBaseAndNullBaseTheCurrentDirectory) {
    EXPECT_EQ(FullPath(nullptr, u"/some/base"), u"/some/base");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::u16string expected;
    // Each byte of the current directory becomes one UTF-16 unit, matching how the expectation is
    // compared.
    for (const char *c = cwd; *c != 0; ++c) {
        expected.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    }
    // Every test program runs in a fresh temporary folder, never in the root.
    ASSERT_NE(expected.find_first_not_of(u"/"), std::u16string::npos);
    EXPECT_EQ(FullPath(u"f.txt", nullptr), expected + u"/f.txt");
}

TEST(FullPath, CutsToTheOutputSizeWithoutSplittingASurrogatePair) {
    // Eight bytes hold four units: "/ab" and the terminator. In the second case "/a" plus the
    // two-unit pair and a terminator would need five units, so the whole pair is dropped.
    EXPECT_EQ(FullPath(u"abcdef", u"/", 8), u"/ab");
    EXPECT_EQ(FullPath(u"a\U0001F600", u"/", 8), u"/a"); // the pair does not fit whole
}

TEST(FullPath, NarrowFormKeepsShiftJisTrailBytesThatLookLikeSeparators) {
    SetDefaultCharCodes();
    const CharCodeFormat previous = CurrentCharCodeFormat;
    ASSERT_EQ(SetCharCodeFormat(kCharCodeShiftJis), 0);
    // 0x95 0x5C is one character whose second byte is a backslash.
    const char path[] = "\x95\x5C\\..\\\x95\x5C\\x";
    char output[256];
    ConvertToFullPathNarrow(path, output, sizeof output, "/g");
    // ".." removes the whole two-byte component, which shows that its trail byte was not treated
    // as a separator.
    EXPECT_EQ(std::string(output), "/g/\x95\x5C/x");
    SetCharCodeFormat(previous);
}

TEST(SplitPath, SplitsAtTheLastSeparatorOrColon) {
    struct Case {
        const char16_t *path;
        const char16_t *fileName;
        const char16_t *directory;
    } cases[] = {
        {u"C:name", u"name", u"C"},
        {u"plain.txt", u"plain.txt", u""},
        {u"a/b\\c.png", u"c.png", u"a/b"},
        {u"dir/", u"", u"dir"},
    };
    for (const Case &c : cases) {
        char16_t fileName[64];
        char16_t directory[64];
        EXPECT_EQ(SplitPathName(c.path, fileName, sizeof fileName, directory, sizeof directory), 0);
        EXPECT_EQ(std::u16string(fileName), c.fileName);
        EXPECT_EQ(std::u16string(directory), c.directory);
    }
}

TEST(SplitPath, SplitsTheFileNameAtItsLastDot) {
    // The byte-size constants are halved to give buffer lengths in char16_t units.
    char16_t base[kSplitBaseNameBytes / 2];
    char16_t extension[kSplitExtensionBytes / 2];
    SplitFileExtension(u"dir.x/a.b.ogg", base, extension);
    EXPECT_EQ(std::u16string(base), u"a.b");
    EXPECT_EQ(std::u16string(extension), u"ogg");
    // Only the file name is searched for a dot, so the dot in "dir.x" never splits.
    SplitFileExtension(u"dir.x\\noext", base, extension);
    EXPECT_EQ(std::u16string(base), u"noext");
    EXPECT_EQ(std::u16string(extension), u"");
    // The base name keeps at most 127 units.
    std::u16string longName(200, u'n');
    SplitFileExtension((longName + u".png").c_str(), base, nullptr);
    EXPECT_EQ(std::u16string(base), std::u16string(127, u'n'));
}

} // namespace
