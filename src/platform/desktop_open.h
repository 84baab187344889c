// Opening a file with the desktop's default program: "xdg-open" started with
// posix_spawnp and an argument vector, never through a shell, and not waited
// for (a thread of its own reaps it when it ends).
#pragma once

#include <string>
#include <vector>

// Starts a program found through PATH with these arguments (argv[0] is the
// program's name). 0, or the errno value of the failure (ENOENT when the
// program is not installed).
using PlatformSpawnFunction = int (*)(const std::vector<std::string> &arguments);

// The real starter: posix_spawnp, the child reaped in the background.
int SpawnDetachedProcess(const std::vector<std::string> &arguments);
// Replaces the starter that OpenWithDesktop uses (tests); null restores the real one.
void SetPlatformSpawnFunction(PlatformSpawnFunction spawn);

// Opens a file or folder with the desktop's default program: 0, or the errno
// value of a start that failed.
int OpenWithDesktop(const std::string &path);
