// Compiled text: the one form in which the game keeps formatted text
// (messages, choices, string variables, pictures, database strings). The
// author's backslash codes become escape blocks; this area writes them
// (text-code expansion), reads them back (restore, strip, search) and upgrades
// texts of older data. It may call game/data, game/shell, game/catalogue and
// the C++ standard library; value look-ups of the game state go through the
// TextValueSource of text_values.h.
//
// This header holds the block format and the pure operations on compiled text.
//
// A compiled text is UTF-8 in which each display code is one escape block of
// L + 1 bytes: 0x01, the length byte L, the code and L - 2 payload bytes.
// Plain text never holds 0x01. Numbers in payloads are base-64 digits, most
// significant first, each plus 14, so that no payload byte is 0, 1, 10 or 13.
// The layout is stored in save and database data and must not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t kBlockStart = 0x01;
inline constexpr int kDigitOffset = 14;

// Block codes.
enum TextCode : uint8_t {
    kCodeBackslash = 1,  // a literal backslash
    kCodeColor = 2,      // three digits, closing 0x01
    kCodeFontSize = 3,   // two digits, closing
    kCodeLineHeight = 4, // two digits, closing
    kCodeEdgeOn = 5,
    kCodeEdgeOff = 6,
    kCodeSpacing = 7, // one byte n + 120
    kCodeRuby = 9,    // followed by "base,ruby]" as text
    kCodeInstantEnd = 11,
    kCodeSpeed = 12, // three digits, closing
    kCodeWait = 14,  // 16 frames
    kCodeKeyWait = 15,
    kCodeAutoClose = 16,
    kCodeFont = 17,    // one byte n + 14, closing
    kCodeLineGap = 18, // two digits (n + 1000)
    kCodeAlignLeft = 19,
    kCodeAlignCenter = 20,
    kCodeAlignRight = 21,
    kCodeIcon = 22,  // three digits
    kCodeImage = 23, // followed by "name]" as text
    kCodeMoveX = 24, // two digits (n + 5000), closing
    kCodeMoveY = 25, // two digits (n + 5000), closing
    kCodeAntialiasOn = 26,
    kCodeAntialiasOff = 27,
    kCodeSetX = 29,        // two digits (n + 5000), closing
    kCodeSetY = 30,        // two digits (n + 5000), closing
    kCodeIconNearest = 31, // three digits
    kCodeInstantStart = 32,
    kCodeEdgeColor = 33,      // three digits (n + 1)
    kCodeImageNearest = 34,   // followed by "name]" as text
    kCodeEdgeWidth = 35,      // two digits, closing
    kCodeShadowColor = 36,    // three digits (n + 1)
    kCodeIconSize = 37,       // three digits
    kCodeLineStartX = 38,     // two digits (n + 5000), closing
    kCodeFontSizeChange = 39, // two digits (n + 5000), closing
    kCodeShadowOn = 40,
    kCodeShadowOff = 41,
};

// Appends v (0 or more) as `count` digits (1, 2 or 3). The leading digit is
// not limited to 63; the caller keeps it at most 241 so the byte fits.
void AppendDigits(std::string &out, uint32_t v, int count);
// The value of `count` digits at `bytes`.
int32_t ReadDigits(const unsigned char *bytes, int count);

// The position after the element that starts at pos: the block's L + 1 bytes
// for 0x01 (cut at the end of the text), else one byte.
size_t NextElement(std::string_view text, size_t pos);

// The byte length of the UTF-8 character whose lead byte is `lead` (1 for
// ASCII and stray bytes).
int Utf8LeadLength(unsigned char lead);

// Texts of older data, whose blocks had no length byte, in the current form.
std::string UpgradeLegacyTextCodes(std::string text);
// Blocks back to the author's codes: the payload-free blocks become their
// codes ("\" for a literal backslash), the five-byte-long number blocks are
// dropped, the colour, speed, font, line-gap and spacing blocks stay blocks.
std::string RestoreTextCodes(std::string text);
// RestoreTextCodes with every line feed written as backslash and "n".
std::string TextToOneLineSource(std::string text);
// Literal-backslash blocks become plain backslashes; nothing else changes.
std::string UnescapeBackslashes(std::string text);
// Plain text: blocks dropped (a literal backslash kept), ruby reduced to its
// base text, image names dropped.
std::string StripTextCodes(std::string text);
// The byte position of pattern in text at or after start, or -1. Patterns of
// one to three bytes never match inside a block unless they begin with 0x01;
// longer patterns are searched as plain bytes. An empty pattern gives -1.
int32_t FindInCompiledText(std::string_view text, std::string_view pattern, int32_t start);
