/*
 * Turns relative or drive-style paths into normalized full paths, and splits paths into folder,
 * name and extension. FullPathOf picks a root: a leading separator gives "/", and a run of letters
 * or digits before ':' is kept as given. Anything else starts from the base, which is the stream
 * table's current directory when none is given. AppendComponents then resolves "." and ".." and
 * joins the components with '/'. Every result is copied through CopyCut, which cuts to the buffer
 * without splitting a surrogate pair. The narrow variant converts from the current character code,
 * works in UTF-16 and converts back.
 */
#include "rezov/file/full_path.h"

#include <string>
#include <string_view>

#include "rezov/base/char_code.h"
#include "rezov/file/stream_table.h"

namespace {

constexpr size_t kCurrentDirectoryBytes = 3072;

bool IsSeparator(char16_t unit) {
    return unit == u'/' || unit == u'\\';
}

bool IsDriveRunUnit(char16_t unit) {
    // Surrogate units count as part of a run, so a non-BMP character before ':' still forms a
    // prefix.
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') ||
           (unit >= 0xD800 && unit <= 0xDFFF);
}

// Length of a "letters and digits then ':'" prefix, colon included; 0 when there is none.
size_t DrivePrefixLength(std::u16string_view path) {
    // Example "C:/a" gives 2, "12:x" gives 3, and "C/a:" gives 0 because '/' ends the run before
    // any ':'.
    size_t index = 0;
    while (index < path.size() && IsDriveRunUnit(path[index])) {
        ++index;
    }
    return index > 0 && index < path.size() && path[index] == u':' ? index + 1 : 0;
}

// Takes the last component off: back to the previous separator or ':'. The
// root "/" and a ':' stay.
void RemoveLastComponent(std::u16string &output) {
    // Examples: "/x/y" becomes "/x", "/x" becomes "/", "C:foo" becomes "C:", and "foo" becomes
    // empty.
    size_t index = output.size();
    while (index > 0 && !IsSeparator(output[index - 1]) && output[index - 1] != u':') {
        --index;
    }
    if (index == 0) {
        output.clear();
    } else if (output[index - 1] == u':' || index == 1) {
        output.resize(index);
    } else {
        output.resize(index - 1);
    }
}

void AppendComponents(std::u16string &output, std::u16string_view rest) {
    size_t start = 0;
    // Using <= processes the last component even when rest has no trailing separator. Empty
    // components from doubled separators are skipped.
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) {
            ++end;
        }
        std::u16string_view component = rest.substr(start, end - start);
        if (component == u"..") {
            RemoveLastComponent(output);
        } else if (!component.empty() && component != u".") {
            if (!output.empty() && !IsSeparator(output.back())) {
                output.push_back(u'/');
            }
            output.append(component);
        }
        start = end + 1;
    }
}

// Example "../b/./c" on base "/x/y/": the base is trimmed to "/x/y", ".." gives "/x", "b" gives
// "/x/b", "." is skipped and "c" gives "/x/b/c".
std::u16string FullPathOf(std::u16string_view path, std::u16string_view base) {
    std::u16string output;
    if (!path.empty() && IsSeparator(path[0])) {
        output = u"/";
        AppendComponents(output, path);
    } else if (size_t drive = DrivePrefixLength(path); drive > 0) {
        output.assign(path.substr(0, drive));
        size_t start = drive < path.size() && IsSeparator(path[drive]) ? drive + 1 : drive;
        AppendComponents(output, path.substr(start));
    } else {
        output.assign(base);
        while (output.size() > 1 && IsSeparator(output.back())) {
            output.pop_back();
        }
        AppendComponents(output, path);
    }
    return output;
}

// Copies text into a buffer of the given size, cut at a whole character, terminated.
void CopyCut(std::u16string_view text, char16_t *output, size_t outputBytes) {
    // One unit is kept for the terminator, and an odd byte count rounds down. Example: 4 units and
    // a 5-unit text copy 3 units, or 2 when the third is a lead surrogate.
    size_t units = outputBytes / sizeof(char16_t);
    if (units == 0) {
        return;
    }
    size_t length = text.size() < units - 1 ? text.size() : units - 1;
    if (length > 0 && length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
        --length; // do not split a surrogate pair
    }
    text.copy(output, length);
    output[length] = 0;
}

