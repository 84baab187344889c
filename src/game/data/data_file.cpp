/*
 * Loads a data file whole into a buffer the cursor owns, decodes its header, unscrambles the body
 * in place and, once the loader has parsed it, checks a byte sum, with a damaged file renamed,
 * reported and the process ended. The usual order is Load, then OpenDataFileBody, which also sets
 * the shared DataFileUtf8 that ReadDataFileString consults, then the loader's reads, then
 * VerifyDataFileChecksum. Both the unscrambling and the checksum go through ScrambleDataBlock, and
 * a checksum mismatch leads to HandleDamagedDataFile.
 */
#include "game/data/data_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "game/catalogue/catalogue.h"
#include "game/data/text_encoding.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "rezov/base/crt_random.h"
#include "rezov/base/message_box.h"
#include "rezov/base/process_end.h"
#include "rezov/file/file_handle.h"
#include "rezov/file/path_resolve.h"

int32_t DataFileUtf8 = 0;

// ---- ByteCursor

// ---- DataFileCursor

bool DataFileCursor::Load(const std::string &path) {
    // Positions are 32-bit in the file formats; nothing larger is a data file.
    constexpr int64_t kMaximumDataFileBytes = INT32_MAX;
    // Emptied first, so a failed load leaves an empty cursor instead of the previous file.
    Release();
    CheckPathLength(path.c_str());
    const DxHandleValue file = OpenFileForRead(path.c_str());
    // Either value counts as a failed open; no handle is held, so nothing is closed.
    if (file == 0 || file == -1) {
        return false;
    }
    const int64_t size = GetFileSizeByName(path.c_str());
    if (size < 0 || size > kMaximumDataFileBytes) {
        CloseFileHandle(file);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    // The result is clamped below: a negative read leaves an empty buffer (size 1,000, read -1
    // gives 0 bytes), and a read of 600 keeps 600.
    const int64_t read = ReadFileData(bytes.data(), bytes.size(), file);
    CloseFileHandle(file);
    // A short read shows as a shorter file, which the bounded reads catch.
    bytes.resize(static_cast<size_t>(std::clamp<int64_t>(read, 0, size)));
    Adopt(std::move(bytes));
    return true;
}

void DataFileCursor::Adopt(std::vector<uint8_t> bytes) {
    buffer = std::move(bytes);
    // The span must be pointed at the vector again after every move into it; in-place unscrambling
    // of buffer is then seen through data too.
    data = buffer;
    position = 0;
    overrun = false;
}

void DataFileCursor::Release() {
    Adopt({});
}

std::string DataFileCursor::ReadString() {
    return ReadDataFileString(*this);
}

std::string ReadDataFileString(ByteCursor &cursor) {
    const int32_t count = cursor.ReadInt32();
    // The count includes the terminating zero; a negative count or one beyond the data returns ""
    // and leaves the cursor overrun.
    if (cursor.overrun || !cursor.CountFits(count, 1)) {
        return {};
    }
    std::span<const uint8_t> bytes = cursor.ReadBytes(static_cast<size_t>(count));
    const auto *text = reinterpret_cast<const char *>(bytes.data());
    // Text ends at the first zero: a count of 6 over "AB\0CD\0" gives "AB".
    std::string stored(text, std::find(text, text + bytes.size(), '\0'));
    if (DataFileUtf8 == 0) {
        return CodePageToUtf8(stored.c_str(), GameCharsetLocaleName());
    }
    return stored;
}

// ---- Headers

namespace {

constexpr char kPlainLetters[] = {'V', 'E', 'S', 'K'};

// The first four offsets must hold V, E, S, K and the fifth `last`; callers have checked that the
// file is long enough for every offset.
bool LettersAt(std::span<const uint8_t> file, std::initializer_list<size_t> offsets, char last) {
    size_t i = 0;
    for (size_t offset : offsets) {
        const char expected = i < 4 ? kPlainLetters[i] : last;
        if (file[offset] != static_cast<uint8_t>(expected)) {
            return false;
        }
        ++i;
    }
    return true;
}

} // namespace

bool ReadDataFileHeader(std::span<const uint8_t> file, DataHeaderKind kind, DataFileHeader *header) {
    // Built locally and copied out only on success, so a short file leaves *header as it was.
    DataFileHeader result;
    switch (kind) {
    case DataHeaderKind::kGameDat:
        if (file.size() < 10) {
            return false;
        }
        result.bodyStart = 10;
        // Game.dat has no checksum byte, so result.checksum stays 0.
        result.keys = {file[0], file[8], file[6]};
        result.plain = LettersAt(file, {1, 4, 5, 7, 8}, 'M');
        result.utf8 = file[9] == 'U';
        break;
    case DataHeaderKind::kCommonEvent:
    case DataHeaderKind::kStandard:
        if (file.size() < 10) {
            return false;
        }
        result.bodyStart = 10;
        result.keys = {file[0], file[3], file[9]};
        result.checksum = file[2];
        // CommonEvent.dat and the standard files share one layout and differ only in the fifth
        // letter.
        result.plain = LettersAt(file, {1, 4, 5, 7, 8}, kind == DataHeaderKind::kCommonEvent ? 'C' : 'M');
        result.utf8 = file[6] == 'U';
        break;
    case DataHeaderKind::kMap:
        if (file.size() < 20) {
            return false;
        }
        result.bodyStart = 20;
        result.keys = {file[0], file[3], file[9]};
        result.checksum = file[2];
        result.plain = LettersAt(file, {10, 11, 12, 13, 14}, 'M');
        result.utf8 = file[16] == 'U';
        break;
    }
    *header = result;
    return true;
}

bool OpenDataFileBody(DataFileCursor &cursor, DataHeaderKind kind, DataFileHeader *header) {
    // A short file also marks the cursor overrun, so any later read by the loader fails as damage.
    if (!ReadDataFileHeader(cursor.buffer, kind, header)) {
        cursor.MarkOverrun();
        return false;
    }
    if (!header->plain) {
        // Mode 1 with the header's keys over the whole body, with no checksum; all-zero keys make
        // ScrambleDataBlock do nothing.
        ScrambleDataBlock(cursor.buffer, static_cast<int64_t>(header->bodyStart),
                          static_cast<int64_t>(cursor.buffer.size()), header->keys, 0, nullptr, 1, nullptr);
    }
    // Set before any string of the body is read.
    DataFileUtf8 = header->utf8 ? 1 : 0;
    cursor.position = header->bodyStart;
    return true;
}

void VerifyDataFileChecksum(DataFileCursor &cursor, const DataFileHeader &header, const std::string &path) {
    // All-zero keys mean the body was never unscrambled, and they also skip the check.
    if (header.keys[0] == 0 && header.keys[1] == 0 && header.keys[2] == 0) {
        return;
    }
    uint8_t checksum = header.checksum;
    // Empty keys get past ScrambleDataBlock's all-zero return and run no scrambling passes, so
    // this only sums [bodyStart, position), the bytes the loader consumed, and compares the sum.
    ScrambleDataBlock(cursor.buffer, static_cast<int64_t>(header.bodyStart), static_cast<int64_t>(cursor.position), {},
                      1, &checksum, 1, path.c_str());
}

// ---- Scrambling

namespace {

constexpr int kMode2TableSize = 128;

uint8_t ByteSum(std::span<const uint8_t> range) {
    // Eight bytes at a time into four 16-bit lanes of even and odd bytes,
    // folded before a lane can overflow (128 words add at most 65,280).
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    constexpr size_t kWordsPerFold = 128;
    const uint8_t *bytes = range.data();
    const size_t words = range.size() / 8;
    uint32_t sum = 0;
    // The sum is exact: each lane gains at most 510 per word and is folded every 128 words.
    for (size_t w = 0; w < words;) {
        const size_t stop = std::min(words, w + kWordsPerFold);
        uint64_t lanes = 0;
        for (; w < stop; ++w) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + w * 8, 8);
            lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
        }
        for (int shift = 0; shift < 64; shift += 16) {
            sum += static_cast<uint32_t>((lanes >> shift) & 0xFFFF);
        }
    }
    // Leftover bytes are added one at a time: 21 bytes give 2 words, then 5 single bytes.
    for (size_t i = words * 8; i < range.size(); ++i) {
        sum += bytes[i];
    }
    return static_cast<uint8_t>(sum);
}

