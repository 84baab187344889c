/*
 * Expands the backslash text codes of a message into finished text. TokenizeTextCodes walks the
 * text once and records the position and kind of each code, stepping over escape blocks that are
 * already compiled. ExpandTextCodes then hands those tokens to an Expansion from last to first, so
 * each replacement moves only text after the tokens still waiting. Value codes become numbers or
 * strings read from the TextValueSource, and display codes become escape blocks built from the
 * kForms table. A database datum name or cell may itself hold codes, so Handle can raise the pass
 * count, and the whole tokenize-and-handle round then runs a second time.
 */
#include "game/text/text_code_expansion.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "game/catalogue/catalogue.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/runtime_values.h"
#include "game/shell/text_helpers.h"
#include "game/text/compiled_text.h"
#include "game/text/text_values.h"

namespace {

// How a code is written and compiled. `form` follows the backslash (for the
// alignment tags: the whole tag). Bracketed display codes store
// clamp(n, low, high) + offset as `digits` digits (1: one byte).
struct CodeForm {
    const char *form;
    TextToken kind;
    bool value = false;   // a value code (listed in values-only mode too)
    uint8_t code = 0;     // block code of a display code
    int digits = 0;       // 0: no bracket, fixed characters
    bool closing = false; // the block ends with 0x01
    // low and high bound the bracketed number before offset is added. Kinds that DisplayBlock
    // handles in their own case ignore them, such as m[, whose 1..1 bounds are never read.
    int32_t low = 0;
    int32_t high = 0;
    int32_t offset = 0;
    // Read only when a bracketed or value code lacks its "]". The entries left at nullptr (fixed
    // codes, img[ and r[) never reach that path, because Handle replaces them before looking for a
    // bracket.
    const char16_t *missing = nullptr; // message for a missing "]"
};

// The forms in the order the tokenizer tests them.
const CodeForm kForms[] = {
    {"cself[", TextToken::kCommonSelf, true, 0, 0, false, 0, 0, 0, u"エラー：\\cselfの「]」が見つかりません"},
    {"c[", TextToken::kColor, false, kCodeColor, 3, true, 0, 9999, 0, u"エラー：\\cの「]」が見つかりません"},
    {"cE[", TextToken::kEdgeColor, false, kCodeEdgeColor, 3, false, -1, 9999, 1,
     u"エラー：\\cE[の「]」が見つかりません"},
    {"cS[", TextToken::kShadowColor, false, kCodeShadowColor, 3, false, -1, 9999, 1,
     u"エラー：\\cS[の「]」が見つかりません"},
    {"cdb[", TextToken::kChangeableDatabase, true, 0, 0, false, 0, 0, 0, u"エラー：\\?dbの「]」が見つかりません"},
    {"f[", TextToken::kFontSize, false, kCodeFontSize, 2, true, 2, 999, 0, u"エラー：\\fの「]」が見つかりません"},
    {"font[", TextToken::kFont, false, kCodeFont, 1, true, -12, 241, 0, u"エラー：\\fontの「]」が見つかりません"},
    {"f+[", TextToken::kFontSizeChange, false, kCodeFontSizeChange, 2, true, -5000, 5000, 5000,
     u"エラー：\\f+[の「]」が見つかりません"},
    {"i[", TextToken::kIcon, false, kCodeIcon, 3, false, 0, 9999, 0, u"エラー：\\iの「]」が見つかりません"},
    {"img[", TextToken::kImage, false, kCodeImage},
    {"iS[", TextToken::kIconNearest, false, kCodeIconNearest, 3, false, 0, 9999, 0,
     u"エラー：\\iの「]」が見つかりません"},
    {"imgS[", TextToken::kImageNearest, false, kCodeImageNearest},
    {"isize[", TextToken::kIconSize, false, kCodeIconSize, 3, false, 0, 999, 0,
     u"エラー：\\isize[の「]」が見つかりません"},
    {"m[", TextToken::kLineHeight, false, kCodeLineHeight, 2, true, 1, 1, 0, u"エラー：\\mの「]」が見つかりません"},
    {"mx[", TextToken::kMoveX, false, kCodeMoveX, 2, true, -5000, 5000, 5000, u"エラー：\\mxの「]」が見つかりません"},
    {"my[", TextToken::kMoveY, false, kCodeMoveY, 2, true, -5000, 5000, 5000, u"エラー：\\myの「]」が見つかりません"},
    {"s[", TextToken::kString, true, 0, 0, false, 0, 0, 0, u"エラー：\\sの「]」が見つかりません"},
    {"sdb[", TextToken::kSystemDatabase, true, 0, 0, false, 0, 0, 0, u"エラー：\\?dbの「]」が見つかりません"},
    {"self[", TextToken::kSelf, true, 0, 0, false, 0, 0, 0, u"エラー：\\selfの「]」が見つかりません"},
    {"sh+", TextToken::kShadowOn, false, kCodeShadowOn},
    {"sh-", TextToken::kShadowOff, false, kCodeShadowOff},
    {"sp[", TextToken::kSpeed, false, kCodeSpeed, 3, true, 0, 60000, 0, u"エラー：\\spの「]」が見つかりません"},
    {"space[", TextToken::kLineGap, false, kCodeLineGap, 2, false, -1000, 1000, 1000,
     u"エラー：\\spaceの「]」が見つかりません"},
    {"sys[", TextToken::kSystem, true, 0, 0, false, 0, 0, 0, u"エラー：\\sysの「]」が見つかりません"},
    {"sysS[", TextToken::kSystemString, true, 0, 0, false, 0, 0, 0, u"エラー：\\sysSの「]」が見つかりません"},
    {"v1[", TextToken::kSpareVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v?の「]」が見つかりません"},
    {"v2[", TextToken::kSpareVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v?の「]」が見つかりません"},
    {"v3[", TextToken::kSpareVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v?の「]」が見つかりません"},
    {"v4[", TextToken::kSpareVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v?の「]」が見つかりません"},
    {"v5[", TextToken::kSpareVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v?の「]」が見つかりません"},
    {"v6[", TextToken::kSpareVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v?の「]」が見つかりません"},
    {"v7[", TextToken::kSpareVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v?の「]」が見つかりません"},
    {"v8[", TextToken::kSpareVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v?の「]」が見つかりません"},
    {"v9[", TextToken::kSpareVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v?の「]」が見つかりません"},
    {"v[", TextToken::kVariable, true, 0, 0, false, 0, 0, 0, u"エラー：\\v[の「]」が見つかりません"},
    {"ax[", TextToken::kSetX, false, kCodeSetX, 2, true, -5000, 5000, 5000, u"エラー：\\axの「]」が見つかりません"},
    {"ay[", TextToken::kSetY, false, kCodeSetY, 2, true, -5000, 5000, 5000, u"エラー：\\ayの「]」が見つかりません"},
    {"A+", TextToken::kAntialiasOn, false, kCodeAntialiasOn},
    {"A-", TextToken::kAntialiasOff, false, kCodeAntialiasOff},
    {"bx[", TextToken::kLineStartX, false, kCodeLineStartX, 2, true, -5000, 5000, 5000,
     u"エラー：\\bx[の「]」が見つかりません"},
    {"wE[", TextToken::kEdgeWidth, false, kCodeEdgeWidth, 2, true, 1, 5, 0, u"エラー：\\wE[の「]」が見つかりません"},
    {"udb[", TextToken::kUserDatabase, true, 0, 0, false, 0, 0, 0, u"エラー：\\?dbの「]」が見つかりません"},
    {"pic[", TextToken::kPicture, true, 0, 0, false, 0, 0, 0, u"エラー：\\pic[の「]」が見つかりません"},
    {"r[", TextToken::kRuby, false, kCodeRuby},
    {"E", TextToken::kEdgeOn, false, kCodeEdgeOn},
    {"N", TextToken::kEdgeOff, false, kCodeEdgeOff},
    {"-[", TextToken::kSpacing, false, kCodeSpacing, 1, false, -100, 100, 120, u"エラー：\\-の「]」が見つかりません"},
    {".", TextToken::kWait, false, kCodeWait},
    {"!", TextToken::kKeyWait, false, kCodeKeyWait},
    {"<", TextToken::kInstantEnd, false, kCodeInstantEnd},
    {">", TextToken::kInstantStart, false, kCodeInstantStart},
    {"^", TextToken::kAutoClose, false, kCodeAutoClose},
};

// Linear search returning the first entry of the kind. All nine spare-variable forms share one
// kind, so this yields the "v1[" entry, whose three characters match the length of every "v?["
// form.
const CodeForm *FormOf(TextToken kind) {
    for (const CodeForm &form : kForms) {
        if (form.kind == kind) {
            return &form;
        }
    }
    return nullptr;
}

// The six whitespace characters that ReadCodeInteger skips before a number.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first plain "]" at or after pos; escape blocks are stepped over so that
// a digit byte is never taken for it.
size_t FindClosingBracket(std::string_view text, size_t pos) {
    while (pos < text.size()) {
        if (text[pos] == ']') {
            return pos;
        }
        pos = NextElement(text, pos);
    }
    return std::string_view::npos;
}

// A bare block holds the start byte, a length byte and the code. The length byte counts the bytes
// after the start byte, here 2.
std::string Block(uint8_t code) {
    return std::string{static_cast<char>(kBlockStart), 2, static_cast<char>(code)};
}

// A block whose one value byte carries its own offset.
std::string ByteBlock(uint8_t code, uint8_t value, bool closing) {
    // The length byte counts the code, the value and, when closing, a second start byte, so it is
    // 3 or 4.
    std::string block{static_cast<char>(kBlockStart), static_cast<char>(closing ? 4 : 3), static_cast<char>(code),
                      static_cast<char>(value)};
    if (closing) {
        block += static_cast<char>(kBlockStart);
    }
    return block;
}

// Same layout with `digits` bytes from AppendDigits; for example, three digits with closing give a
// length byte of 2 + 3 + 1 = 6.
std::string NumberBlock(uint8_t code, uint32_t stored, int digits, bool closing) {
    std::string block;
    block += static_cast<char>(kBlockStart);
    block += static_cast<char>(2 + digits + (closing ? 1 : 0));
    block += static_cast<char>(code);
    AppendDigits(block, stored, digits);
    if (closing) {
        block += static_cast<char>(kBlockStart);
    }
    return block;
}

// A VariableCode computed in 64 bits and taken modulo 2^32, as the store's
// 32-bit codes are.
int32_t Code(int64_t value) {
    // Example: 2000000 + 2147483647 = 2149483647, which wraps to -2145483649.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Keeps only the part before the first NUL byte, so a stored string with a zero inside does not
// carry its tail into the message.
std::string CutAtZero(std::string text) {
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }
    return text;
}

void ShowCodeError(const char16_t *message, const std::string &line2, const std::string &line3) {
    ShowErrorBox(true, GetLocalizedText(message), line2.c_str(), line3.c_str());
}

// Holds the context of one ExpandTextCodes call (event numbers and the value source). Through
// passes, it tells the caller whether another round is needed.
class Expansion {
public:
    // values_ is bound once to the source returned by GetTextValueSource and is used for every
    // token.
    Expansion(int32_t mapEvent, int32_t commonEvent, int32_t startMap)
        : mapEvent_(mapEvent), commonEvent_(commonEvent), startMap_(startMap), values_(GetTextValueSource()) {}

