// The key settings file, ArchiveKeys.ini beside the executable: the key
// strings of the archive kinds 10 to 13 and the key parameters of kind 13
// (the key text of its body tables and the filler size of its image buffer).
// No key is built into the program; without the file every kind uses the key
// file's or the default key. Values are never logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rezov/file/encrypted_archive.h"

constexpr char kArchiveKeySettingsFileName[] = "ArchiveKeys.ini";
constexpr int kArchiveKindFirst = 10;
constexpr int kArchiveKindLast = 13;
constexpr int64_t kArchiveFillerSizeMax = 16 * 1024 * 1024;
constexpr size_t kArchiveKeySettingsFileMax = 64 * 1024;

// What the encrypted-image loader needs besides the archive: the filler size
// P of its buffer and the key text (zero-padded; all zero for the default).
struct ArchiveKeyParameters {
    int64_t fillerSize = 0;
    char keyText[kEncryptedKeyTextSize] = {};
};

struct ArchiveKeySettings {
    // Key strings of kinds 10 to 13 (index kind - 10); unset when not given.
    std::optional<std::string> kindKey[kArchiveKindLast - kArchiveKindFirst + 1];
    ArchiveKeyParameters encrypted;
};

// exeFolder (ending with a separator) + kArchiveKeySettingsFileName.
std::string ArchiveKeySettingsPath(std::string_view exeFolder);

// Reads the settings file at path (UTF-8). Lines "Name=value"; blank lines and
// lines starting with ";", "#" or "[" are skipped. A value is the bytes after
// "=" up to the end of the line without surrounding spaces and tabs, or "hex:"
// followed by pairs of hex digits (for any other bytes).
// Names: Kind10Key .. Kind13Key (1 to 63 bytes, no zero byte), Kind13Text (1
// to 64 bytes, no zero byte), Kind13Filler (0 to kArchiveFillerSizeMax).
// A line that cannot be used is skipped and logged by its number and name.
// Returns 0 when there is no file (settings left empty), 1 when every line was
// used, -1 when some were skipped or the file is too large to be a settings file.
int ReadArchiveKeySettings(std::string_view path, ArchiveKeySettings *settings);

// The key string the settings give for a kind, or null.
const std::string *ArchiveKindKeyString(const ArchiveKeySettings &settings, int kind);
