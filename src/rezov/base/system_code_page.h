// The system's code-page conversion (as the platform's multibyte-to-wide and
// wide-to-multibyte calls behave), for callers above the layer that convert
// text of a named code page: a byte or pair without a mapping becomes the code
// page's default character, a character the code page cannot hold becomes "?".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 932, 936, 949, 950, 1252 and 65001 (UTF-8).
bool IsSystemCodePage(uint32_t codePage);

// Both give an empty result for an unsupported code page. Zero bytes or units
// inside the text are converted like any other character.
std::u16string SystemCodePageToWide(uint32_t codePage, std::string_view text);
std::string SystemWideToCodePage(uint32_t codePage, std::u16string_view text);
