/*
 * Implements AES-128 block encryption and counter mode on top of it. The substitution box and its
 * products by 2 and 3 in GF(2^8) are computed at compile time and checked against fixed entries by
 * a static_assert. The expanded 176-byte key then feeds Aes128EncryptBlock, which AesCtrCrypt
 * calls once for each 16-byte keystream block. Only the encrypting direction of the block cipher
 * exists, since counter mode never decrypts blocks.
 */
#include "rezov/file/aes128.h"

#include <array>
#include <cstring>

namespace {

// Multiplies by 2 in GF(2^8): shift left, and when the top bit falls out, reduce with 0x1B.
constexpr uint8_t Xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1B : 0));
}

constexpr uint8_t RotateLeft(uint8_t x, int n) {
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

// The substitution box: the multiplicative inverse in GF(2^8), then the affine
// map. Built at compile time so that no table is typed in by hand; the
// inverses come from the powers of the generator 3 (a few thousand steps, well
// inside every compiler's constant-evaluation limit).
struct SubstitutionTables {
    std::array<uint8_t, 256> s{};
    std::array<uint8_t, 256> s2{}; // 2 x S[x] in GF(2^8), for the column mix
    std::array<uint8_t, 256> s3{}; // 3 x S[x]
};

// Multiplying by 3 (p ^ 2p) steps through all 255 nonzero values, so power and logarithm tables
// give each inverse as 3^(255 − log x). Zero has no inverse and is mapped to 0 before the affine
// step.
constexpr SubstitutionTables MakeSubstitutionTables() {
    std::array<uint8_t, 255> power{}; // 3^i
    std::array<int, 256> logarithm{}; // i with 3^i = x, for x != 0
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = p;
        logarithm[p] = i;
        p = static_cast<uint8_t>(p ^ Xtime(p)); // p x 3
    }
    SubstitutionTables tables;
    for (int x = 0; x < 256; ++x) {
        // The % 255 turns log 1 = 0 into index 0, since 255 − 0 would fall outside power.
        const uint8_t inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
        const auto s = static_cast<uint8_t>(inverse ^ RotateLeft(inverse, 1) ^ RotateLeft(inverse, 2) ^
                                            RotateLeft(inverse, 3) ^ RotateLeft(inverse, 4) ^ 0x63);
        tables.s[x] = s;
        tables.s2[x] = Xtime(s);
        tables.s3[x] = static_cast<uint8_t>(Xtime(s) ^ s);
    }
    return tables;
}

constexpr SubstitutionTables kTables = MakeSubstitutionTables();
static_assert(kTables.s[0x00] == 0x63 && kTables.s[0x01] == 0x7C && kTables.s[0x10] == 0xCA &&
                  kTables.s[0x53] == 0xED && kTables.s[0xFF] == 0x16,
              "substitution box");

constexpr int kRounds = 10;

} // namespace

// Builds 11 round keys of 16 bytes (176 bytes). Each 4-byte word is the word 16 bytes earlier XOR
// the previous word. At every 16-byte boundary the previous word is first rotated, substituted and
// given the round constant. The constant doubles in GF(2^8) ten times, starting at 1 for the word
// at byte 16.
void Aes128ExpandKey(const uint8_t key[kAesBlockSize], uint8_t roundKeys[kAesExpandedKeySize]) {
    std::memcpy(roundKeys, key, kAesBlockSize);
    uint8_t roundConstant = 1;
    for (size_t at = kAesBlockSize; at < kAesExpandedKeySize; at += 4) {
        uint8_t word[4];
        std::memcpy(word, roundKeys + at - 4, 4);
        if (at % kAesBlockSize == 0) {
            // Rotate, substitute, add the round constant.
            const uint8_t first = word[0];
            word[0] = static_cast<uint8_t>(kTables.s[word[1]] ^ roundConstant);
            word[1] = kTables.s[word[2]];
            word[2] = kTables.s[word[3]];
            word[3] = kTables.s[first];
            roundConstant = Xtime(roundConstant);
        }
        for (int i = 0; i < 4; ++i) {
            roundKeys[at + i] = static_cast<uint8_t>(roundKeys[at - kAesBlockSize + i] ^ word[i]);
        }
    }
}

