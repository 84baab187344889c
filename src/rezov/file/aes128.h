// AES-128 block encryption and counter mode, used by the encrypted archive
// images. Counter mode is its own inverse: the same call encrypts and decrypts.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kAesBlockSize = 16;
constexpr size_t kAesExpandedKeySize = 176;

struct AesCtrContext {
    uint8_t roundKeys[kAesExpandedKeySize]; // the key expanded for the 11 rounds
    uint8_t counter[kAesBlockSize];         // the next counter block
};

// Expands the 16-byte key into roundKeys (176 bytes).
void Aes128ExpandKey(const uint8_t key[kAesBlockSize], uint8_t roundKeys[kAesExpandedKeySize]);
// Encrypts one 16-byte block (in and out may be the same).
void Aes128EncryptBlock(const uint8_t roundKeys[kAesExpandedKeySize], const uint8_t in[kAesBlockSize],
                        uint8_t out[kAesBlockSize]);

void AesCtrInit(AesCtrContext *context, const uint8_t key[kAesBlockSize], const uint8_t counter[kAesBlockSize]);
// XORs length bytes with the keystream. Every call starts a new keystream
// block; what the call does not use of its last block is dropped. After each
// block the counter is incremented as one 128-bit big-endian number.
void AesCtrCrypt(AesCtrContext *context, uint8_t *data, size_t length);
