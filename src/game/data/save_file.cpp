// Save file container: header, checksum, packing, scramble and safe writing.
#include "game/data/save_file.h"

#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/shell/error_box.h"
#include "game/shell/path_helpers.h"
#include "rezov/base/crt_random.h"
#include "rezov/file/path_resolve.h"

namespace {

// Adds the bytes modulo 256, so the sum wraps (200 + 100 gives 44); an empty range gives 0.
uint8_t ByteSumOf(std::span<const uint8_t> range) {
    uint8_t sum = 0;
    for (const uint8_t byte : range) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    return sum;
}

// Little-endian: bytes 0x10, 0x01, 0, 0 give 0x0110 = 272. The caller must ensure bytes [at, at +
// 4) exist; nothing is checked here.
uint32_t ReadU32(const std::vector<uint8_t> &bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Little-endian counterpart of ReadU32: 300 is stored as 0x2C, 0x01, 0, 0. The vector must already
// hold at + 4 bytes.
void StoreU32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The 16 bytes at `at`, at any alignment.
template <typename Lane> Lane LaneAt(const uint8_t *at) {
    // memcpy rather than a pointer cast, so an unaligned start such as offset 20 is a valid load.
    Lane lane;
    std::memcpy(&lane, at, sizeof lane);
    return lane;
}

// ASCII only: bytes outside 'A'..'Z', including every byte of a UTF-8 sequence, pass unchanged, so
// the result does not depend on the locale.
std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

} // namespace

// With the default prefix, slot 3 becomes "Save/SaveData03.sav", returned as
// "save/savedata03.sav".
std::string BuildSaveFileName(int32_t slot, const std::string &prefix) {
    if (slot < 0) {
        return std::string();
    }
    std::string name = prefix;
    if (slot > 0) {
        char number[16];
        // "%.2i" means at least two digits: 7 gives "07", 123 gives "123". Sixteen bytes hold any
        // positive int32 plus ".sav".
        std::snprintf(number, sizeof number, "%.2i.sav", slot);
        name += number;
    }
    // Backslashes become slashes before the safety check, so a Windows-style separator is checked
    // like any other.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || !IsSafeRelativePath(name, 1)) {
        return std::string();
    }
    // Lower-casing comes after the check; it changes only letters, so the checked shape of the
    // path is kept.
    return LowerCase(name);
}

std::string BuildSavePath(int32_t slot, const std::string &prefix) {
    const std::string name = BuildSaveFileName(slot, prefix);
    // An empty name passes through as an empty path, so callers test a single value for refusal.
    return name.empty() ? std::string() : GetExeFolder() + name;
}

std::string SavePathOnDisk(const std::string &path) {
    return ResolvePathIgnoringCase(path);
}

