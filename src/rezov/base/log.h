// The layer's log, Log.txt: UTF-8 with a byte-order mark, a time prefix per
// line and tab indentation; written only in test play. Debugger output goes to
// standard error.
#pragma once

#include "rezov/base/char_code.h"

int WriteLogUtf16(const char16_t *text);
int WriteLogWide(const void *text);
int WriteLogSjis(const char *text);
int WriteErrorLog(const char *text);
int WriteErrorLogFail(const char *text);
int WriteLogWithCode(int code, const char16_t *text);
int PrintLogUtf16(const char16_t *format, ...);
int PrintLogWithCode(int code, const char16_t *format, ...);
int PrintLogWide(const void *format, ...);
int PrintLogSjis(const char *format, ...);
// Our sources hold their message texts in UTF-8 whatever the current char code is.
int WriteLogUtf8(const char *text);

// Writes UTF-16 text as one entry: the time and indent prefix at the start of
// a line, "\n" written as "\r\n". -1 when code is non-zero, else 0.
int WriteLogCore(int code, const char16_t *text);

int IncreaseLogIndent();
int DecreaseLogIndent();
int OpenLogFile();
int CloseLog();
// The game's test-play flag, which SetLogOutputFromSetting reads: the layer
// does not see the game's start-up values.
int SetLogTestPlay(int testPlay);
// The log is on only in test play.
int SetLogOutputFromSetting();
// Sets the folder of Log.txt (a file-system path), used from the next write;
// until set, it is the current directory at the first use.
int SetLogFolder(const char *folder);
