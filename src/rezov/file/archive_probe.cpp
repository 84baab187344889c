/*
 * Opens the file at a UTF-8 path, reads at most 64 bytes of it and hands them to Classify.
 * Classify maps the "DX" mark, the format version at offset 2 and the generation field at offset
 * 46 to a probe code. When the file cannot be opened, the same path without its extension is
 * checked instead, which tells a data folder apart from nothing at all.
 */
#include "rezov/file/archive_probe.h"

#include <cstdint>
#include <string>

#include "rezov/file/path_resolve.h"
#include "rezov/file/plain_stream.h"

namespace {

constexpr size_t kProbeHeaderSize = 64;
constexpr size_t kGenerationOffset = 46; // upper half of the flags word at 44

// The order of the checks decides the code. A file without "DX" is NotArchive whatever its size,
// while one with "DX" but fewer than 64 bytes is CannotRead.
int Classify(const uint8_t *header, size_t length) {
    if (length < 2 || header[0] != 'D' || header[1] != 'X') {
        return kArchiveProbeNotArchive;
    }
    if (length < kProbeHeaderSize) {
        return kArchiveProbeCannotRead;
    }
    const unsigned version = header[2] | (header[3] << 8);
    if (version != 8) {
        return kArchiveProbeOldFormat;
    }
    switch (header[kGenerationOffset] | (header[kGenerationOffset + 1] << 8)) {
    case 0:
        return kArchiveProbeKind10;
    case 300:
        return kArchiveProbeKind11;
    case 314:
        return kArchiveProbeKind12;
    case 331:
        return kArchiveProbeKind13;
    default:
        return kArchiveProbeCannotRead;
    }
}

// The path without the extension of its file name; a "." inside a folder name
// is not an extension.
std::string_view WithoutExtension(std::string_view path) {
    // Example: "Data.vesk" gives "Data", while "Data.old/file" is returned whole because its only
    // dot lies before the last separator.
    const size_t dot = path.rfind('.');
    const size_t separator = path.find_last_of("/\\");
    if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
        return path;
    }
    return path.substr(0, dot);
}

} // namespace

int ProbeArchiveVersion(std::string_view path) {
    const std::u16string wide = Utf8ToUtf16(path);
    const StreamHandle stream = PlainFileOpen(wide.c_str(), 0, 0, 0);
    if (stream == 0) {
        return PathExistsIgnoringCase(WithoutExtension(path)) ? kArchiveProbeFolderOnly : kArchiveProbeNothing;
    }
    uint8_t header[kProbeHeaderSize] = {};
    const int64_t read = PlainFileRead(header, 1, kProbeHeaderSize, stream);
    PlainFileClose(stream);
    // A failed read counts as zero bytes, which Classify reports as not an archive.
    return Classify(header, read > 0 ? static_cast<size_t>(read) : 0);
}
