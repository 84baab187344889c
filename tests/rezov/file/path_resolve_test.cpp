/*
 * Tests ResolvePathIgnoringCase, which maps a path given in any letter case and with either
 * separator onto the names that exist on disk, one folder at a time. From the first component that
 * does not exist, the rest is kept as given. When several names match, an exact name wins, and
 * otherwise the first in byte order does. It also tests the ASCII-case comparison helpers used for
 * that ordering.
 */
#include "rezov/file/path_resolve.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

TEST(PathResolve, FindsMixedCaseBackslashedPathsFolderByFolder) {
    TempFolder folder;
    folder.Write("Data/Picture/Face01.PNG", "x");
    const std::string root = folder.Path().string();
    // Backslashes in the input come out as forward slashes.
    EXPECT_EQ(ResolvePathIgnoringCase(root + "\\data\\PICTURE\\face01.png"), root + "/Data/Picture/Face01.PNG");
    EXPECT_EQ(ResolvePathIgnoringCase(root + "/Data/Picture/Face01.PNG"), root + "/Data/Picture/Face01.PNG");
}

TEST(PathResolve, KeepsTheRestAsGivenFromTheFirstMissingComponent) {
    TempFolder folder;
    folder.Write("Save/keep.txt", "x");
    const std::string root = folder.Path().string();
    // A file about to be created lands in the existing folder under its given name.
    EXPECT_EQ(ResolvePathIgnoringCase(root + "\\SAVE\\New\\File.sav"), root + "/Save/New/File.sav");
    // A trailing separator is kept.
    EXPECT_EQ(ResolvePathIgnoringCase(root + "/save/"), root + "/Save/");
}

TEST(PathResolve, ChoosesTheFirstNameInByteOrderWhenSeveralMatch) {
    TempFolder folder;
    folder.Write("b.TXT", "1");
    folder.Write("B.txt", "2");
    const std::string root = folder.Path().string();
    // Both names match, and "B.txt" sorts first because 'B' (0x42) is below 'b' (0x62).
    EXPECT_EQ(ResolvePathIgnoringCase(root + "/b.txt"), root + "/B.txt");
    EXPECT_EQ(ResolvePathIgnoringCase(root + "/b.TXT"), root + "/b.TXT"); // an exact name wins
}

TEST(PathResolve, ResolvesRelativePathsAndUtf16Input) {
    TempFolder folder;
    folder.Write("\xE7\x94\xBB\xE5\x83\x8F/Icon.png", "x"); // 画像/Icon.png
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    // UTF-16 input comes back as UTF-8, and a relative path stays relative.
    EXPECT_EQ(ResolvePathIgnoringCase(u"\u753B\u50CF\\ICON.PNG"), "\xE7\x94\xBB\xE5\x83\x8F/Icon.png");
    EXPECT_EQ(ResolvePathIgnoringCase("./missing/ICON.PNG"), "./missing/ICON.PNG");
    std::filesystem::current_path(previous);
}

TEST(PathResolve, OrdersNamesIgnoringCaseThenByBytes) {
    EXPECT_TRUE(LessIgnoringAsciiCase("apple", "Banana"));
    // Names equal apart from case are ordered by their bytes, so "A" comes before "a" and not the
    // reverse.
    EXPECT_TRUE(LessIgnoringAsciiCase("A", "a"));
    EXPECT_FALSE(LessIgnoringAsciiCase("a", "A"));
    EXPECT_TRUE(LessIgnoringAsciiCase("ab", "abc"));
    EXPECT_TRUE(EqualIgnoringAsciiCase("Face01.PNG", "face01.png"));
    EXPECT_FALSE(EqualIgnoringAsciiCase("face01.png", "face01.pn"));
}

} // namespace
