// The single-instance test: a lock file per window class name, held with
// flock for as long as the program runs (the system drops it when the
// process ends, however it ends).
#pragma once

#include <string>

// The lock file's path for a class name: in $XDG_RUNTIME_DIR, else $TMPDIR,
// else /tmp. The name is hashed, so any class name gives a plain file name.
std::string InstanceLockPath(const char16_t *className);
// 0 when this program now holds the lock, 1 when another holder has it, -1
// when the lock file cannot be opened. A program holds one lock at a time:
// taking another releases the first.
int AcquireInstanceLock(const char16_t *className);
void ReleaseInstanceLock();
