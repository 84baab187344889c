// The guard that keeps a folder from changing, by each of its means: the
// tests of files that cannot be renamed rely on it under any rights.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/desktop_run.h"
#include "support/temp_folder.h"
#include "support/unchangeable_folder.h"

namespace {

namespace fs = std::filesystem;

// Moves a file with mv, in a process with this one's environment and
// `extra`; mv's exit status, or -1.
int MoveInAChild(const fs::path &from, const fs::path &to, const std::vector<std::string> &extra) {
    return RunProgram({"mv", from.string(), to.string()}, extra);
}

// Whichever means binds, nothing in the folder can be renamed or linked, in
// this process nor in one it starts, while the folder beside it changes
// freely; when the guard ends, the folder is as it was and changes again.
TEST(UnchangeableFolder, EveryMeansKeepsEntriesFromMovingHereAndInAChildUntilItEnds) {
    for (const FolderLock strongest :
         {FolderLock::kImmutableFlag, FolderLock::kPermissionBits, FolderLock::kRefusedRenames}) {
        SCOPED_TRACE(FolderLockName(strongest));
        TempFolder folder;
        const fs::path locked = folder / "locked", free = folder / "free";
        folder.Write("locked/file", "kept");
        folder.Write("free/file", "moves");
        const fs::perms permissions = fs::status(locked).permissions();
        {
            const UnchangeableFolder guard(locked, strongest);
            EXPECT_GE(guard.Means(), strongest);
            SCOPED_TRACE(FolderLockName(guard.Means()));
            const std::vector<std::string> child = guard.ChildEnvironment();
            EXPECT_EQ(child.empty(), guard.Means() != FolderLock::kRefusedRenames);

            EXPECT_NE(rename((locked / "file").c_str(), (locked / "moved").c_str()), 0);
            EXPECT_NE(renameat2(AT_FDCWD, (locked / "file").c_str(), AT_FDCWD, (free / "in").c_str(), RENAME_NOREPLACE),
                      0);
            EXPECT_NE(rename((free / "file").c_str(), (locked / "in").c_str()), 0);
            EXPECT_NE(link((locked / "file").c_str(), (locked / "linked").c_str()), 0);
            EXPECT_EQ(rename((free / "file").c_str(), (free / "moved").c_str()), 0);

            EXPECT_NE(MoveInAChild(locked / "file", locked / "moved", child), 0);
            EXPECT_NE(MoveInAChild(locked / "file", free / "out", child), 0);
            EXPECT_EQ(MoveInAChild(free / "moved", free / "back", child), 0);

            std::vector<std::string> names;
            for (const auto &entry : fs::directory_iterator(locked)) {
                names.push_back(entry.path().filename().string());
            }
            EXPECT_EQ(names, std::vector<std::string>{"file"});
        }
        EXPECT_EQ(ReadWholeFile((locked / "file").string()), "kept");
        EXPECT_EQ(fs::status(locked).permissions(), permissions);
        EXPECT_EQ(rename((locked / "file").c_str(), (locked / "moved").c_str()), 0);
        EXPECT_EQ(MoveInAChild(locked / "moved", locked / "back", {}), 0);
    }
}

} // namespace