// The result comes from XOR-ing every byte of image[20, stop) and then mixing that byte with the
// key. XOR does not depend on grouping, so the 64-byte lanes, 8-byte words and single bytes give
// the same byte as a plain byte loop. Bytes below 20 hold the checksum itself and are never
// included. When stop is 20 or less, x stays 0.
uint16_t ComputeSaveChecksum(uint8_t key, std::span<const uint8_t> image, size_t end) {
    // The XOR of the bytes, eight at a time, folded to one byte.
    const size_t stop = std::min(end, image.size());
    // Four independent 16-byte lanes, so that the loads are not one chain
    // and each step takes a whole cache line.
    using Lane = uint64_t __attribute__((vector_size(16)));
    Lane lane0 = {0, 0};
    Lane lane1 = lane0;
    Lane lane2 = lane0;
    Lane lane3 = lane0;
    size_t i = kSaveHeaderBytes;
    for (; i + 64 <= stop; i += 64) {
        lane0 ^= LaneAt<Lane>(image.data() + i);
        lane1 ^= LaneAt<Lane>(image.data() + i + 16);
        lane2 ^= LaneAt<Lane>(image.data() + i + 32);
        lane3 ^= LaneAt<Lane>(image.data() + i + 48);
    }
    // The four lanes fold into one, then its two 64-bit halves into one word.
    const Lane lanes = lane0 ^ lane1 ^ lane2 ^ lane3;
    uint64_t wide = lanes[0] ^ lanes[1];
    // Whole 8-byte words that remain after the last 64-byte block.
    for (; i + 8 <= stop; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, image.data() + i, 8);
        wide ^= word;
    }
    uint32_t x = 0;
    // The fewer than 8 tail bytes are XOR-ed directly into x.
    for (; i < stop; ++i) {
        x ^= image[i];
    }
    // Folds the eight bytes of the word into x, which completes the byte-wise XOR.
    for (int shift = 0; shift < 64; shift += 8) {
        x ^= static_cast<uint8_t>(wide >> shift);
    }
    x &= 0xFF;
    const uint32_t k = key;
    uint32_t result = 0;
    // Mixing depends on key % 3. For example, key 6 and x 0x10 take case 0: (6 ^ 16) = 22, then 22
    // * 7 + 17 = 171, so the checksum is 0x00AB.
    switch (k % 3) {
    case 0:
        result = ((k ^ x) * 7) + 17;
        break;
    case 1:
        result = (((k >> 4) | (k << 4)) ^ x ^ 0x55) + k;
        break;
    default:
        // Multiplication binds tighter than ^, so this is ((~k ^ x) + 0x33) * 3, then XOR k. ~k
        // sets the high bits, and unsigned wrap-around is well defined.
        result = (((~k) ^ x) + 0x33) * 3 ^ k;
        break;
    }
    // Only the low 16 bits are kept, and they are stored in header bytes 4 and 7.
    return static_cast<uint16_t>(result & 0xFFFF);
}

// Bytes 20..27 of the image are cleared before the checksum, and DecodeSaveFile clears them again
// after unpacking, so both sides checksum the same zeros there.
std::vector<uint8_t> EncodeSaveFile(std::vector<uint8_t> image, uint32_t seed) {
    if (image.size() < kSaveFrontBytes) {
        image.resize(kSaveFrontBytes);
    }
    std::fill(image.begin() + kSaveHeaderBytes, image.begin() + kSaveFrontBytes, 0);
    // Seeding makes the keys and the header filler depend only on `seed`.
    CrtSrand(seed);
    uint8_t keys[3];
    for (uint8_t &key : keys) {
        key = static_cast<uint8_t>((CrtRand() >> 4) & 0xFF);
    }
    // One redraw when all three keys are zero, because a reader takes all-zero keys as "no key"
    // (anyKey false).
    if (keys[0] == 0 && keys[1] == 0 && keys[2] == 0) {
        for (uint8_t &key : keys) {
            key = static_cast<uint8_t>((CrtRand() >> 4) & 0xFF);
        }
    }
    for (size_t i = 0; i < kSaveHeaderBytes; ++i) {
        image[i] = static_cast<uint8_t>((CrtRand() >> 8) & 0xFF);
    }
    // The checksum covers the unpacked image from byte 20 up to its end.
    const uint16_t checksum = ComputeSaveChecksum(image[9], image, image.size());

    const int raw = static_cast<int>(image.size() - kSaveFrontBytes);
    // Packed into room that is neither cleared nor kept: the bound is about
    // the body's size, the packed body mostly far smaller.
    const int bound = LZ4_compressBound(raw);
    const std::unique_ptr<char[]> room = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(bound));
    // LZ4_compress_default returns 0 on failure; std::max keeps the appended length at zero or
    // more.
    const int packed =
        LZ4_compress_default(reinterpret_cast<const char *>(image.data() + kSaveFrontBytes), room.get(), raw, bound);
    std::vector<uint8_t> file;
    file.reserve(kSaveFrontBytes + static_cast<size_t>(std::max(packed, 0)));
    file.insert(file.end(), image.begin(), image.begin() + kSaveFrontBytes);
    const uint8_t *packedBytes = reinterpret_cast<const uint8_t *>(room.get());
    file.insert(file.end(), packedBytes, packedBytes + std::max(packed, 0));
    // The sizes are stored only after the front bytes are copied, so they are absent from the
    // image that was checksummed.
    StoreU32(file, 20, static_cast<uint32_t>(raw));
    StoreU32(file, 24, static_cast<uint32_t>(packed));

    uint8_t byteSum = 0;
    // Scrambles [20, end) of the file, size fields included, and fills byteSum. The reader
    // unscrambles before reading the sizes.
    ScrambleDataBlock(file, kSaveHeaderBytes, static_cast<int64_t>(file.size()), keys, -1, &byteSum, 2, nullptr);
    // Formats 1 and 2 use this header layout: keys in bytes 0, 1 and 5, byte sum in 3, checksum
    // high byte in 4 and low byte in 7, format in 8, and 'U' in 6, which the reader turns into the
    // cursor's UTF-8 flag.
    file[0] = keys[0];
    file[1] = keys[1];
    file[5] = keys[2];
    file[3] = byteSum;
    file[4] = static_cast<uint8_t>(checksum >> 8);
    file[7] = static_cast<uint8_t>(checksum & 0xFF);
    file[8] = 2;
    file[6] = 'U';
    return file;
}

