// Folder and path helpers of the game side: the executable's folder, path
// kinds, folder creation below a base, the check that keeps paths from game
// data inside the game folder, file write times and the movie name test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The executable's folder from argv[0] as the program was started: the folder
// of that path when it names one (links are not resolved; a relative folder is
// taken from currentFolder), else currentFolder itself (started by name through
// PATH). The result is absolute when currentFolder is, uses "/" and ends in "/".
std::string ExeFolderFromArgv0(std::string_view argv0, std::string_view currentFolder);
// Sets the executable's folder from argv[0] and the current folder; the entry
// point calls it first thing.
void SetExeFolderFromArgv0(const char *argv0);
// Sets the executable's folder directly ("/" is appended when missing).
void SetExeFolder(std::string_view folder);

// The executable's folder, ending in "/". Until a setter ran, the current folder.
std::u16string GetExeFolderW();
std::string GetExeFolder();

// Kind 0 or 2: the text itself; kind 1: the executable's folder; other kinds: "".
std::string GetPathByKind(std::string_view text, int kind);

// Creates every folder of a relative path below base ("\" read as "/", every
// ".." removed, "//" in the base collapsed; a folder that exists in another
// letter case is used) and returns the part after the path's last "/" (the
// file name). A path containing ":\" creates nothing and gives "". The current
// folder is left as it is.
std::string CreateFolderPath(std::string_view path, std::string_view base);

// True when a path from game data stays inside the game folder: "\" is read as
// "/", and a leading "/", any "..", ":", "%" and "./" refuse it. strict is kept
// for the callers that pass it; every ".." is refused either way.
bool IsSafeRelativePath(std::string_view path, int strict);

// Last-write time as a 64-bit count of 100 ns since 1601-01-01 UTC; 0 when the
// file cannot be found. The path resolves as game paths do ("\" as "/", letter
// case ignored).
uint64_t GetFileWriteTime(const char16_t *path);

// True for a name of at least four characters ending in ".avi", ".mp4",
// ".mpg" or ".ogv" in any letter case.
bool IsMovieFileName(std::string_view name);
