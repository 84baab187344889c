// The two archive key schemes. Classic: a 7-byte key made from a key string
// with CRC-32, XORed by position modulo 7, with a key of its own per file.
// Table: three 256-byte tables, derived from each archive's header key
// material, XORed by absolute position. Both are their own inverse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/file/stream_table.h"

constexpr int kArchiveKeySize = 7;
constexpr int kArchiveKeyStringMax = 63;
constexpr int kArchiveKeyMaterialSize = 15;
// Room for a per-file key string; it is cut to kArchiveFileKeyStringMax bytes.
constexpr int kArchiveFileKeyStringBuffer = 2048;
constexpr int kArchiveFileKeyStringMax = 2040;
// The format version from which on the table scheme is in force.
constexpr int kArchiveTableSchemeVersion = 331;

struct ArchiveKey {
    uint8_t bytes[kArchiveKeySize];
};

struct ArchiveKeyTables {
    uint8_t t0[256];
    uint8_t t1[256];
    uint8_t t2[256];
};

// The key string of the format, used when no key string is set (8 bytes).
extern const char kDefaultArchiveKeyString[];

// Stores the version: 331 or more selects the table scheme, anything below
// the classic one. Also clears the three-byte adjustment of the derivation.
void SetArchiveFormatVersion(int version);
int GetArchiveFormatVersion();
bool IsArchiveTableScheme();
// The three adjustment bytes the table derivation reads (all zero here).
const uint8_t *GetArchiveKeyAdjustment();

// length 0 takes the string's own length; a string under 4 bytes is extended
// with the default key string.
void MakeArchiveKey(const void *keyString, size_t length, ArchiveKey *key);

// Converts size bytes in place as the bytes at positions position,
// position + 1, ... Under the table scheme the key is not used; with no
// tables in force the data stays as it is, the "File Convert Error!" box is
// shown and the result is -1. Otherwise 0.
int ConvertArchiveData(void *data, uint64_t size, uint64_t position, const ArchiveKey *key);

// The tables the table scheme converts with (null: none).
const ArchiveKeyTables *GetArchiveKeyTablesInForce();
void SetArchiveKeyTablesInForce(const ArchiveKeyTables *tables);

// Makes the tables of the given header key material the ones in force. The
// derivation belongs to the encrypted-archive loader, which installs it with
// SetArchiveKeyTableDeriver; without one the tables in force stay as they are.
using ArchiveKeyTableDeriver = void (*)(int formatVersion, const uint8_t keyMaterial[kArchiveKeyMaterialSize],
                                        const uint8_t adjustment[3]);
void SetArchiveKeyTableDeriver(ArchiveKeyTableDeriver deriver);
void MakeArchiveKeyTablesCurrent(const uint8_t keyMaterial[kArchiveKeyMaterialSize]);

// Reads size bytes from a plain stream, waits until the stream is idle and,
// when a key is given, converts them as the bytes at position (-1: the
// stream's position before the read). 0, or -1 for a short read or a failed
// conversion.
int ReadArchiveData(void *destination, uint64_t size, StreamHandle stream, const ArchiveKey *key, int64_t position);
