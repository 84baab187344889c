#include "rezov/file/key_file.h"

#include <vector>

#include "rezov/base/crt_random.h"
#include "rezov/file/archive_probe.h"
#include "rezov/file/path_resolve.h"
#include "rezov/file/plain_stream.h"

namespace {

constexpr const char *kKeyFileBaseNames[] = {"Game", "List", "Data2", "GameFile", "BasicData2"};
constexpr const char *kKeyFileExtensions[] = {".vesk",   ".data",    ".pak", ".bin",
                                              ".assets", ".content", ".res", ".resource"};

// Reads up to limit bytes of the file at path; false when it cannot be opened.
bool ReadFileHead(std::string_view path, size_t limit, std::vector<uint8_t> *out) {
    const std::u16string wide = Utf8ToUtf16(path);
    const StreamHandle stream = PlainFileOpen(wide.c_str(), 0, 0, 0);
    if (stream == 0) {
        return false;
    }
    out->assign(limit, 0);
    const int64_t read = PlainFileRead(out->data(), 1, limit, stream);
    PlainFileClose(stream);
    out->resize(read > 0 ? static_cast<size_t>(read) : 0);
    return true;
}

} // namespace

void ScrambleKeyFile(uint8_t *file) {
    CrtSrand(file[kKeyFileSeedOffset]);
    for (size_t i = kKeyFileScrambleStart; i < kKeyFileEndOffset; ++i) {
        file[i] ^= static_cast<uint8_t>(CrtRand() >> 12);
    }
}

std::string DefaultKeyFilePath(std::string_view exeFolder, std::string_view dataFolder) {
    std::string path(exeFolder);
    path += dataFolder;
    path += "GameFile.";
    path += "data";
    return path;
}

std::string ReadKeyFile(std::string_view path) {
    // Bytes after the end mark are not read; a shorter file holds no key.
    std::vector<uint8_t> file;
    if (!ReadFileHead(path, kKeyFileSize, &file) || file.size() != kKeyFileSize) {
        return {};
    }
    ScrambleKeyFile(file.data());
    const size_t length = file[kKeyFileLengthOffset];
    if (file[kKeyFileEndOffset] != kKeyFileEndMark) {
        return {};
    }
    // The key holds at most kKeyFileKeyMax bytes: a longer length keeps its
    // stride but only the first bytes are taken.
    std::string key;
    if (length > 0) {
        const size_t stride = kKeyFileKeySpan / length;
        const size_t count = length < kKeyFileKeyMax ? length : kKeyFileKeyMax;
        for (size_t k = 0; k < count; ++k) {
            key.push_back(static_cast<char>(file[kKeyFileKeyOffset + k * stride]));
        }
    }
    return key;
}

std::string SetupArchiveKey(int mode, std::string_view exeFolder, std::string_view dataFolder) {
    std::string base(exeFolder);
    if (mode == kKeySearchInDataFolder) {
        // The data folder without its final character, then a separator.
        if (!dataFolder.empty()) {
            base += dataFolder.substr(0, dataFolder.size() - 1);
        }
        base += '/';
    } else if (mode != kKeySearchBesideExe) {
        return {};
    }
    std::string candidate;
    bool found = false;
    for (const char *name : kKeyFileBaseNames) {
        for (const char *extension : kKeyFileExtensions) {
            candidate = base + name + extension;
            if (PathExistsIgnoringCase(candidate) && ProbeArchiveVersion(candidate) == kArchiveProbeNotArchive) {
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    // After a search that found nothing the last candidate is tried all the same.
    std::vector<uint8_t> head;
    if (!ReadFileHead(candidate, 1, &head) || head.empty() || head[0] != kKeyFileKindMark) {
        return {};
    }
    return ReadKeyFile(DefaultKeyFilePath(exeFolder, dataFolder));
}
