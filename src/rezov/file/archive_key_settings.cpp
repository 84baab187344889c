/*
 * Reads the key settings file into an ArchiveKeySettings. ReadArchiveKeySettings splits the file
 * into lines, skips blanks, comments and section heads, and splits each remaining line at its
 * first "=". DecodeValue turns the value into bytes, and ApplySetting checks the limits and stores
 * them. A line that fails at any step goes to LogSkippedLine, which logs its number and, only when
 * IsKnownName accepts it, its name, so no value reaches the log. The file buffer and every decoded
 * value are zero-filled before they are released.
 */
#include "rezov/file/archive_key_settings.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>
#include <vector>

#include "rezov/base/log.h"
#include "rezov/file/archive_key.h"
#include "rezov/file/path_resolve.h"
#include "rezov/file/plain_stream.h"

namespace {

constexpr std::string_view kHexPrefix = "hex:";

// Gives the value of one hex digit in either case, or -1 for any other character. DecodeValue
// refuses the whole value when it gets -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The value's bytes: as written, or decoded from "hex:..."; false when the hex form is malformed.
bool DecodeValue(std::string_view text, std::string *out) {
    // Without the prefix, the text is the value as it stands, so a value that itself begins with
    // "hex:" can only be written in hex form. Example: "hex:4142" gives the two bytes 'A' and 'B',
    // while "hex:414" fails on its odd length.
    if (text.substr(0, kHexPrefix.size()) != kHexPrefix) {
        out->assign(text);
        return true;
    }
    text.remove_prefix(kHexPrefix.size());
    if (text.size() % 2 != 0) {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out->push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// A key of 1 to maxBytes bytes without a zero byte (keys are zero-terminated texts).
bool IsUsableKey(const std::string &value, size_t maxBytes) {
    return !value.empty() && value.size() <= maxBytes && value.find('\0') == std::string::npos;
}

// Applies one setting; false when the name is unknown or the value unusable.
bool ApplySetting(std::string_view name, const std::string &value, ArchiveKeySettings *settings) {
    for (int kind = kArchiveKindFirst; kind <= kArchiveKindLast; ++kind) {
        // Names are matched without regard to ASCII case, so "kind12key" also sets kind 12, which
        // is stored at index 12 - 10 = 2.
        if (EqualIgnoringAsciiCase(name, "Kind" + std::to_string(kind) + "Key")) {
            if (!IsUsableKey(value, kArchiveKeyStringMax)) {
                return false;
            }
            settings->kindKey[kind - kArchiveKindFirst] = value;
            return true;
        }
    }
    if (EqualIgnoringAsciiCase(name, "Kind13Text")) {
        if (!IsUsableKey(value, kEncryptedKeyTextSize)) {
            return false;
        }
        // The key text is a fixed zero-padded array. Clearing it first means a shorter Kind13Text
        // leaves no bytes of an earlier, longer one. IsUsableKey has already limited the value to
        // the array's size, so the copy stays inside it.
        std::fill(std::begin(settings->encrypted.keyText), std::end(settings->encrypted.keyText), '\0');
        value.copy(settings->encrypted.keyText, value.size());
        return true;
    }
    if (EqualIgnoringAsciiCase(name, "Kind13Filler")) {
        int64_t filler = -1;
        // from_chars must consume the whole value and takes no leading "+". "12x", "+5" or an
        // empty value fails, as does any number below 0 or above kArchiveFillerSizeMax.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), filler);
        if (error != std::errc() || end != value.data() + value.size() || filler < 0 ||
            filler > kArchiveFillerSizeMax) {
            return false;
        }
        settings->encrypted.fillerSize = filler;
        return true;
    }
    return false;
}

// Holds the same set of names that ApplySetting accepts. It is used only to decide whether a
// skipped line's name may be printed.
bool IsKnownName(std::string_view name) {
    for (int kind = kArchiveKindFirst; kind <= kArchiveKindLast; ++kind) {
        if (EqualIgnoringAsciiCase(name, "Kind" + std::to_string(kind) + "Key")) {
            return true;
        }
    }
    return EqualIgnoringAsciiCase(name, "Kind13Text") || EqualIgnoringAsciiCase(name, "Kind13Filler");
}

void LogSkippedLine(size_t lineNumber, std::string_view name) {
    // The line number, and the name only when it is a known one: a line
    // written wrongly may hold a key anywhere.
    std::string text = std::string(kArchiveKeySettingsFileName) + " " + std::to_string(lineNumber) + " 行目";
    if (IsKnownName(name)) {
        text += " (" + std::string(name) + ")";
    }
    text += " の設定は使用できないため無視しました\n";
    WriteLogUtf8(text.c_str());
}

} // namespace

// No separator is added here, so exeFolder must already end with one.
std::string ArchiveKeySettingsPath(std::string_view exeFolder) {
    return std::string(exeFolder) + kArchiveKeySettingsFileName;
}

int ReadArchiveKeySettings(std::string_view path, ArchiveKeySettings *settings) {
    const std::u16string wide = Utf8ToUtf16(path);
    const StreamHandle stream = PlainFileOpen(wide.c_str(), 0, 0, 0);
    if (stream == 0) {
        return 0;
    }
    // One byte more than the limit is asked for, so a read that fills the buffer shows the file is
    // over the limit. A failed read (negative count) is reported the same way as a file that is
    // too large.
    std::string content(kArchiveKeySettingsFileMax + 1, '\0');
    const int64_t read = PlainFileRead(content.data(), 1, content.size(), stream);
    PlainFileClose(stream);
    if (read < 0 || static_cast<size_t>(read) > kArchiveKeySettingsFileMax) {
        WriteLogUtf8((std::string(kArchiveKeySettingsFileName) + " が大きすぎるため読み込みませんでした\n").c_str());
        return -1;
    }
    content.resize(static_cast<size_t>(read));

    bool skipped = false;
    size_t lineNumber = 0;
    std::string_view rest = content;
    // Lines end at "\n", and a "\r" just before it is dropped, so CRLF and LF files read the same.
    // The last line needs no newline. lineNumber counts every line, including skipped ones, so the
    // logged numbers match the file.
    while (!rest.empty()) {
        ++lineNumber;
        const size_t lineEnd = rest.find('\n');
        std::string_view line = rest.substr(0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // A UTF-8 byte-order mark at the start of the file.
        if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
            line.remove_prefix(3);
        }
        const std::string_view trimmed = Trim(line);
        // The skip test uses the trimmed line, so an indented ";" or "[" still marks a comment or
        // section head.
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' || trimmed.front() == '[') {
            continue;
        }
        // The "=" is searched for in the untrimmed line, and name and value are trimmed
        // separately. Example: "  Kind10Key = abc " gives the name "Kind10Key" and the value
        // "abc". A line without "=" gets an empty name, which LogSkippedLine never prints.
        const size_t equals = line.find('=');
        const std::string_view name =
            equals == std::string_view::npos ? std::string_view() : Trim(line.substr(0, equals));
        std::string value;
        if (equals == std::string_view::npos || !DecodeValue(Trim(line.substr(equals + 1)), &value) ||
            !ApplySetting(name, value, settings)) {
            LogSkippedLine(lineNumber, name);
            skipped = true;
        }
        // Each decoded value is overwritten before the next line, and the whole buffer after the
        // loop. This keeps key bytes out of freed memory; settings hold their own copies.
        std::fill(value.begin(), value.end(), '\0');
    }
    std::fill(content.begin(), content.end(), '\0');
    // An unusable line does not stop the reading: later lines are still applied, and -1 only
    // reports that some line was skipped.
    return skipped ? -1 : 1;
}

const std::string *ArchiveKindKeyString(const ArchiveKeySettings &settings, int kind) {
    if (kind < kArchiveKindFirst || kind > kArchiveKindLast) {
        return nullptr;
    }
    // An unset optional gives null, which lets the caller fall back to another key.
    const std::optional<std::string> &key = settings.kindKey[kind - kArchiveKindFirst];
    return key ? &*key : nullptr;
}