// One pass of mode 1: every `stride`-th byte from `start` is XORed with the top
// three bits of the next draw of the C runtime's sequence seeded with `key`.
void ScramblePassMode1(std::span<uint8_t> buffer, size_t start, size_t end, uint8_t key, size_t stride) {
    CrtSrand(key);
    for (size_t i = start; i < end; i += stride) {
        buffer[i] ^= static_cast<uint8_t>(CrtRand() >> 12);
    }
}

void ScrambleMode2(std::span<uint8_t> buffer, size_t start, size_t end, std::span<const uint8_t> keys) {
    const uint32_t k1 = keys.size() > 0 ? keys[0] : 0;
    const uint32_t k2 = keys.size() > 1 ? keys[1] : 0;
    const uint32_t k3 = keys.size() > 2 ? keys[2] : 0;
    // Keys 1, 2, 3 give 0x010203 before the xorshift steps.
    uint32_t seed = (k1 << 16) | (k2 << 8) | k3;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    std::mt19937 twister(seed);
    uint8_t table[kMode2TableSize];
    for (uint8_t &entry : table) {
        entry = static_cast<uint8_t>(twister());
    }
    // Up to a table boundary byte by byte, then whole tables a word at a time.
    size_t i = start;
    // Table entries follow the absolute position i % 128, so a byte gets the same XOR whatever
    // start is. With start 10, bytes 10 to 127 go singly, then 128 to 255 as one block.
    for (; i < end && i % kMode2TableSize != 0; ++i) {
        buffer[i] ^= table[i % kMode2TableSize];
    }
    uint64_t words[kMode2TableSize / 8];
    std::memcpy(words, table, sizeof words);
    // memcpy reads and writes the words without assuming the buffer is aligned.
    for (; i + kMode2TableSize <= end; i += kMode2TableSize) {
        uint8_t *at = buffer.data() + i;
        for (size_t w = 0; w < kMode2TableSize / 8; ++w) {
            uint64_t word = 0;
            std::memcpy(&word, at + w * 8, 8);
            word ^= words[w];
            std::memcpy(at + w * 8, &word, 8);
        }
    }
    for (; i < end; ++i) {
        buffer[i] ^= table[i % kMode2TableSize];
    }
}

} // namespace