// Round 0 only adds the first round key. Rounds 1 to 9 substitute, shift rows and mix columns
// through the s2 and s3 tables, and round 10 omits the column mix. in is read only before out is
// written, so the two may alias.
void Aes128EncryptBlock(const uint8_t roundKeys[kAesExpandedKeySize], const uint8_t in[kAesBlockSize],
                        uint8_t out[kAesBlockSize]) {
    // The state is column-major: byte r + 4c is row r of column c.
    uint8_t state[kAesBlockSize];
    for (size_t i = 0; i < kAesBlockSize; ++i) {
        state[i] = static_cast<uint8_t>(in[i] ^ roundKeys[i]);
    }
    for (int round = 1; round <= kRounds; ++round) {
        const uint8_t *roundKey = roundKeys + round * kAesBlockSize;
        uint8_t next[kAesBlockSize];
        for (int c = 0; c < 4; ++c) {
            // Shift rows: row r of column c comes from column c + r.
            const uint8_t a0 = state[0 + 4 * c];
            // Indices wrap modulo 4, e.g. row 1 of column 3 comes from column 0.
            const uint8_t a1 = state[1 + 4 * ((c + 1) & 3)];
            const uint8_t a2 = state[2 + 4 * ((c + 2) & 3)];
            const uint8_t a3 = state[3 + 4 * ((c + 3) & 3)];
            uint8_t *column = next + 4 * c;
            if (round == kRounds) {
                column[0] = kTables.s[a0];
                column[1] = kTables.s[a1];
                column[2] = kTables.s[a2];
                column[3] = kTables.s[a3];
            } else {
                column[0] = static_cast<uint8_t>(kTables.s2[a0] ^ kTables.s3[a1] ^ kTables.s[a2] ^ kTables.s[a3]);
                column[1] = static_cast<uint8_t>(kTables.s[a0] ^ kTables.s2[a1] ^ kTables.s3[a2] ^ kTables.s[a3]);
                column[2] = static_cast<uint8_t>(kTables.s[a0] ^ kTables.s[a1] ^ kTables.s2[a2] ^ kTables.s3[a3]);
                column[3] = static_cast<uint8_t>(kTables.s3[a0] ^ kTables.s[a1] ^ kTables.s[a2] ^ kTables.s2[a3]);
            }
        }
        for (size_t i = 0; i < kAesBlockSize; ++i) {
            state[i] = static_cast<uint8_t>(next[i] ^ roundKey[i]);
        }
    }
    std::memcpy(out, state, kAesBlockSize);
}

void AesCtrInit(AesCtrContext *context, const uint8_t key[kAesBlockSize], const uint8_t counter[kAesBlockSize]) {
    Aes128ExpandKey(key, context->roundKeys);
    std::memcpy(context->counter, counter, kAesBlockSize);
}

// Each 16-byte block XORs the encrypted counter into the data and then increments the counter,
// carrying from byte 15 towards byte 0. A length of 0 leaves the counter unchanged. A length of 20
// uses two blocks, advances the counter by 2 and drops the last 12 keystream bytes.
void AesCtrCrypt(AesCtrContext *context, uint8_t *data, size_t length) {
    size_t done = 0;
    while (done < length) {
        uint8_t keystream[kAesBlockSize];
        Aes128EncryptBlock(context->roundKeys, context->counter, keystream);
        for (int i = kAesBlockSize - 1; i >= 0; --i) {
            if (++context->counter[i] != 0) {
                break;
            }
        }
        const size_t count = length - done < kAesBlockSize ? length - done : kAesBlockSize;
        for (size_t i = 0; i < count; ++i) {
            data[done + i] ^= keystream[i];
        }
        done += count;
    }
}
