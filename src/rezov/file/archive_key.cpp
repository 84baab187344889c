/*
 * Converts archive data by XOR with a keystream chosen by the format version. Older versions
 * repeat a 7-byte key made from CRC-32s of a key string; versions from kArchiveTableSchemeVersion
 * on take each byte's mask from three tables indexed by bytes of its absolute position. The format
 * version, a 3-byte adjustment and the tables in force are module state shared by every call. The
 * tables are published through an atomic pointer and built by a deriver callback that
 * MakeArchiveKeyTablesCurrent invokes. Because the mask depends only on the position, one call
 * both encodes and decodes, and any span converts on its own.
 */
#include "rezov/file/archive_key.h"

#include <atomic>
#include <cstring>

#include "platform/message_box.h"
#include "rezov/base/thread.h"
#include "rezov/file/crc32.h"
#include "rezov/file/plain_stream.h"

const char kDefaultArchiveKeyString[] = "QUMBATRE";

namespace {

int formatVersion = 0;
uint8_t keyAdjustment[3] = {};
std::atomic<const ArchiveKeyTables *> tablesInForce{nullptr};
std::atomic<ArchiveKeyTableDeriver> tableDeriver{nullptr};

void ConvertClassic(uint8_t *data, uint64_t size, uint64_t position, const ArchiveKey &key) {
    // 56 bytes hold the key eight times, so whole runs XOR as seven words.
    constexpr size_t kRun = 8 * kArchiveKeySize;
    // The phase aligns the key to the absolute position, e.g. position 10 starts at key byte 3.
    // Since 56 is a multiple of 7, every run starts at the same phase, so one pattern serves all
    // runs and the tail.
    const auto phase = static_cast<unsigned>(position % kArchiveKeySize);
    uint8_t pattern[kRun];
    for (size_t i = 0; i < kRun; ++i) {
        pattern[i] = key.bytes[(phase + i) % kArchiveKeySize];
    }
    uint64_t words[kArchiveKeySize];
    std::memcpy(words, pattern, kRun);
    uint64_t done = 0;
    for (; size - done >= kRun; done += kRun) {
        uint64_t block[kArchiveKeySize];
        std::memcpy(block, data + done, kRun);
        for (int w = 0; w < kArchiveKeySize; ++w) {
            block[w] ^= words[w];
        }
        std::memcpy(data + done, block, kRun);
    }
    for (size_t i = 0; done < size; ++done, ++i) {
        data[done] ^= pattern[i];
    }
}

void ConvertTables(uint8_t *data, uint64_t size, uint64_t position, const ArchiveKeyTables &tables) {
    uint64_t i = 0;
    while (i < size) {
        // Within one run of 256 positions only T0's index changes.
        const uint64_t at = position + i;
        // Only position bits 0 to 23 select table entries, so the mask repeats every 2^24 bytes.
        // Starting at 0x1FE with 4 bytes, two bytes use t1[1] and the next two, after the inner
        // loop wraps low to 0, use t1[2].
        const uint8_t high = tables.t1[(at >> 8) & 0xFF] ^ tables.t2[(at >> 16) & 0xFF];
        uint64_t low = at & 0xFF;
        for (; low < 256 && i < size; ++low, ++i) {
            data[i] ^= tables.t0[low] ^ high;
        }
    }
}

} // namespace

// A new version clears the adjustment bytes that the deriver receives.
void SetArchiveFormatVersion(int version) {
    formatVersion = version;
    std::memset(keyAdjustment, 0, sizeof keyAdjustment);
}

int GetArchiveFormatVersion() {
    return formatVersion;
}

bool IsArchiveTableScheme() {
    return formatVersion >= kArchiveTableSchemeVersion;
}

const uint8_t *GetArchiveKeyAdjustment() {
    return keyAdjustment;
}