std::u16string CurrentDirectory() {
    char16_t buffer[kCurrentDirectoryBytes / sizeof(char16_t)];
    // The first unit is zeroed so the buffer reads as an empty string if nothing is written into
    // it.
    buffer[0] = 0;
    StreamGetCurrentDirectory(buffer, sizeof buffer);
    return buffer;
}

// Text in the current character code as UTF-16.
std::u16string WidenCurrent(const void *text) {
    // The first call, with no output, measures the UTF-16 size in bytes. The second fills the
    // string, which is then trimmed at its first zero unit.
    int bytes = ConvertStringCharCode(text, -1, CurrentCharCodeFormat, nullptr, SIZE_MAX, kCharCodeUtf16LE);
    if (bytes <= 0) {
        return {};
    }
    std::u16string wide(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
    ConvertStringCharCode(text, -1, CurrentCharCodeFormat, wide.data(), wide.size() * sizeof(char16_t),
                          kCharCodeUtf16LE);
    wide.resize(std::u16string_view(wide.c_str()).size());
    return wide;
}

} // namespace

int ConvertToFullPath(const char16_t *path, char16_t *output, size_t outputBytes, const char16_t *base) {
    std::u16string current;
    // When path is null, the base itself is returned as given, not normalized. The result is
    // always 0, truncated if the buffer is short.
    if (base == nullptr) {
        current = CurrentDirectory();
        base = current.c_str();
    }
    if (path == nullptr) {
        CopyCut(base, output, outputBytes);
        return 0;
    }
    CopyCut(FullPathOf(path, base), output, outputBytes);
    return 0;
}

int ConvertToFullPathNarrow(const void *path, void *output, size_t outputBytes, const void *base) {
    // A zero character code format means none is set yet, so defaults are loaded before any
    // conversion.
    if (CurrentCharCodeFormat == 0) {
        SetDefaultCharCodes();
    }
    std::u16string wideBase = base != nullptr ? WidenCurrent(base) : CurrentDirectory();
    std::u16string result = path != nullptr ? FullPathOf(WidenCurrent(path), wideBase) : wideBase;
    ConvertStringCharCode(result.c_str(), -1, kCharCodeUtf16LE, output, outputBytes, CurrentCharCodeFormat);
    return 0;
}

int SplitPathName(const char16_t *path, char16_t *fileName, size_t fileNameBytes, char16_t *directory,
                  size_t directoryBytes) {
    std::u16string_view text(path);
    // ':' also splits, so "C:x" gives name "x" and folder "C". The folder never includes the
    // separator: "C:/a/b.txt" gives "C:/a" and "b.txt".
    size_t split = text.find_last_of(u"/\\:");
    if (split == std::u16string_view::npos) {
        if (fileName != nullptr) {
            CopyCut(text, fileName, fileNameBytes);
        }
        if (directory != nullptr) {
            CopyCut(u"", directory, directoryBytes);
        }
        return 0;
    }
    if (fileName != nullptr) {
        CopyCut(text.substr(split + 1), fileName, fileNameBytes);
    }
    if (directory != nullptr) {
        CopyCut(text.substr(0, split), directory, directoryBytes);
    }
    return 0;
}

int SplitFileExtension(const char16_t *path, char16_t *baseName, char16_t *extension) {
    char16_t fileName[256];
    // The name is held in 256 units, so longer names are cut before the extension is looked for.
    // The base name output is assumed to hold 128 units.
    SplitPathName(path, fileName, sizeof fileName, nullptr, 0);
    std::u16string_view name(fileName);
    // The extension is whatever follows the last dot. For example, "a.tar.gz" gives "a.tar" and
    // "gz", and ".bashrc" gives an empty base name.
    size_t dot = name.find_last_of(u'.');
    std::u16string_view stem = dot == std::u16string_view::npos ? name : name.substr(0, dot);
    std::u16string_view suffix = dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
    if (baseName != nullptr) {
        CopyCut(stem, baseName, 128 * sizeof(char16_t));
    }
    if (extension != nullptr) {
        CopyCut(suffix, extension, kSplitExtensionBytes);
    }
    return 0;
}
