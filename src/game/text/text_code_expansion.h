// Text-code expansion: the author's text (backslash codes, "<L>", "<C>",
// "<R>") becomes compiled text. Value codes (variables, strings, database
// cells and names, picture names) are replaced by the text of their values,
// display codes by their escape blocks. Problems are reported with error
// boxes; the caller always gets a text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a token of the author's text is.
enum class TextToken : uint8_t {
    kCarriageReturn,
    kStrayBackslash, // a backslash that starts no code: a literal backslash
    kBackslash,      // two backslashes
    kAlignLeft,
    kAlignCenter,
    kAlignRight,
    // Value codes.
    kVariable,
    kSpareVariable, // \v1[ .. \v9[
    kString,
    kSelf,
    kCommonSelf,
    kSystem,
    kSystemString,
    kUserDatabase,
    kChangeableDatabase,
    kSystemDatabase,
    kPicture,
    // Display codes with a number in brackets.
    kColor,
    kFontSize,
    kLineHeight,
    kSpacing,
    kSpeed,
    kFont,
    kLineGap,
    kIcon,
    kIconNearest,
    kMoveX,
    kMoveY,
    kSetX,
    kSetY,
    kEdgeColor,
    kShadowColor,
    kEdgeWidth,
    kIconSize,
    kLineStartX,
    kFontSizeChange,
    // Display codes of fixed characters.
    kEdgeOn,
    kEdgeOff,
    kRuby,
    kInstantEnd,
    kWait,
    kKeyWait,
    kAutoClose,
    kAntialiasOn,
    kAntialiasOff,
    kInstantStart,
    kImage,
    kImageNearest,
    kShadowOn,
    kShadowOff,
};

// Fills the token list of one text in text order: the byte position of each
// code's backslash (or "<" of an alignment tag, or carriage return) and its
// kind. With valuesOnly, only value codes other than "\pic[" are listed.
// Escape blocks already in the text are stepped over; the characters inside a
// code's brackets are tokenized too, so codes nest.
void TokenizeTextCodes(std::string_view text, bool valuesOnly, std::vector<int32_t> &positions,
                       std::vector<TextToken> &kinds);

// The compiled form of an author's text.
// - mapEvent, commonEvent: the ids of the calling interpreter's map event and
//   common event (-1 when none); startMap: the map the interpreter started on.
// - valuesOnly: only value codes are replaced; everything else stays as written.
// - wrap: the text becomes prefix + text + suffix first (absent parts skipped),
//   so prefix and suffix may hold codes too.
// - atLine: a first line "@n" stores n in system variable 0 and is removed.
std::string ExpandTextCodes(int32_t mapEvent, int32_t commonEvent, int32_t startMap, bool valuesOnly, bool wrap,
                            const std::optional<std::string> &prefix, const std::optional<std::string> &suffix,
                            bool atLine, std::string text);

// The integer at pos as the codes read it: blanks skipped, an optional sign,
// decimal digits up to the first other byte; no digits read as 0. Values
// beyond int32 saturate.
int32_t ReadCodeInteger(std::string_view text, size_t pos);

// Installs compiled text into the interpreter's text hooks (expansion, search,
// stripping) and the save reader's upgrade of older texts. Start-up calls it
// once, before any event runs or any save is read.
void InstallTextCodeHooks();
