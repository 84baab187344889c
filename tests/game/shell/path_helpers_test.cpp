/*
 * Checks the path helpers: finding the executable's folder from argv[0], mapping path kinds to
 * folders, creating a file's folders under a base and returning its bare name, judging whether a
 * relative path stays inside the game folder, reading a file's write time, and telling movie files
 * by their extension. Tests that change the executable folder save it first and set it back at the
 * end. The folder-creating test also restores the current folder through CurrentFolderGuard.
 */
#include "game/shell/path_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "game/shell/shell_test_files.h"
#include "rezov/file/path_resolve.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// An argv[0] without a slash takes the current folder. Otherwise its folder part is joined to the
// current folder unless it is absolute, with "." and doubled slashes collapsed and a trailing
// slash added.
TEST(PathHelpers, ExeFolderComesFromArgv0OrTheCurrentFolder) {
    const struct {
        const char *argv0;
        const char *current;
        const char *folder;
    } cases[] = {
        {"vesk-player", "/home/u/MyGame", "/home/u/MyGame/"},    // started by name through PATH
        {"./vesk-player", "/home/u/MyGame", "/home/u/MyGame/"},  // cd MyGame && ./vesk-player
        {"MyGame/Game", "/home/u", "/home/u/MyGame/"},           // a link MyGame/Game, not resolved
        {"/opt/vesk/bin/vesk-player", "/tmp", "/opt/vesk/bin/"}, // absolute path
        {"../g//./Game", "/a/b", "/a/b/../g/"},                  // ".." kept, since links stay unresolved
        {"/vesk-player", "/x", "/"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExeFolderFromArgv0(c.argv0, c.current), c.folder) << c.argv0;
    }
}

// SetExeFolder adds the trailing slash. Kinds 0 and 2 return the path unchanged, kind 1 returns
// the executable folder, and other kinds return an empty string.
TEST(PathHelpers, ExeFolderSettersAndPathKinds) {
    const std::string saved = GetExeFolder();
    SetExeFolder("/games/one");
    EXPECT_EQ(GetExeFolder(), "/games/one/");
    EXPECT_EQ(GetExeFolderW(), u"/games/one/");
    EXPECT_EQ(GetPathByKind("Save/a.sav", 0), "Save/a.sav");
    EXPECT_EQ(GetPathByKind("Save/a.sav", 2), "Save/a.sav");
    EXPECT_EQ(GetPathByKind("Save/a.sav", 1), "/games/one/");
    EXPECT_EQ(GetPathByKind("Save/a.sav", 3), "");
    EXPECT_EQ(GetPathByKind("Save/a.sav", -1), "");
    SetExeFolder(saved);
}

TEST(PathHelpers, CreateFolderPathMakesEachFolderBelowTheBaseAndReturnsTheName) {
    TempFolder temp;
    CurrentFolderGuard folderGuard;
    const std::string saved = GetExeFolder();
    SetExeFolder(FolderText(temp.Path()));
    fs::create_directory(temp.Path() / "elsewhere");
    // The current folder is moved away from the base, so the checks show that folders are made
    // under the base rather than under the current folder.
    fs::current_path(temp.Path() / "elsewhere");

    // Backslashes count as separators and ".." segments are dropped, which leaves Save/Slot to
    // create and a.sav as the name.
    EXPECT_EQ(CreateFolderPath("Save\\Slot/../a.sav", FolderText(temp.Path())), "a.sav");
    EXPECT_TRUE(fs::is_directory(temp.Path() / "Save"));
    EXPECT_TRUE(fs::is_directory(temp.Path() / "Save/Slot"));
    EXPECT_EQ(fs::current_path(), temp.Path() / "elsewhere") << "the current folder does not move";

    // Every ".." is removed, so nothing is made above the base.
    EXPECT_EQ(CreateFolderPath("../../up/b.txt", FolderText(temp.Path())), "b.txt");
    EXPECT_TRUE(fs::is_directory(temp.Path() / "up"));
    EXPECT_EQ(CreateFolderPath("plain.txt", FolderText(temp.Path())), "plain.txt");
    // A path ending in a separator makes its folders and has no file name.
    EXPECT_EQ(CreateFolderPath("Deep/", FolderText(temp.Path())), "");
    EXPECT_TRUE(fs::is_directory(temp.Path() / "Deep"));

    // A folder that exists in another letter case is used, not doubled.
    EXPECT_EQ(CreateFolderPath("SAVE/slot/e.txt", FolderText(temp.Path())), "e.txt");
    EXPECT_TRUE(fs::is_directory(temp.Path() / "Save/Slot"));
    EXPECT_FALSE(fs::exists(temp.Path() / "SAVE"));

    // A base written with "//" is collapsed.
    EXPECT_EQ(CreateFolderPath("In/c.txt", FolderText(temp.Path()) + "/Save//"), "c.txt");
    EXPECT_TRUE(fs::is_directory(temp.Path() / "Save/In"));

    // A drive path creates nothing.
    EXPECT_EQ(CreateFolderPath("C:\\Win\\d.txt", FolderText(temp.Path())), "");
    EXPECT_FALSE(fs::exists(temp.Path() / "C:"));
    EXPECT_FALSE(fs::exists(temp.Path() / "Win"));
    SetExeFolder(saved);
}

