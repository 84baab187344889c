/*
 * Tests an AES-128 block cipher and its counter-mode stream against fixed hex known-answer
 * vectors. NistContext builds a fresh context from one key and starting counter, so each test
 * begins at the same keystream position. The tests check the ciphertext, the counter left in the
 * context after a run, that decrypting is the same call as encrypting, that unused keystream bytes
 * are dropped between calls, and that the counter increment carries through all sixteen bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hex_bytes.h"
#include "rezov/file/aes128.h"

namespace {

using file_test::Hex;

// NIST SP 800-38A, F.5.1 (CTR-AES128.Encrypt).
const char kCtrKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kCtrCounter[] = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const char kCtrPlain[] = "6bc1bee22e409f96e93d7e117393172a"
                         "ae2d8a571e03ac9c9eb76fac45af8e51"
                         "30c81c46a35ce411e5fbc1191a0a52ef"
                         "f69f2445df4f9b17ad2b417be66c3710";
const char kCtrCipher[] = "874d6191b620e3261bef6864990db6ce"
                          "9806f66b7970fdff8617187bb9fffdff"
                          "5ae4df3edbd5d35e5b4f09020db03eab"
                          "1e031dda2fbe03d1792170a0f3009cee";

// Returns the context by value, so each caller owns its counter; calling it again restarts the
// keystream from the first block.
AesCtrContext NistContext() {
    AesCtrContext context;
    AesCtrInit(&context, Hex(kCtrKey).data(), Hex(kCtrCounter).data());
    return context;
}

} // namespace

TEST(Aes128, EncryptsTheStandardExampleBlock) {
    // FIPS-197, Appendix C.1.
    uint8_t roundKeys[kAesExpandedKeySize];
    Aes128ExpandKey(Hex("000102030405060708090a0b0c0d0e0f").data(), roundKeys);
    uint8_t block[kAesBlockSize];
    std::memcpy(block, Hex("00112233445566778899aabbccddeeff").data(), kAesBlockSize);
    // Input and output are the same buffer, so in-place encryption must work and the result lands
    // in block.
    Aes128EncryptBlock(roundKeys, block, block);
    EXPECT_EQ(std::vector<uint8_t>(block, block + kAesBlockSize), Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // Its last round key (round 10 of the same example).
    EXPECT_EQ(std::vector<uint8_t>(roundKeys + 160, roundKeys + 176), Hex("13111d7fe3944a17f307a78b4d2b30c5"));
}

TEST(Aes128, CounterModeMatchesTheNistVectorsBothWays) {
    AesCtrContext context = NistContext();
    std::vector<uint8_t> data = Hex(kCtrPlain);
    AesCtrCrypt(&context, data.data(), data.size());
    EXPECT_EQ(data, Hex(kCtrCipher));
    // After four blocks the counter went ...feff -> ...ff00 -> ...ff01 -> ...ff02 -> ...ff03.
    EXPECT_EQ(std::vector<uint8_t>(context.counter, context.counter + 16), Hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdff03"));

    // Counter mode XORs data with the keystream, so running the same keystream again from a fresh
    // context turns the ciphertext back into the plaintext.
    AesCtrContext again = NistContext();
    AesCtrCrypt(&again, data.data(), data.size());
    EXPECT_EQ(data, Hex(kCtrPlain));
}

TEST(Aes128, EachCallStartsANewKeystreamBlock) {
    // 20 bytes use block 1 and the first 4 bytes of block 2; the next call of
    // 12 bytes starts with block 3, so the rest of block 2 is never used.
    const std::vector<uint8_t> plain = Hex(kCtrPlain);
    const std::vector<uint8_t> cipher = Hex(kCtrCipher);
    AesCtrContext context = NistContext();
    std::vector<uint8_t> first(plain.begin(), plain.begin() + 20);
    AesCtrCrypt(&context, first.data(), first.size());
    EXPECT_EQ(first, std::vector<uint8_t>(cipher.begin(), cipher.begin() + 20));
    // The slice starts at offset 32 because offsets 32..44 of the vector line up with keystream
    // block 3, the block this call must use.
    std::vector<uint8_t> second(plain.begin() + 32, plain.begin() + 44);
    AesCtrCrypt(&context, second.data(), second.size());
    EXPECT_EQ(second, std::vector<uint8_t>(cipher.begin() + 32, cipher.begin() + 44));
    // A call of no bytes uses no block.
    AesCtrCrypt(&context, nullptr, 0);
    // Offset 48 is block 4; had the empty call used up a block, this slice would meet block 5 and
    // fail to match.
    std::vector<uint8_t> fourth(plain.begin() + 48, plain.end());
    AesCtrCrypt(&context, fourth.data(), fourth.size());
    EXPECT_EQ(fourth, std::vector<uint8_t>(cipher.begin() + 48, cipher.end()));
}

TEST(Aes128, CounterCarriesAcrossAllBytes) {
    uint8_t key[kAesBlockSize] = {};
    uint8_t counter[kAesBlockSize];
    // With every counter byte at 0xFF, one increment must carry from the last byte through all the
    // others and wrap to sixteen zeros.
    std::memset(counter, 0xFF, sizeof counter);
    AesCtrContext context;
    AesCtrInit(&context, key, counter);
    uint8_t data[kAesBlockSize] = {};
    AesCtrCrypt(&context, data, sizeof data);
    for (uint8_t byte : context.counter) {
        EXPECT_EQ(byte, 0);
    }
}