    // Handles the token at q. A database cell or datum name sets passes to 2.
    void Handle(std::string &text, size_t q, TextToken kind);
    int passes = 1; // passes the text needs in all

private:
    std::string ValueText(std::string_view text, size_t open, size_t close, TextToken kind, size_t q);
    std::string DatabaseValue(std::string_view text, size_t open, size_t close, TextToken kind);
    std::string DisplayBlock(std::string_view text, size_t open, const CodeForm &form);

    // The map event, common event and start map used to build the self and common-self codes.
    int32_t mapEvent_;
    int32_t commonEvent_;
    int32_t startMap_;
    TextValueSource &values_;
};

// Fixed replacements come first: carriage returns vanish, and backslash tokens and alignment tags
// become bare blocks. The lengths 1, 2 and 3 match the characters the tokenizer matched.
// Everything else goes through the kForms table.
void Expansion::Handle(std::string &text, size_t q, TextToken kind) {
    switch (kind) {
    case TextToken::kCarriageReturn:
        text.erase(q, 1);
        return;
    case TextToken::kStrayBackslash:
        text.replace(q, 1, Block(kCodeBackslash));
        return;
    case TextToken::kBackslash:
        text.replace(q, 2, Block(kCodeBackslash));
        return;
    case TextToken::kAlignLeft:
        text.replace(q, 3, Block(kCodeAlignLeft));
        return;
    case TextToken::kAlignCenter:
        text.replace(q, 3, Block(kCodeAlignCenter));
        return;
    case TextToken::kAlignRight:
        text.replace(q, 3, Block(kCodeAlignRight));
        return;
    default:
        break;
    }
    // Kinds with no table entry and no case above are left in the text unchanged.
    const CodeForm *form = FormOf(kind);
    if (form == nullptr) {
        return;
    }
    // The backslash plus the form's characters, e.g. 1 + 2 = 3 for "\c[", so open lands just past
    // the "[".
    const size_t formLength = 1 + std::strlen(form->form);
    // Fixed codes, and img[ and r[, which have no digits, replace only their own characters; any
    // bracket contents stay as plain text.
    if (!form->value && form->digits == 0) {
        text.replace(q, formLength, Block(form->code));
        return;
    }
    const size_t open = q + formLength;
    // Searched from the backslash. Because tokens are handled from the last one back, codes nested
    // inside these brackets have already been replaced when this search runs.
    size_t close = FindClosingBracket(text, q);
    size_t replaced = 0;
    if (close == std::string::npos) {
        ShowCodeError(form->missing, GetProcessingLocationText(), "");
        // After the error, database codes with no "]" are left as written. Other codes are still
        // expanded with the number read after their form.
        if (kind == TextToken::kUserDatabase || kind == TextToken::kChangeableDatabase ||
            kind == TextToken::kSystemDatabase) {
            return;
        }
        // Only the code's first two characters are replaced; the rest stays.
        replaced = 2;
        close = text.size();
    } else {
        // replaced spans the backslash through the "]"; for example, "\v[12]" at q gives close = q
        // + 5 and replaces 6 bytes.
        replaced = close - q + 1;
    }
    // Value forms read from the value source; display forms build an escape block.
    std::string replacement = form->value ? ValueText(text, open, close, kind, q) : DisplayBlock(text, open, *form);
    text.replace(q, replaced, replacement);
}

std::string Expansion::ValueText(std::string_view text, size_t open, size_t close, TextToken kind, size_t q) {
    // n is the number after "[". Each value kind adds it to its own base and wraps the sum to 32
    // bits through Code.
    const int32_t n = ReadCodeInteger(text, open);
    switch (kind) {
    case TextToken::kVariable:
        return std::to_string(values_.GetNumber(Code(2000000LL + n)));
    case TextToken::kSpareVariable: {
        // text[q + 2] is the digit in "\v?[", so "\v3[5]" reads code 2000000 + 300000 + 5 =
        // 2300005.
        const int64_t block = text[q + 2] - '0';
        return std::to_string(values_.GetNumber(Code(2000000LL + block * 100000 + n)));
    }
    case TextToken::kString:
        return CutAtZero(values_.GetString(Code(3000000LL + n)));
    case TextToken::kSelf:
        values_.SetMapOverride(startMap_);
        // For example, mapEvent_ 4 and n 2 give 1000000 + 40 + 2 = 1000042.
        return std::to_string(values_.GetNumber(Code(1000000LL + 10LL * mapEvent_ + n)));
    case TextToken::kCommonSelf: {
        const int32_t code = Code(15000000LL + 100LL * commonEvent_ + n);
        // Slots 5 to 9 are returned as strings without the NUL cut; every other slot is returned
        // as a number. For example, commonEvent_ 3 with n 7 gives code 15000307.
        if (n >= 5 && n <= 9) {
            return values_.GetString(code);
        }
        return std::to_string(values_.GetNumber(code));
    }
    case TextToken::kSystem:
        return std::to_string(values_.GetNumber(Code(9000000LL + n)));
    case TextToken::kSystemString:
        return CutAtZero(values_.GetString(Code(9900000LL + n)));
    case TextToken::kPicture:
        return values_.GetPictureName(n);
    default:
        // Only the three database kinds reach this point.
        return DatabaseValue(text, open, close, kind);
    }
}

std::string Expansion::DatabaseValue(std::string_view text, size_t open, size_t close, TextToken kind) {
    // Defaults to the user database with base 1000; the changeable and system databases use 1100
    // and 1300.
    DatabaseKind database = kUserDatabase;
    int64_t base = 1000;
    if (kind == TextToken::kChangeableDatabase) {
        database = kChangeableDatabase;
        base = 1100;
    } else if (kind == TextToken::kSystemDatabase) {
        database = kSystemDatabase;
        base = 1300;
    }
    size_t first = std::string_view::npos;
    size_t last = std::string_view::npos;
    int separators = 0;
    // Counts the ":" between the brackets, stepping over escape blocks and remembering the first
    // and last one. With three or more separators, the numbers between the first and last are
    // ignored.
    for (size_t p = open; p < close; p = NextElement(text, p)) {
        if (text[p] == ':') {
            if (separators++ == 0) {
                first = p;
            }
            last = p;
        }
    }
    const int32_t type = ReadCodeInteger(text, open);
    if (separators == 0) {
        return values_.GetTypeName(database, type);
    }
    const int32_t data = ReadCodeInteger(text, first + 1);
    // A datum name or a cell's text may hold codes: expand once more.
    passes = 2;
    if (separators == 1) {
        return values_.GetDataName(database, type, data);
    }
    const int32_t item = ReadCodeInteger(text, last + 1);
    const int32_t code = Code(((base + type) * 10000 + data) * 100 + item);
    std::string value = values_.GetString(code);
    // A cell with no string value is shown as its number.
    if (value == kNoStringValue) {
        value = std::to_string(values_.GetNumber(code));
    }
    return value;
}

std::string Expansion::DisplayBlock(std::string_view text, size_t open, const CodeForm &form) {
    // n comes from inside the brackets; each case bounds it before it is encoded.
    const int32_t n = ReadCodeInteger(text, open);
    int64_t stored = 0;
    switch (form.kind) {
    case TextToken::kColor:
        // The error is shown, but expansion goes on with the value clamped, so 12000 stores 9999.
        if (n > 9999) {
            ShowCodeError(u"エラー：\\cの[]内は9999以下までしか受け付けません",
                          FormatText(GetLocalizedText(u"指定色 > %d"), n), GetProcessingLocationText());
        }
        stored = std::clamp(n, 0, 9999);
        break;
    case TextToken::kFont:
        // Values outside 0..3 only raise the error; the byte is still built from the clamped
        // value.
        if (n < 0 || n > 3) {
            ShowCodeError(u"エラー：\\fontの[ ]内の値が0～3の範囲を超えています", "", "");
        }
        // Kept as given, as far as the byte stays a valid payload byte (2..255).
        return ByteBlock(form.code, static_cast<uint8_t>(std::clamp(n, form.low, form.high) + kDigitOffset), true);
    case TextToken::kSpacing:
        // Out-of-range spacing is reported only during test play but is always clamped. Offset 120
        // maps -100..100 to bytes 20..220, so -30 stores 90.
        if ((n < -100 || n > 100) && values_.IsTestPlay()) {
            ShowCodeError(u"エラー：\\-の数値が-100～100の範囲を超えています", IntToText(n),
                          GetProcessingLocationText());
        }
        return ByteBlock(form.code, static_cast<uint8_t>(std::clamp(n, form.low, form.high) + form.offset), false);
    case TextToken::kSpeed:
        // Zero or a negative speed stores 65535; larger values are capped at 60000.
        stored = n <= 0 ? 65535 : std::min(n, 60000);
        break;
    case TextToken::kLineHeight:
        // The upper bound follows ScreenWidth. max keeps it at least 1, so clamp's low never
        // exceeds its high.
        stored = std::clamp(n, 1, std::max(1, ScreenWidth));
        break;
    default:
        // For example, "\mx[-200]" stores -200 + 5000 = 4800, and "\cE[-5]" clamps to -1 and
        // stores 0.
        stored = static_cast<int64_t>(std::clamp(n, form.low, form.high)) + form.offset;
        break;
    }
    return NumberBlock(form.code, static_cast<uint32_t>(stored), form.digits, form.closing);
}

// The at-line of a message: "@n" and a line feed store n in system variable 0
// and are removed. Without a line feed the whole text goes.
void ApplyAtLine(std::string &text) {
    // This is reached only when the text starts with "@", so lineFeed is at least 1.
    const size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos) {
        text.clear();
        return;
    }
    int32_t v = 0;
    // Up to nine characters between "@" and the line feed are read as a number, so "@12\nHi"
    // stores 12 and leaves "Hi". A longer line shows an error and stores 0.
    if (lineFeed - 1 <= 9) {
        v = ReadCodeInteger(std::string_view(text).substr(0, lineFeed), 1);
    } else {
        ShowErrorBox(true, GetLocalizedText(u"＠後に数字だけでなく、文字が入っている可能性があります"), "", "");
    }
    // 9000000 is the same base that kSystem uses, so \sys[0] reads this value back.
    GetTextValueSource().SetNumber(9000000, v);
    text.erase(0, lineFeed + 1);
}

} // namespace

