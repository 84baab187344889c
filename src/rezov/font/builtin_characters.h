// The built-in character sheet of the fallback font: the 128 ASCII cells of
// 8 x 16 pixels, 16 across and 8 down, white on magenta (the transparent
// colour), written as an uncompressed 24-bit BMP image file.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kBuiltinCellWidth = 8;
constexpr int kBuiltinCellHeight = 16;

// The 16 rows of a character's cell, bit 7 the leftmost pixel; control codes
// and codes from 127 on are blank.
void GetBuiltinCharacterRows(int code, uint8_t rows[kBuiltinCellHeight]);
// Writes the sheet's image file to out and gives its size; with a null out
// only the size.
size_t MakeBuiltinCharacterSheet(uint8_t *out);