void ScrambleDataBlock(std::span<uint8_t> buffer, int64_t start, int64_t end, std::span<const uint8_t> keys,
                       int32_t checksumMode, uint8_t *checksumByte, int32_t scrambleMode, const char *fileName) {
    // Given keys that are all zero return before any sum; empty keys go on, for a check only.
    if (!keys.empty() && std::all_of(keys.begin(), keys.end(), [](uint8_t key) { return key == 0; })) {
        return;
    }
    const int64_t size = static_cast<int64_t>(buffer.size());
    // With a 1,000-byte buffer, start -5 and end 2,000 give [0, 1000); an end before the start
    // gives an empty range.
    const size_t from = static_cast<size_t>(std::clamp<int64_t>(start, 0, size));
    const size_t to = std::max(from, static_cast<size_t>(std::clamp<int64_t>(end, 0, size)));
    std::span<uint8_t> range = buffer.subspan(from, to - from);

    // A negative mode sums before scrambling, so the sum covers the plain bytes.
    if (checksumMode < 0 && checksumByte != nullptr) {
        *checksumByte = ByteSum(range);
    }
    if (scrambleMode == 1) {
        constexpr size_t kStrides[] = {1, 2, 5};
        for (size_t pass = 0; pass < keys.size() && pass < 3; ++pass) {
            ScramblePassMode1(buffer, from, to, keys[pass], kStrides[pass]);
        }
    } else if (scrambleMode == 2) {
        ScrambleMode2(buffer, from, to, keys);
    }
    // range views the same storage, so this sums the bytes as they are after the passes.
    if (checksumMode > 0 && checksumByte != nullptr && ByteSum(range) != *checksumByte) {
        HandleDamagedDataFile(fileName);
    }
}

// ---- Damaged files

namespace {

// Renames without ever replacing: EEXIST when `to` exists.
int RenameNoReplace(const char *from, const char *to) {
    // With RENAME_NOREPLACE the call fails with EEXIST when the target exists; EINVAL and ENOSYS
    // mean the flag is unsupported.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // A file system without the no-replace rename: a hard link fails on an
    // existing name as well.
    if (link(from, to) != 0) {
        return -1;
    }
    return unlink(from);
}

} // namespace

std::string MoveFileAside(const std::string &path, const std::string &suffix) {
    // The file was opened ignoring letter case; move the one that was opened.
    const std::string source = ResolvePathIgnoringCase(path);
    std::string target = source + suffix;
    for (;;) {
        if (RenameNoReplace(source.c_str(), target.c_str()) == 0) {
            return target;
        }
        if (errno != EEXIST) {
            return {};
        }
        // If "Map.dat.broken" is taken, the next try is "Map.dat.brokenx", then
        // "Map.dat.brokenxx".
        target += 'x';
    }
}

void HandleDamagedDataFile(const char *fileName) {
    // A null name becomes "", and the move then fails.
    const std::string path = fileName != nullptr ? fileName : "";
    // The move fails for a file inside an archive or in a folder that may not
    // change; the message then says that the file kept its name.
    const bool moved = !MoveFileAside(path, ".broken").empty();
    const char *text =
        moved
            ? GetLocalizedText(
                  u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。")
            : OwnText("ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更できませんでした。",
                      "File %s may have been tampered with or damaged.\nThe file could not be renamed.");
    const std::string message = FormatText(text, path.c_str());
    ReportDataFileError(message.c_str());
    // The process ends after the report, as the declaration's [[noreturn]] requires.
    EndProcess(1);
}

void ReportDataFileError(const char *message) {
    // Once the in-game error box is drawn it alone shows the report.
    if (IsErrorBoxDrawn()) {
        ShowErrorBox(true, message, "", "");
        return;
    }
    // Before the map scene runs the report is logged and shown once, in a
    // message box of the game's language.
    LogErrorReport(message, "", "");
    ShowMessageBoxUtf8(GetLocalizedText(u"エラー"), message);
}

int CheckPathLength(const char *path) {
    constexpr size_t kMaximumPathUnits = 254;
    // The length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
    // counts as 2. A path of 254 units passes and one of 255 fails.
    if (std::char_traits<char16_t>::length(Utf8ToWide(path)) <= kMaximumPathUnits) {
        return 0;
    }
    const std::string location = GetProcessingLocationText();
    ShowErrorBox(true, GetLocalizedText(u"【エラー】ファイルのパスが長すぎます！"), path != nullptr ? path : "",
                 location.c_str());
    return 1;
}