// Any "..", leading separator, colon, "%" or "." segment makes a path unsafe, whatever the second
// argument; the empty path counts as safe.
TEST(PathHelpers, IsSafeRelativePathKeepsPathsInsideTheGameFolder) {
    const struct {
        const char *path;
        bool safe;
    } cases[] = {
        {"Save/save01.sav", true},
        {"Data\\Picture\\a.png", true},
        {"a..b", false}, // any ".."
        {"..", false},
        {"../x", false},
        {"Save/../x", false},
        {"..\\x", false},
        {"/etc/passwd", false}, // absolute
        {"\\etc\\passwd", false},
        {"//server/share", false},
        {"\\\\server\\share", false},
        {"C:\\Windows", false},
        {"a:b", false},
        {"%APPDATA%/x", false},
        {"./a", false},
        {".\\a", false},
        {"a/./b", false},
        {"a.b/c.d", true},
        {".hidden", true},
        {"", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsSafeRelativePath(c.path, 0), c.safe) << c.path << " strict 0";
        EXPECT_EQ(IsSafeRelativePath(c.path, 1), c.safe) << c.path << " strict 1";
    }
}

TEST(PathHelpers, FileWriteTimeCountsFromSixteenHundredOne) {
    TempFolder temp;
    const fs::path file = temp.Path() / "Stamp.txt";
    WriteFileBytes(file, "x");
    // 2001-09-09 01:46:40.1234567 UTC.
    const timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // The result is in 100-ns ticks since 1601. 116444736000000000 ticks reach 1970, 10^9 s adds
    // 10^16, and 123456789 ns truncates to 1234567 ticks.
    EXPECT_EQ(GetFileWriteTime(Utf8ToUtf16(file.string()).c_str()),
              116444736000000000ull + 10000000000000000ull + 1234567ull);
    const std::string backslashed = temp.Path().string() + "\\Stamp.txt";
    EXPECT_NE(GetFileWriteTime(Utf8ToUtf16(backslashed).c_str()), 0u) << "\\ is read as /";
    // A missing file gives 0.
    EXPECT_EQ(GetFileWriteTime(u"/no/such/file.txt"), 0u);
}

TEST(PathHelpers, IsMovieFileNameChecksTheLastFourCharacters) {
    const struct {
        const char *name;
        bool movie;
    } cases[] = {
        {"op.avi", true}, {"OP.MP4", true}, {"a.MpG", true},  {"x.ogv", true},   {".ogv", true}, {"ogv", false},
        {"a.ogg", false}, {"a.mp3", false}, {"a_mp4", false}, {"a.mp4 ", false}, {"", false},
    };
    // The last four characters are compared without regard to case against .avi, .mp4, .mpg and
    // .ogv, so shorter names and a trailing space fail.
    for (const auto &c : cases) {
        EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
    }
}

} // namespace
