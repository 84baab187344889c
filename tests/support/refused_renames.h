// Renames and hard links that touch an entry of a chosen folder fail with
// EACCES, as in a folder without write permission, whatever rights the
// process has. It stands in for a folder that may not change where neither
// the immutable flag nor permission bits bind (root in a container).
//
// The test programs carry their own definitions of rename, renameat,
// renameat2, link and linkat (tests/support is linked into each), which pass
// every other call on to the C library. A player started by a test gets the
// same definitions as a preloaded library (the build's
// VESK_REFUSED_RENAMES_LIBRARY) and the folder in VESK_REFUSED_RENAMES.
#pragma once

#include <filesystem>

inline constexpr char kRefusedRenamesFolderVariable[] = "VESK_REFUSED_RENAMES";
inline constexpr char kRefusedRenamesLibraryVariable[] = "VESK_REFUSED_RENAMES_LIBRARY";

// Refuses renames and links in `folder` in this process until AllowRenamesIn
// is called for it; false when the folder cannot be resolved or too many are
// refused already.
bool RefuseRenamesIn(const std::filesystem::path &folder);
void AllowRenamesIn(const std::filesystem::path &folder);
