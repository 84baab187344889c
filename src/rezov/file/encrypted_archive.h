// Archives of the newest encrypted kind (format version 331). On disk four
// offset fields of the header are masked, the body is XORed with tables
// derived from a key text, and two regions are encrypted with AES-128 in
// counter mode. Such an archive is always loaded whole into memory, where
// these layers are undone; the image is then opened from memory, its data
// still converted by the table key scheme. Every key here is derived at run
// time from the header's key material and the caller's key text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/file/archive_key.h"

constexpr int kEncryptedArchiveVersion = 331;
constexpr int kArchiveTablesDecode = 0;     // DeriveArchiveKeyTables: body tables applied to data
constexpr int kArchiveTablesTableOnly = 11; // DeriveArchiveKeyTables: the tables in force
constexpr size_t kEncryptedKeyTextSize = 64;
constexpr size_t kEncryptedFirstPassMax = 1024; // bytes of the first AES pass, from offset 64
// The key text used when the caller's is empty (a format constant, not a secret).
extern const char kDefaultEncryptedKeyText[];

// Loads the archive file at path whole into buffer, which holds at least
// fileSize + fillerSize bytes: the image lies at an offset below fillerSize
// that follows from the key material, with filler around it. keyText (up to
// 64 bytes, zero-terminated when shorter; null or empty for the default)
// derives the body tables. The file's size must equal expectedSize; it is
// checked before anything is read. Returns the image start, or null when the
// file cannot be read, has another size, or is not an image of this kind.
uint8_t *LoadEncryptedArchiveImage(const char16_t *path, int64_t expectedSize, int64_t fillerSize, const char *keyText,
                                   int formatVersion, uint8_t *buffer);

// Mode 11: makes the tables of the key material k the tables in force (from a
// cache after the first time) and stores their address through out.
// Mode 0: derives the body tables with keyText and applies them to the data
// (addressing position 0) from start to end. A version below 331 does nothing.
// Returns 1.
int DeriveArchiveKeyTables(int mode, int formatVersion, const uint8_t k[kArchiveKeyMaterialSize],
                           const uint8_t adjustment[3], uint8_t *data, uint64_t start, uint64_t end,
                           const char *keyText, const ArchiveKeyTables **out);
// The deriver the archive reader calls under the table scheme (mode 11).
void MakeDerivedArchiveKeyTablesCurrent(int formatVersion, const uint8_t k[kArchiveKeyMaterialSize],
                                        const uint8_t adjustment[3]);
// The body tables of mode 0, without applying them.
void DeriveArchiveBodyTables(const uint8_t k[kArchiveKeyMaterialSize], const char *keyText, ArchiveKeyTables *tables);

// XORs the bytes of positions start to end - 1 with T0[P mod 256],
// T1[(P div 256) mod 256] and T2[(P div 65536) mod 256]. dataAtStart 1: data
// addresses position start; 0: data addresses position 0.
void ApplyArchiveKeyTables(uint8_t *data, const ArchiveKeyTables &tables, uint64_t start, uint64_t end,
                           int dataAtStart);
// The same, with the 16-byte vector runs on or off (both give the same bytes).
void ApplyArchiveKeyTablesWith(uint8_t *data, const ArchiveKeyTables &tables, uint64_t start, uint64_t end,
                               int dataAtStart, bool vectorRuns);
int CpuHasAvx();

// XORs the 64-bit fields at header offsets 8, 16, 24 and 32 with masks drawn
// from the C runtime generator; its own inverse. A version below 331 does nothing.
void UnmaskArchiveHeader(uint8_t *header, int formatVersion, const uint8_t k[kArchiveKeyMaterialSize]);
// Replaces a "D" start with 'b' and two tick-seeded bytes, and makes the
// first four bytes add up to 0xF5, the mark the reader accepts.
void MarkArchiveImage(uint8_t *image, int formatVersion);
// The two AES passes: from offset 64 over min(1024, fileSize - 64) bytes, then
// from the table block's offset (header offset 16, unmasked) to the end, the
// counter running on. Only for version 331. -1 (nothing done) when the image
// is shorter than its header or the table block lies outside it; else 0.
int CryptArchiveImage(uint8_t *image, int formatVersion, uint64_t fileSize, const uint8_t k[kArchiveKeyMaterialSize]);

// The AES key and initial counter block derived from the key material.
void DeriveArchiveAesKey(const uint8_t k[kArchiveKeyMaterialSize], uint8_t key[16], uint8_t counter[16]);
