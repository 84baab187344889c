// The LZ block format of the archives and the layer's built-in data: a 9-byte
// head (decoded size, coded size with the head, escape byte) and tokens.
#pragma once

#include <cstddef>
#include <cstdint>

// With a null output, returns the decoded size the head states. Otherwise
// decodes into output (outputSize bytes, not overlapping the source) and
// returns the decoded size. -1 for a damaged block: a head or token that runs
// past sourceSize, a back-reference before the output's start or a distance
// code the format leaves unused, output that would pass outputSize, or tokens
// that do not fill exactly the decoded size.
int64_t DecodeLz(const void *source, size_t sourceSize, void *output, size_t outputSize);

// The built-in 6-bit text code. Its character table is not part of this
// system and no data in that code is ever read, so this always fails with -1.
int64_t DecodeText6Bit(const char *text, void *output);