SaveReadStatus DecodeSaveFile(std::vector<uint8_t> file, SaveCursor &cursor, SaveFileInfo *info) {
    if (file.size() < kSaveHeaderBytes) {
        return SaveReadStatus::kUnreadable;
    }
    const uint8_t format = file[8];
    if (format > 2) {
        return SaveReadStatus::kNewerFormat;
    }
    uint8_t keys[3];
    uint8_t byteSum = 0;
    // Format 0 keeps its keys in bytes 0, 3 and 9 and its byte sum in byte 2; formats 1 and 2 use
    // bytes 0, 1, 5 and 3. The last argument to ScrambleDataBlock differs per format.
    if (format == 0) {
        keys[0] = file[0];
        keys[1] = file[3];
        keys[2] = file[9];
        byteSum = file[2];
        ScrambleDataBlock(file, kSaveHeaderBytes, static_cast<int64_t>(file.size()), keys, 0, nullptr, 1, nullptr);
    } else {
        keys[0] = file[0];
        keys[1] = file[1];
        keys[2] = file[5];
        byteSum = file[3];
        ScrambleDataBlock(file, kSaveHeaderBytes, static_cast<int64_t>(file.size()), keys, 0, nullptr, 2, nullptr);
    }
    // Recorded so that VerifySaveBody checks the byte sum only when some key is set.
    const bool anyKey = keys[0] != 0 || keys[1] != 0 || keys[2] != 0;
    size_t bodyStart = kSaveHeaderBytes;
    if (format == 2) {
        if (file.size() < kSaveFrontBytes) {
            return SaveReadStatus::kBroken;
        }
        const uint32_t raw = ReadU32(file, 20);
        const uint32_t packed = ReadU32(file, 24);
        // Both sizes are bounded before anything is allocated by them.
        if (packed != file.size() - kSaveFrontBytes || raw == 0 || raw > kMaximumSaveBodyBytes ||
            packed > static_cast<uint32_t>(LZ4_compressBound(static_cast<int>(raw)))) {
            return SaveReadStatus::kBroken;
        }
        // Bytes the cursor brings are room for the image: all of it is written below.
        std::vector<uint8_t> image = std::move(cursor.buffer);
        image.resize(kSaveFrontBytes + raw);
        // Front bytes are copied after unscrambling, so the image header is readable.
        std::copy(file.begin(), file.begin() + kSaveFrontBytes, image.begin());
        const int unpacked = LZ4_decompress_safe(reinterpret_cast<const char *>(file.data() + kSaveFrontBytes),
                                                 reinterpret_cast<char *>(image.data() + kSaveFrontBytes),
                                                 static_cast<int>(packed), static_cast<int>(raw));
        // A body that unpacks to fewer bytes than raw is treated as damaged, not padded.
        if (unpacked < 0 || static_cast<uint32_t>(unpacked) != raw) {
            return SaveReadStatus::kBroken;
        }
        // Restores the zeros at 20..27 that EncodeSaveFile checksummed.
        std::fill(image.begin() + kSaveHeaderBytes, image.begin() + kSaveFrontBytes, 0);
        file = std::move(image);
        bodyStart = kSaveFrontBytes;
    }
    // The body must start with the mark byte 25, and the cursor starts just past it.
    if (file.size() < bodyStart + 1 || file[bodyStart] != kSaveBodyMark) {
        return SaveReadStatus::kBroken;
    }
    if (info != nullptr) {
        info->format = format;
        info->anyKey = anyKey;
        info->byteSum = byteSum;
        // Rebuilt in the order EncodeSaveFile split it: byte 4 is the high byte, byte 7 the low
        // byte.
        info->checksum = static_cast<uint16_t>(file[4] << 8 | file[7]);
        info->checksumKey = file[9];
    }
    cursor.buffer = std::move(file);
    cursor.position = bodyStart + 1;
    cursor.overflow = false;
    cursor.measureOnly = false;
    cursor.utf8 = cursor.buffer[6] == 'U';
    return SaveReadStatus::kOk;
}