// Skips leading whitespace, takes one sign, then reads digits up to the first non-digit; if there
// are no digits, the result is 0.
int32_t ReadCodeInteger(std::string_view text, size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int64_t v = 0;
    constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Capping at 2^31 keeps the product from overflowing and lets "-2147483648" come out
        // exactly as INT32_MIN, while larger magnitudes clamp to the int32 limits.
        v = std::min(kLimit, v * 10 + (text[pos] - '0'));
        ++pos;
    }
    if (negative) {
        v = -v;
    }
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Fills positions and kinds in text order. In valuesOnly mode, only value codes other than \pic[
// are recorded.
void TokenizeTextCodes(std::string_view text, bool valuesOnly, std::vector<int32_t> &positions,
                       std::vector<TextToken> &kinds) {
    positions.clear();
    kinds.clear();
    auto record = [&](size_t position, TextToken kind) {
        positions.push_back(static_cast<int32_t>(position));
        kinds.push_back(kind);
    };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Escape blocks from an earlier pass are skipped whole, so their bytes are never read as
        // codes.
        if (c == kBlockStart) {
            i = NextElement(text, i);
            continue;
        }
        if (c == '\r') {
            if (!valuesOnly) {
                record(i, TextToken::kCarriageReturn);
            }
            ++i;
            continue;
        }
        // "<L>", "<C>" and "<R>" are alignment tags, recorded at the "<".
        if (c == '<' && i + 2 < text.size() && text[i + 2] == '>' &&
            (text[i + 1] == 'L' || text[i + 1] == 'C' || text[i + 1] == 'R')) {
            if (!valuesOnly) {
                record(i, text[i + 1] == 'L'   ? TextToken::kAlignLeft
                          : text[i + 1] == 'C' ? TextToken::kAlignCenter
                                               : TextToken::kAlignRight);
            }
            i += 3;
            continue;
        }
        if (c == '\\') {
            const std::string_view rest = text.substr(i + 1);
            // "\\" is a literal backslash; passing over both characters keeps the second one from
            // starting a code.
            if (!rest.empty() && rest[0] == '\\') {
                if (!valuesOnly) {
                    record(i, TextToken::kBackslash);
                }
                i += 2;
                continue;
            }
            bool starts = false;
            const CodeForm *match = nullptr;
            // The first table entry whose characters prefix the rest wins. starts notes that some
            // form begins with the same character even when none matched.
            for (const CodeForm &form : kForms) {
                if (rest.empty() || form.form[0] != rest[0]) {
                    continue;
                }
                starts = true;
                const std::string_view chars(form.form);
                // \v[ and \pic[ match only when at least one byte follows the "[".
                const bool needsByteAfter = form.kind == TextToken::kVariable || form.kind == TextToken::kPicture;
                if (rest.substr(0, chars.size()) == chars && (!needsByteAfter || rest.size() > chars.size())) {
                    match = &form;
                    break;
                }
            }
            if (match != nullptr) {
                if (!valuesOnly || (match->value && match->kind != TextToken::kPicture)) {
                    record(i, match->kind);
                }
                // A code of fixed characters is passed over whole, so that "\<"
                // and a following "L>" never also read as "<L>". After a
                // bracketed code the walk goes on inside its brackets.
                i += !match->value && match->digits == 0 ? 1 + std::strlen(match->form) : 1;
                continue;
            }
            // A backslash followed by nothing, or by a character that begins no form, is recorded
            // as a stray backslash. One whose character begins a form but matches none stays as it
            // is.
            if (!starts && !valuesOnly) {
                record(i, TextToken::kStrayBackslash);
            }
            ++i;
            continue;
        }
        // One character: its lead byte and continuation bytes.
        size_t next = i + 1;
        // Steps over the continuation bytes of a UTF-8 character, at most its lead length, keeping
        // the walk on character boundaries.
        const size_t end = std::min(text.size(), i + static_cast<size_t>(Utf8LeadLength(c)));
        while (next < end && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        i = next;
    }
}

// Applies the at-line, then the optional wrapping, then up to two tokenize-and-handle rounds.
std::string ExpandTextCodes(int32_t mapEvent, int32_t commonEvent, int32_t startMap, bool valuesOnly, bool wrap,
                            const std::optional<std::string> &prefix, const std::optional<std::string> &suffix,
                            bool atLine, std::string text) {
    // The at-line is removed before wrapping, so a prefix never hides a leading "@".
    if (atLine && !text.empty() && text[0] == '@') {
        ApplyAtLine(text);
    }
    if (wrap) {
        // A missing prefix or suffix adds nothing.
        text = prefix.value_or(std::string()) + text + suffix.value_or(std::string());
    }
    Expansion expansion(mapEvent, commonEvent, startMap);
    std::vector<int32_t> positions;
    std::vector<TextToken> kinds;
    // passes starts at 1, and Handle can raise it to 2 during the first round. The loop then runs
    // once more and stops when done reaches 2.
    for (int done = 0; expansion.passes > done; ++done) {
        TokenizeTextCodes(text, valuesOnly, positions, kinds);
        // Tokens are handled last to first, so each replacement changes only text after the
        // positions still to be handled.
        for (size_t k = positions.size(); k-- > 0;) {
            expansion.Handle(text, static_cast<size_t>(positions[k]), kinds[k]);
        }
    }
    return text;
}
