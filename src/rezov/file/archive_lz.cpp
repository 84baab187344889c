/*
 * Decodes the archives' LZ blocks. DecodeLz reads the 9-byte head, then copies runs of literal
 * bytes up to each escape byte and decodes the escape tokens into escaped literals or
 * back-references. Every length and distance is checked against both the coded input and the
 * output before CopyMatch writes. DecodeText6Bit decodes nothing and returns -1.
 */
#include "rezov/file/archive_lz.h"

#include <cstring>

namespace {

// The head holds the decoded size (4 bytes), the coded size including the head (4 bytes) and the
// escape byte.
constexpr size_t kLzHeadSize = 9;

uint32_t LoadU32(const uint8_t *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// Copies a back-reference that may overlap its own output: the bytes already
// copied double the run that can be copied in one go.
void CopyMatch(uint8_t *out, size_t distance, size_t length, const uint8_t *outEnd) {
    const uint8_t *from = out - distance;
    // The 8-byte path needs a distance of at least 8 so that the source and target of each memcpy
    // never overlap. It also needs 8 bytes of room past the match, because the last step can write
    // up to 7 bytes beyond it.
    if (distance >= 8 && static_cast<size_t>(outEnd - out) >= length + 8) {
        // Eight-byte steps may write past the match end; the room was checked
        // and later tokens overwrite it.
        for (size_t done = 0; done < length; done += 8) {
            std::memcpy(out + done, from + done, 8);
        }
        return;
    }
    if (distance >= length) {
        std::memcpy(out, from, length);
        return;
    }
    // With distance 1, the match is a single byte repeated, which memset fills.
    if (distance == 1) {
        std::memset(out, *from, length);
        return;
    }
    size_t run = distance;
    while (length > 0) {
        const size_t n = run < length ? run : length;
        std::memcpy(out, from, n);
        out += n;
        length -= n;
        run += n;
    }
}

} // namespace

int64_t DecodeLz(const void *source, size_t sourceSize, void *output, size_t outputSize) {
    if (source == nullptr || sourceSize < kLzHeadSize) {
        return -1;
    }
    const auto *head = static_cast<const uint8_t *>(source);
    const uint32_t decodedSize = LoadU32(head);
    const uint32_t codedSize = LoadU32(head + 4);
    // The coded size counts the head, so it must be at least 9 and no more than the source.
    // Decoding stops at codedSize even when sourceSize is larger.
    if (codedSize < kLzHeadSize || codedSize > sourceSize) {
        return -1;
    }
    // A size query reads only the head; no token is checked.
    if (output == nullptr) {
        return decodedSize;
    }
    if (decodedSize > outputSize) {
        return -1;
    }
    const uint8_t escape = head[8];
    const uint8_t *in = head + kLzHeadSize;
    const uint8_t *const inEnd = head + codedSize;
    auto *const outStart = static_cast<uint8_t *>(output);
    uint8_t *out = outStart;
    const uint8_t *const outEnd = outStart + decodedSize;

    while (in < inEnd) {
        // Every byte before the next escape byte is a literal and is copied as it is.
        const auto *mark = static_cast<const uint8_t *>(std::memchr(in, escape, static_cast<size_t>(inEnd - in)));
        const uint8_t *literalEnd = mark != nullptr ? mark : inEnd;
        const auto literals = static_cast<size_t>(literalEnd - in);
        if (literals > static_cast<size_t>(outEnd - out)) {
            return -1;
        }
        std::memcpy(out, in, literals);
        out += literals;
        in = literalEnd;
        if (mark == nullptr) {
            break;
        }
        if (inEnd - in < 2) {
            return -1;
        }
        const uint8_t code = in[1];
        in += 2;
        // An escape byte followed by another escape byte stands for one literal escape byte.
        if (code == escape) {
            if (out == outEnd) {
                return -1;
            }
            *out++ = escape;
            continue;
        }
        // The code skips the escape value.
        const unsigned a = code > escape ? code - 1u : code;
        size_t length = a >> 3;
        if ((a & 4) != 0) {
            if (in == inEnd) {
                return -1;
            }
            length |= size_t{*in++} << 5;
        }
        length += 4;
        const unsigned distanceBytes = (a & 3) + 1;
        // Low bits of 3 would mean a four-byte distance, which the format does not use, so such a
        // token is refused.
        if (distanceBytes == 4 || static_cast<size_t>(inEnd - in) < distanceBytes) {
            return -1;
        }
        size_t distance = in[0];
        if (distanceBytes >= 2) {
            distance |= size_t{in[1]} << 8;
        }
        if (distanceBytes == 3) {
            distance |= size_t{in[2]} << 16;
        }
        distance += 1;
        in += distanceBytes;
        // A distance may reach back only into output already written, and a match may not run past
        // the decoded size.
        if (distance > static_cast<size_t>(out - outStart) || length > static_cast<size_t>(outEnd - out)) {
            return -1;
        }
        CopyMatch(out, distance, length, outEnd);
        out += length;
    }
    // Tokens that end early leave the output short, and such a block is refused rather than
    // returned partly filled.
    if (out != outEnd) {
        return -1;
    }
    return decodedSize;
}

// The parameters are unnamed because nothing is decoded.
int64_t DecodeText6Bit(const char *, void *) {
    return -1;
}