bool VerifySaveBody(SaveCursor &cursor, const SaveFileInfo &info) {
    // More than 200 unread bytes fail. With a 1000-byte buffer, position 799 gives 999 < 1000 and
    // fails; position 800 passes.
    if (cursor.overflow || cursor.position + 200 < cursor.buffer.size()) {
        return false;
    }
    // The body must end with the same mark byte it started with.
    if (cursor.ReadByte() != kSaveBodyMark || cursor.overflow) {
        return false;
    }
    const std::span<const uint8_t> image(cursor.buffer);
    // Both sums run over [20, position), which covers the lead mark, the blocks read and the
    // closing mark. For format 2 this range also covers the cleared size bytes.
    if (info.format <= 1 && info.anyKey &&
        ByteSumOf(image.subspan(kSaveHeaderBytes, cursor.position - kSaveHeaderBytes)) != info.byteSum) {
        return false;
    }
    if (info.format >= 1 && ComputeSaveChecksum(info.checksumKey, image, cursor.position) != info.checksum) {
        return false;
    }
    return true;
}

namespace {

constexpr std::string_view kTemporaryMark = ".tmp";
constexpr size_t kTemporaryUniqueLength = 6; // what mkstemp puts in place of "XXXXXX"

// ASCII letters and digits, the only characters accepted in the six-character unique part.
bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Removes the regular files of `folder` whose names `matches` accepts.
template <typename Matches> void RemoveTemporariesIn(const std::string &folder, Matches matches) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        if (matches(name) && it->symlink_status(statusError).type() == std::filesystem::file_type::regular) {
            std::filesystem::remove(it->path(), statusError);
        }
    }
}