// A null key string counts as empty, and a length of 0 means the string's strlen. Strings under 4
// bytes get the default key string appended, and the result is capped at
// kArchiveFileKeyStringBuffer bytes. Even-indexed and odd-indexed bytes are hashed separately
// ("abcde" splits into "ace" and "bd"). Bytes 0 to 3 take the first CRC low byte first, and bytes
// 4 to 6 take the low three bytes of the second.
void MakeArchiveKey(const void *keyString, size_t length, ArchiveKey *key) {
    const char *text = keyString != nullptr ? static_cast<const char *>(keyString) : "";
    if (length == 0) {
        length = std::strlen(text);
    }
    // At most 63 bytes of key string plus the 8-byte default.
    char joined[kArchiveFileKeyStringBuffer + sizeof kDefaultArchiveKeyString];
    const char *source = text;
    if (length < 4) {
        std::memcpy(joined, text, length);
        std::memcpy(joined + length, kDefaultArchiveKeyString, sizeof kDefaultArchiveKeyString - 1);
        length += sizeof kDefaultArchiveKeyString - 1;
        source = joined;
    }
    uint8_t even[(kArchiveFileKeyStringBuffer + 1) / 2 + 8];
    uint8_t odd[(kArchiveFileKeyStringBuffer + 1) / 2 + 8];
    size_t evenCount = 0;
    size_t oddCount = 0;
    if (length > kArchiveFileKeyStringBuffer) {
        length = kArchiveFileKeyStringBuffer;
    }
    for (size_t i = 0; i < length; ++i) {
        if ((i & 1) == 0) {
            even[evenCount++] = static_cast<uint8_t>(source[i]);
        } else {
            odd[oddCount++] = static_cast<uint8_t>(source[i]);
        }
    }
    const uint32_t c0 = Crc32(even, evenCount);
    const uint32_t c1 = Crc32(odd, oddCount);
    for (int i = 0; i < 4; ++i) {
        key->bytes[i] = static_cast<uint8_t>(c0 >> (8 * i));
    }
    for (int i = 0; i < 3; ++i) {
        key->bytes[4 + i] = static_cast<uint8_t>(c1 >> (8 * i));
    }
}

// The table scheme ignores key but fails with a message box and -1 when no tables are in force.
// The older scheme with a null key leaves the data unchanged and returns 0.
int ConvertArchiveData(void *data, uint64_t size, uint64_t position, const ArchiveKey *key) {
    auto *bytes = static_cast<uint8_t *>(data);
    if (IsArchiveTableScheme()) {
        const ArchiveKeyTables *tables = tablesInForce.load();
        if (tables == nullptr) {
            ShowPlatformMessageBox("", "File Convert Error!");
            return -1;
        }
        ConvertTables(bytes, size, position, *tables);
        return 0;
    }
    if (key != nullptr) {
        ConvertClassic(bytes, size, position, *key);
    }
    return 0;
}

const ArchiveKeyTables *GetArchiveKeyTablesInForce() {
    return tablesInForce.load();
}

void SetArchiveKeyTablesInForce(const ArchiveKeyTables *tables) {
    tablesInForce.store(tables);
}

void SetArchiveKeyTableDeriver(ArchiveKeyTableDeriver deriver) {
    tableDeriver.store(deriver);
}

// Without a registered deriver this does nothing. The deriver receives the current format version
// and the adjustment bytes, and is the one expected to publish tables through
// SetArchiveKeyTablesInForce.
void MakeArchiveKeyTablesCurrent(const uint8_t keyMaterial[kArchiveKeyMaterialSize]) {
    const ArchiveKeyTableDeriver deriver = tableDeriver.load();
    if (deriver != nullptr) {
        deriver(formatVersion, keyMaterial, keyAdjustment);
    }
}

// A position of -1 takes the stream position before the read, so the mask lines up with the bytes
// read. The call waits in 1 ms steps until the stream reports idle, and a short read of a nonzero
// size gives -1. With a null key the data stays as read, in either scheme.
int ReadArchiveData(void *destination, uint64_t size, StreamHandle stream, const ArchiveKey *key, int64_t position) {
    if (position == -1) {
        position = PlainFileTell(stream);
    }
    const int64_t read = PlainFileRead(destination, 1, static_cast<size_t>(size), stream);
    while (PlainFileIdleCheck(stream) == 0) {
        SleepMs(1);
    }
    if (size > 0 && read != static_cast<int64_t>(size)) {
        return -1;
    }
    if (key != nullptr) {
        return ConvertArchiveData(destination, size, static_cast<uint64_t>(position), key);
    }
    return 0;
}
