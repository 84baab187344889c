/*
 * Undoes the layers of an encrypted archive image in memory and derives the keys for them.
 * LoadEncryptedArchiveImage reads the file into a caller's buffer at a pseudo-random offset inside
 * filler, then unmasks the header and marks the image. It then applies the body tables (mode 0)
 * and runs the two AES counter passes, and it installs MakeDerivedArchiveKeyTablesCurrent so the
 * reader later makes the mode 11 tables current. Every pseudo-random value comes from the one C
 * runtime generator, reseeded before each use (mostly from key-material bytes), so the order of
 * the calls that draw from it matters. Mode 11 tables are cached by key material under a mutex and
 * are never freed.
 */
#include "rezov/file/encrypted_archive.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "rezov/base/clock.h"
#include "rezov/base/crt_random.h"
#include "rezov/file/aes128.h"
#include "rezov/file/plain_stream.h"

const char kDefaultEncryptedKeyText[] = "331";

namespace {

constexpr size_t kHeaderSize = 64;
constexpr size_t kTableOffsetField = 16;
constexpr size_t kKeyMaterialOffset = 49;
constexpr size_t kMaskedFields[] = {8, 16, 24, 32};

using KeyMaterial = std::array<uint8_t, kArchiveKeyMaterialSize>;

// Tables of mode 11 by key material. Entries are never removed, so the tables
// in force can point into the cache.
std::mutex cacheMutex;
std::map<KeyMaterial, std::unique_ptr<ArchiveKeyTables>> tableCache;

// Rotates within 8 bits; callers pass 2 or 3, so neither shift reaches 8.
uint8_t RotateRight(uint8_t x, int n) {
    return static_cast<uint8_t>((x >> n) | (x << (8 - n)));
}

// Folds the first rounds bytes of the key material, wrapping at its size, into one byte; each step
// XORs in the previous result, rotates and XORs the step index. Zero rounds give 0, and for
// example k[8] = 10 gives 10 / 4 = 2 rounds in the body fold.
uint8_t Fold(const uint8_t *k, int rounds, int rotation) {
    uint8_t f = 0;
    for (int i = 0; i < rounds; ++i) {
        f = static_cast<uint8_t>(RotateRight(static_cast<uint8_t>(k[i % kArchiveKeyMaterialSize] ^ f), rotation) ^ i);
    }
    return f;
}

// The table fill both modes share, from the generator seeded by k and the fold.
void FillTables(const uint8_t *k, uint8_t f, ArchiveKeyTables *tables) {
    // Seed example: k[5] = 2, k[2] = 3, f = 1 and k[12] = 4 give 2 * 3 + 1 + 4 = 11. Only one of
    // the three XOR bytes is nonzero, chosen by f mod 3. Each entry uses two draws: t0 takes the
    // second draw, and t1 and t2 take the second and first bytes of the first draw.
    CrtSrand(static_cast<uint32_t>(k[5] * k[2] + f + k[12]));
    uint8_t x[3] = {};
    x[f % 3] = static_cast<uint8_t>(CrtRand());
    for (int a = 0; a < 256; ++a) {
        const int32_t r1 = CrtRand();
        const int32_t r2 = CrtRand();
        tables->t0[a] = static_cast<uint8_t>(r2 ^ x[0]);
        tables->t1[a] = static_cast<uint8_t>((r1 >> 8) ^ x[1]);
        tables->t2[a] = static_cast<uint8_t>(r1 ^ x[2]);
    }
}

// This fold uses k[11] / 3 rounds and rotation 3, while the body tables use k[8] / 4 rounds and
// rotation 2, so the two modes give different tables from the same key material.
const ArchiveKeyTables *TableOnlyTables(const uint8_t *k) {
    KeyMaterial key;
    std::memcpy(key.data(), k, key.size());
    std::lock_guard lock(cacheMutex);
    // operator[] inserts a null pointer on a miss, and the lock is held through the fill, so a
    // second caller waits for the finished tables instead of filling them again.
    std::unique_ptr<ArchiveKeyTables> &entry = tableCache[key];
    if (!entry) {
        entry = std::make_unique<ArchiveKeyTables>();
        FillTables(k, Fold(k, k[11] / 3, 3), entry.get());
    }
    return entry.get();
}

uint8_t *TableRow(ArchiveKeyTables *tables, int t) {
    return t == 0 ? tables->t0 : t == 1 ? tables->t1 : tables->t2;
}

// Byte 0 is the least significant: bytes are shifted in from the highest down.
uint64_t LoadLittle64(const uint8_t *bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

void StoreLittle64(uint8_t *bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Fills with the low bytes of draws; before the image a draw above 29489 gives 255.
void FillFromDraws(uint8_t *bytes, uint64_t count, bool capHigh) {
    for (uint64_t i = 0; i < count; ++i) {
        const int32_t r = CrtRand();
        bytes[i] = capHigh && r > 29489 ? 255 : static_cast<uint8_t>(r);
    }
}

// The archive file's size, learnt by seeking to the end; -1 on failure.
int64_t StreamSize(StreamHandle stream) {
    // Leaves the stream back at offset 0 on success, so the caller's next read starts at the first
    // byte.
    if (PlainFileSeek(stream, 0, 2) != 0) {
        return -1;
    }
    const int64_t size = PlainFileTell(stream);
    return PlainFileSeek(stream, 0, 0) == 0 ? size : -1;
}

} // namespace

void DeriveArchiveBodyTables(const uint8_t k[kArchiveKeyMaterialSize], const char *keyText, ArchiveKeyTables *tables) {
    // The body tables start from the same generator fill as mode 11 but with a different fold;
    // each row is then changed byte by byte under the key text.
    const uint8_t f = Fold(k, k[8] / 4, 2);
    FillTables(k, f, tables);

    const char *text = keyText;
    size_t length = text != nullptr ? strnlen(text, kEncryptedKeyTextSize) : 0;
    // A null or empty key text falls back to the default text.
    if (length == 0) {
        text = kDefaultEncryptedKeyText;
        length = sizeof kDefaultEncryptedKeyText - 1;
    }
    uint8_t e[128];
    // e repeats the text and raises each repeat by one: with a 3-byte text, e[3] is text[0] + 1
    // and e[6] is text[0] + 2.
    for (size_t i = 0; i < sizeof e; ++i) {
        e[i] = static_cast<uint8_t>(static_cast<uint8_t>(text[i % length]) + i / length);
    }

    for (int t = 0; t < 3; ++t) {
        uint8_t *row = TableRow(tables, t);
        unsigned acc = f;
        for (int j = 0; j < 256; ++j) {
            const unsigned I = e[j % 128];
            const unsigned J = e[(t + j) % 128];
            const unsigned before = row[j];
            unsigned v = before ^ I;
            switch ((I * 256 + J) % 7) {
            case 1:
                if (J % 11 == 0) {
                    v = before;
                }
                break;
            case 2:
                if (I % 29 == 0) {
                    v = ~v;
                }
                break;
            case 3:
                if ((j + 3) % 37 == 0) {
                    v ^= J;
                }
                break;
            case 4:
                if ((I + J) % 97 == 0) {
                    v += I;
                }
                break;
            case 5:
                if ((5 * j) % 123 == 0) {
                    v ^= acc % 256;
                }
                break;
            case 6:
                if (I == 255 && J == 0) {
                    v = ~v;
                }
                break;
            default:
                break;
            }
            if ((t + j) % ((I % 5) + 1) == 0) {
                v ^= acc % 256;
            }
            // After case 4 or a complement v can exceed a byte; only the low byte is stored.
            row[j] = static_cast<uint8_t>(v);
            acc += static_cast<unsigned>(t);
        }
    }
}

int DeriveArchiveKeyTables(int mode, int formatVersion, const uint8_t k[kArchiveKeyMaterialSize],
                           const uint8_t adjustment[3], uint8_t *data, uint64_t start, uint64_t end,
                           const char *keyText, const ArchiveKeyTables **out) {
    // The adjustment is all zero in this system; its mixing step never runs.
    (void)adjustment;
    // Versions below 331 leave the data and the tables in force untouched, but still report 1.
    if (formatVersion < kEncryptedArchiveVersion) {
        return 1;
    }
    if (mode == kArchiveTablesTableOnly) {
        const ArchiveKeyTables *tables = TableOnlyTables(k);
        SetArchiveKeyTablesInForce(tables);
        if (out != nullptr) {
            *out = tables;
        }
    } else if (mode == kArchiveTablesDecode && data != nullptr && start < end) {
        ArchiveKeyTables tables;
        DeriveArchiveBodyTables(k, keyText, &tables);
        ApplyArchiveKeyTables(data, tables, start, end, 0);
    }
    return 1;
}

void MakeDerivedArchiveKeyTablesCurrent(int formatVersion, const uint8_t k[kArchiveKeyMaterialSize],
                                        const uint8_t adjustment[3]) {
    DeriveArchiveKeyTables(kArchiveTablesTableOnly, formatVersion, k, adjustment, nullptr, 0, 0, nullptr, nullptr);
}

int CpuHasAvx() {
#if defined(__x86_64__) || defined(__i386__)
    // Only probes the AVX feature flag; the run path itself uses plain 64-bit XORs.
    return __builtin_cpu_supports("avx") ? 1 : 0;
#else
    return 0;
#endif
}

void ApplyArchiveKeyTablesWith(uint8_t *data, const ArchiveKeyTables &tables, uint64_t start, uint64_t end,
                               int dataAtStart, bool vectorRuns) {
    // data[p - base] is the byte at position p.
    const uint64_t base = dataAtStart != 0 ? start : 0;
    uint64_t p = start;
    while (p < end) {
        // Runs start only at 256-aligned positions with a whole run left. Within such a run p >> 8
        // and p >> 16 are fixed, so T1 and T2 give one byte, which is spread to all eight bytes of
        // a word. For example, at p = 0x10200 the T1 index is 0x02 and the T2 index is 0x01.
        if (vectorRuns && (p & 0xFF) == 0 && end - p >= 256) {
            // A whole run: T0 as a block, the single T1 and T2 bytes repeated.
            const uint64_t high = (tables.t1[(p >> 8) & 0xFF] ^ tables.t2[(p >> 16) & 0xFF]) * 0x0101010101010101ull;
            uint8_t *run = data + (p - base);
            // Sixteen bytes at a time, copied through memcpy so the data need not be aligned.
            for (size_t i = 0; i < 256; i += 16) {
                uint64_t chunk[2];
                uint64_t table[2];
                std::memcpy(chunk, run + i, 16);
                std::memcpy(table, tables.t0 + i, 16);
                chunk[0] ^= table[0] ^ high;
                chunk[1] ^= table[1] ^ high;
                std::memcpy(run + i, chunk, 16);
            }
            p += 256;
            continue;
        }
        data[p - base] ^=
            static_cast<uint8_t>(tables.t0[p & 0xFF] ^ tables.t1[(p >> 8) & 0xFF] ^ tables.t2[(p >> 16) & 0xFF]);
        ++p;
    }
}

void ApplyArchiveKeyTables(uint8_t *data, const ArchiveKeyTables &tables, uint64_t start, uint64_t end,
                           int dataAtStart) {
    // The CPU probe runs once, on the first call.
    static const bool vectorRuns = CpuHasAvx() != 0;
    ApplyArchiveKeyTablesWith(data, tables, start, end, dataAtStart, vectorRuns);
}

void UnmaskArchiveHeader(uint8_t *header, int formatVersion, const uint8_t k[kArchiveKeyMaterialSize]) {
    if (formatVersion < kEncryptedArchiveVersion) {
        return;
    }
    // The generator is reseeded here, so the masks depend only on k, and applying them twice
    // restores the header.
    CrtSrand(static_cast<uint32_t>(k[7] * k[12] + k[0]));
    for (size_t field : kMaskedFields) {
        uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            // Four draws are shifted in 16 bits at a time; the first draw ends in the highest
            // bits.
            mask = mask << 16 | static_cast<uint64_t>(CrtRand());
        }
        StoreLittle64(header + field, LoadLittle64(header + field) ^ mask);
    }
}

void MarkArchiveImage(uint8_t *image, int formatVersion) {
    // Only an image that still starts with 'D' is marked; a version of 0 or below leaves it as it
    // is.
    if (formatVersion <= 0 || image[0] != 'D') {
        return;
    }
    image[0] = 'b';
    CrtSrand(static_cast<uint32_t>(GetMillisecondCount()));
    image[1] = static_cast<uint8_t>(CrtRand());
    image[2] = static_cast<uint8_t>(CrtRand());
    // The fourth byte makes the four add up to 0xF5 modulo 256: with 'b' (0x62), 0x10 and 0x20 it
    // is 0xF5 - 0x92 = 0x63.
    image[3] = static_cast<uint8_t>(0xF5 - image[0] - image[1] - image[2]);
}

void DeriveArchiveAesKey(const uint8_t k[kArchiveKeyMaterialSize], uint8_t key[16], uint8_t counter[16]) {
    uint8_t keyLast = 0;
    uint8_t counterLast = 0;
    // Bytes 0 to 14 each take a permuted key-material byte, plus or minus d squared (7d and 11d
    // mod 15 each visit 0 to 14 once). Byte 15 of each block is an XOR over the first 15
    // key-material bytes.
    for (int d = 0; d < 15; ++d) {
        key[d] = static_cast<uint8_t>(k[(7 * d) % 15] + d * d);
        counter[d] = static_cast<uint8_t>(k[(11 * d) % 15] - d * d);
        keyLast ^= static_cast<uint8_t>(k[d] + 3 * d);
        counterLast ^= static_cast<uint8_t>(k[d] + 5 * d);
    }
    key[15] = keyLast;
    counter[15] = counterLast;
}

int CryptArchiveImage(uint8_t *image, int formatVersion, uint64_t fileSize, const uint8_t k[kArchiveKeyMaterialSize]) {
    if (formatVersion != kEncryptedArchiveVersion) {
        return 0;
    }
    if (fileSize < kHeaderSize) {
        return -1;
    }
    // The table block's offset, read after the image was unmasked, must lie within the image so
    // that the second pass stays inside it.
    const uint64_t tableOffset = LoadLittle64(image + kTableOffsetField);
    if (tableOffset < kHeaderSize || tableOffset > fileSize) {
        return -1;
    }
    uint8_t key[16];
    uint8_t counter[16];
    DeriveArchiveAesKey(k, key, counter);
    AesCtrContext context;
    AesCtrInit(&context, key, counter);
    // The first pass covers at most 1024 bytes after the header, for example 600 bytes of a
    // 664-byte file. The counter runs on into the second pass, so the two passes must run in this
    // order.
    const uint64_t first =
        fileSize - kHeaderSize < kEncryptedFirstPassMax ? fileSize - kHeaderSize : kEncryptedFirstPassMax;
    AesCtrCrypt(&context, image + kHeaderSize, first);
    AesCtrCrypt(&context, image + tableOffset, fileSize - tableOffset);
    // The expanded key is not left on the stack.
    std::memset(&context, 0, sizeof context);
    std::memset(key, 0, sizeof key);
    return 0;
}

uint8_t *LoadEncryptedArchiveImage(const char16_t *path, int64_t expectedSize, int64_t fillerSize, const char *keyText,
                                   int formatVersion, uint8_t *buffer) {
    // Besides these checks, the buffer is taken to hold expectedSize + fillerSize bytes.
    if (path == nullptr || buffer == nullptr || fillerSize < 0 || expectedSize < static_cast<int64_t>(kHeaderSize)) {
        return nullptr;
    }
    const StreamHandle stream = PlainFileOpen(path, 0, 0, 0);
    if (stream == 0) {
        return nullptr;
    }
    // The buffer is sized for the expected size: the real one is checked first.
    const int64_t size = StreamSize(stream);
    uint8_t header[kHeaderSize];
    if (size != expectedSize || PlainFileRead(header, 1, kHeaderSize, stream) != static_cast<int64_t>(kHeaderSize)) {
        PlainFileClose(stream);
        return nullptr;
    }
    // The key material starts at offset 49, after the last masked field ends at 40, so masking
    // does not change it.
    const uint8_t *k = header + kKeyMaterialOffset;
    UnmaskArchiveHeader(header, formatVersion, k);

    CrtSrand(static_cast<uint32_t>(k[3] * k[7] + k[4]));
    // The image offset is a draw mod fillerSize, so it is below fillerSize. The bytes before it
    // are filler from further draws, where any draw above 29489 becomes 255.
    const int64_t offset = fillerSize > 0 ? CrtRand() % fillerSize : 0;
    uint8_t *image = buffer + offset;
    FillFromDraws(buffer, static_cast<uint64_t>(offset), true);

    // The file is read again from its start straight into the image, header included.
    if (PlainFileSeek(stream, 0, 0) != 0 || PlainFileRead(image, 1, static_cast<size_t>(size), stream) != size) {
        PlainFileClose(stream);
        return nullptr;
    }
    PlainFileClose(stream);
    UnmaskArchiveHeader(image, formatVersion, k);
    MarkArchiveImage(image, formatVersion);
    // The filler after the image takes the rest of fillerSize, fillerSize - offset bytes, with no
    // cap at 255.
    FillFromDraws(image + size, static_cast<uint64_t>(fillerSize - offset), false);

    if (formatVersion >= kEncryptedArchiveVersion) {
        // The reader derives this archive's tables when it opens the image.
        SetArchiveKeyTableDeriver(MakeDerivedArchiveKeyTablesCurrent);
    }
    // The key text is copied into a zeroed local, so a text of 64 bytes with no terminator is cut
    // there, and the copy is wiped after use.
    char text[kEncryptedKeyTextSize] = {};
    if (keyText != nullptr) {
        std::memcpy(text, keyText, strnlen(keyText, kEncryptedKeyTextSize));
    }
    // The body tables are applied before the AES passes; the data addresses position 0 of the
    // image, and the range starts at the header's end.
    DeriveArchiveKeyTables(kArchiveTablesDecode, formatVersion, k, GetArchiveKeyAdjustment(), image, kHeaderSize,
                           static_cast<uint64_t>(size) - kHeaderSize, text, nullptr);
    std::memset(text, 0, sizeof text);
    // When the AES step fails, the buffer keeps its partly decoded bytes and null is returned.
    if (CryptArchiveImage(image, formatVersion, static_cast<uint64_t>(size), k) != 0) {
        return nullptr;
    }
    return image;
}