// Keeps the trailing slash: "save/a.sav" gives "save/". A path without a slash gives ".".
std::string FolderPart(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The name of the file whose temporary `name` is, or "" when `name` is no
// temporary file name of the writer.
std::string_view TemporaryTarget(std::string_view name) {
    const size_t suffixLength = kTemporaryMark.size() + kTemporaryUniqueLength;
    if (name.size() <= suffixLength) {
        return {};
    }
    const std::string_view base = name.substr(0, name.size() - suffixLength);
    const std::string_view suffix = name.substr(base.size());
    const bool temporary =
        suffix.substr(0, kTemporaryMark.size()) == kTemporaryMark &&
        std::all_of(suffix.begin() + static_cast<std::ptrdiff_t>(kTemporaryMark.size()), suffix.end(), IsLetterOrDigit);
    return temporary ? base : std::string_view();
}

// True for the file name of a numbered save in any letter case: the default
// prefix's name, two or more digits and ".sav".
bool IsNumberedSaveName(std::string_view name) {
    const std::string_view prefix(kDefaultSavePrefix);
    const std::string_view stem = prefix.substr(prefix.rfind('/') + 1);
    constexpr std::string_view kExtension = ".sav";
    if (name.size() < stem.size() + 2 + kExtension.size()) {
        return false;
    }
    const std::string_view number = name.substr(stem.size(), name.size() - stem.size() - kExtension.size());
    return EqualIgnoringAsciiCase(name.substr(0, stem.size()), stem) &&
           EqualIgnoringAsciiCase(name.substr(name.size() - kExtension.size()), kExtension) &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool IsTemporaryFileName(std::string_view name, std::string_view target) {
    const std::string_view base = TemporaryTarget(name);
    // An empty target accepts the temporary file of any target.
    return !base.empty() && (target.empty() || base == target);
}

void RemoveStaleSaveTemporaries() {
    // Slot 1's path yields the folder of all numbered saves, resolved to the letter case it has on
    // disk.
    const std::string folder = SavePathOnDisk(FolderPart(BuildSavePath(1, kDefaultSavePrefix)));
    RemoveTemporariesIn(folder, [](const std::string &name) { return IsNumberedSaveName(TemporaryTarget(name)); });
}

bool WriteFileReplacing(const std::string &path, std::span<const uint8_t> bytes, std::string *error) {
    // rfind returning npos wraps to index 0, so a path with no slash is its own target name.
    const std::string target = path.substr(path.rfind('/') + 1);
    RemoveTemporariesIn(FolderPart(path), [&](const std::string &name) { return IsTemporaryFileName(name, target); });
    const std::string temporary = path + std::string(kTemporaryMark) + "XXXXXX";
    // mkstemp needs a writable, NUL-terminated buffer ending in "XXXXXX", and it rewrites those
    // six characters in place.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    // The temporary file sits in the target's folder, so the final rename stays on one file
    // system.
    const int fd = mkstemp(name.data());
    // The message reads errno when fail is called, so each path restores errno after its cleanup
    // calls.
    auto fail = [&](const char *what) {
        if (error != nullptr) {
            *error = std::string(what) + ": " + std::strerror(errno);
        }
        return false;
    };
    if (fd < 0) {
        return fail("cannot create the temporary file");
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried without counting it as an error.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int saved = errno;
            close(fd);
            unlink(name.data());
            // A write that returns 0 may leave errno at 0; ENOSPC is reported in that case.
            errno = saved == 0 ? ENOSPC : saved;
            return fail("cannot write the file");
        }
        written += static_cast<size_t>(n);
    }
    // Ordinary permissions for a user file (mkstemp makes it private).
    fchmod(fd, 0644);
    // Data reaches the disk before the rename, so the new name never points at an unflushed file.
    if (fsync(fd) != 0) {
        const int saved = errno;
        close(fd);
        unlink(name.data());
        errno = saved;
        return fail("cannot flush the file");
    }
    if (close(fd) != 0) {
        unlink(name.data());
        return fail("cannot close the file");
    }
    // POSIX rename replaces the target atomically: a reader sees either the old file or the
    // complete new one.
    if (std::rename(name.data(), path.c_str()) != 0) {
        const int saved = errno;
        unlink(name.data());
        errno = saved;
        return fail("cannot replace the file");
    }
    return true;
}

int64_t FreeDiskBytes(const std::string &folder) {
    struct statvfs info {};
    // An empty folder means the current directory.
    if (statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) {
        return -1;
    }
    // f_bavail counts the blocks available to unprivileged users, and f_frsize is the unit of
    // those counts.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

std::string RenameBrokenSave(const std::string &path) {
    // MoveFileAside returns "" when the file could not be moved; the same value is returned to the
    // caller.
    const std::string newName = MoveFileAside(path, ".broken");
    if (newName.empty()) {
        // The folder may not change (or the file went meanwhile): the box names
        // the file that kept its name.
        ShowErrorBox(true,
                     OwnText("セーブデータが破損していますが、.brokenファイルに置き換えられませんでした",
                             "The save data is damaged, but it could not be replaced with a .broken file"),
                     SavePathOnDisk(path).c_str(), "");
        return newName;
    }
    ShowErrorBox(true, GetLocalizedText(u"セーブデータが破損しています、.brokenファイルに置き換えました"),
                 newName.c_str(), "");
    return newName;
}
