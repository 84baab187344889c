// Plain text files the game writes beside its data (the debug log).
#pragma once

// Writes `text` (up to its terminating zero) to `fileName` (UTF-8), creating
// or replacing the file, with every line feed written as CR LF. 1 after
// writing; 0 when the file cannot be created, after a message box saying so.
int WriteTextFile(const char *text, const char *fileName);
