// CRC-32 (reflected polynomial 0xEDB88320, initial and final value all ones),
// the checksum the classic archive key is made from.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const void *data, size_t size);
