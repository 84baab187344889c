// One type of a database as comma-separated text: building and writing it,
// reading it back with a byte-wise state machine.
#include <algorithm>
#include <charconv>
#include <limits>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/data/database.h"
#include "game/data/save_file.h"
#include "game/data/text_encoding.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "rezov/file/file_handle.h"
#include "rezov/file/path_resolve.h"

namespace {

constexpr size_t kMaximumCsvItems = 100;
constexpr char kSignature[] = "\xEF\xBB\xBF";

// Item classes (1 number, 2 string) of a type, at most 100; none for a bad type.
std::vector<int32_t> ItemClasses(const Database &database, int32_t type) {
    std::vector<int32_t> classes;
    if (type < 0 || static_cast<size_t>(type) >= database.types.size()) {
        return classes;
    }
    const std::vector<int32_t> &kinds = database.types[static_cast<size_t>(type)].itemKinds;
    const size_t count = std::min(kinds.size(), kMaximumCsvItems);
    for (size_t i = 0; i < count; ++i) {
        classes.push_back(kinds[i] / 1000);
    }
    return classes;
}

void AppendQuoted(std::string &out, const std::string &text) {
    out += '"';
    size_t from = 0;
    // A doubled quote reads back as one.
    for (size_t quote = text.find('"'); quote != std::string::npos; quote = text.find('"', from)) {
        out.append(text, from, quote + 1 - from);
        out += '"';
        from = quote + 1;
    }
    out.append(text, from, std::string::npos);
    out += "\",";
}

// The leading decimal integer as the C library reads one, saturated to 32 bits.
int32_t LeadingInteger(const char *text, size_t length) {
    size_t p = 0;
    while (p < length && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r'))) {
        ++p;
    }
    bool negative = false;
    if (p < length && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    constexpr uint64_t kLimit = uint64_t{std::numeric_limits<int32_t>::max()} + 1;
    uint64_t value = 0;
    for (; p < length && static_cast<unsigned char>(text[p] - '0') <= 9; ++p) {
        value = value * 10 + static_cast<uint64_t>(text[p] - '0');
        if (value > kLimit) {
            value = kLimit; // further digits keep it saturated
        }
    }
    const int64_t signedValue = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    return static_cast<int32_t>(
        std::clamp<int64_t>(signedValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The bytes the CSV reader acts on, outside and inside quotes; all others are
// copied as they stand.
struct CsvSpecialBytes {
    bool outside[256] = {};
    bool inside[256] = {};
    constexpr CsvSpecialBytes() {
        for (const unsigned char c : {0x00, 0x01, 0x0D, 0x22, 0x2C, 0x0A}) {
            outside[c] = true;
            inside[c] = c != 0x2C;
        }
    }
};
constexpr CsvSpecialBytes kCsvSpecial;

} // namespace

std::string Database::BuildCsvText(int32_t type, int32_t first, int32_t count) const {
    const std::vector<int32_t> classes = ItemClasses(*this, type);
    const DatabaseTypeDef *definition =
        type >= 0 && static_cast<size_t>(type) < definitions.size() ? &definitions[static_cast<size_t>(type)] : nullptr;
    std::string out = kSignature;
    for (size_t i = 0; i < classes.size(); ++i) {
        const bool named = definition != nullptr && i < definition->itemNames.size();
        AppendQuoted(out, named ? definition->itemNames[i] : std::string());
    }
    out += "\r\n";
    const DatabaseTypeData *typeData = classes.empty() ? nullptr : &types[static_cast<size_t>(type)];
    for (int64_t d = first; d < int64_t{first} + count; ++d) {
        const int32_t data = static_cast<int32_t>(d);
        // Data that exist are read in place; others through the reads, with their defaults and boxes.
        const bool exists = typeData != nullptr && d >= 0 && d < static_cast<int64_t>(typeData->data.size());
        const DatabaseEntry *entry = exists ? &typeData->data[static_cast<size_t>(d)] : nullptr;
        for (size_t i = 0; i < classes.size(); ++i) {
            const int32_t item = static_cast<int32_t>(i);
            const int32_t kind = typeData->itemKinds[i];
            if (classes[i] == 1) {
                const auto slot = static_cast<size_t>(kind - kNumberItemKind);
                const int32_t value = entry != nullptr && slot < entry->numbers.size() ? entry->numbers[slot]
                                                                                       : GetNumber(type, data, item);
                char digits[16];
                const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
                out.append(digits, end);
                out += ',';
            } else if (classes[i] == 2) {
                const auto slot = static_cast<size_t>(kind - kStringItemKind);
                if (entry != nullptr && slot < entry->strings.size()) {
                    AppendQuoted(out, entry->strings[slot]);
                } else {
                    AppendQuoted(out, GetText(type, data, item));
                }
            }
        }
        out += "\r\n";
    }
    return out;
}

bool Database::ExportCsv(const std::string &path, int32_t type, int32_t first, int32_t count) const {
    const std::string text = BuildCsvText(type, first, count);
    // Game paths mix letter case: an existing file or folder is used whatever
    // its case. The text goes to a temporary file that replaces the old one
    // only once it was written whole, so a failed export keeps the old file.
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    return WriteFileReplacing(ResolvePathIgnoringCase(path), std::span<const uint8_t>(bytes, text.size()), nullptr);
}

int32_t Database::ImportCsv(const std::string &path, int32_t type, int32_t first, int32_t maxRows, bool store) {
    CheckPathLength(path.c_str());
    const DxHandleValue file = OpenFileForRead(path.c_str());
    if (file == 0 || file == -1) {
        const std::string line2 = FormatText(GetLocalizedText(u"データファイル %s がありません"), path.c_str());
        const std::string location = GetProcessingLocationText();
        ShowErrorBox(true, GetLocalizedText(u"読み込みエラー"), line2.c_str(), location.c_str());
        return 0;
    }
    const int64_t size = GetFileSizeByName(path.c_str());
    std::string text(static_cast<size_t>(std::clamp<int64_t>(size, 0, std::numeric_limits<int32_t>::max())), '\0');
    const int64_t read = text.empty() ? 0 : ReadFileData(text.data(), text.size(), file);
    CloseFileHandle(file);
    text.resize(static_cast<size_t>(std::clamp<int64_t>(read, 0, static_cast<int64_t>(text.size()))));
    return ParseCsvText(text, type, first, maxRows, store);
}

int32_t Database::ParseCsvText(const std::string &text, int32_t type, int32_t first, int32_t maxRows, bool store) {
    const size_t length = std::min(text.find('\0'), text.size());
    const char *bytes = text.data();
    const std::vector<int32_t> classes = ItemClasses(*this, type);
    DatabaseTypeData *typeData = classes.empty() ? nullptr : &types[static_cast<size_t>(type)];
    const int64_t dataCount = typeData != nullptr ? static_cast<int64_t>(typeData->data.size()) : 0;
    const int32_t limit = std::max(maxRows, 1);

    // The field being read, never longer than 2 x length + 100 bytes; its
    // storage is kept from field to field.
    const size_t workLimit = 2 * length + 100;
    std::string work;
    // While a field is one run of the text it is read in place, without a copy.
    const char *span = nullptr;
    size_t spanLength = 0;
    auto add = [&](const char *from, size_t count) {
        if (span != nullptr) {
            work.assign(span, spanLength);
            span = nullptr;
        }
        work.append(from, std::min(count, workLimit - work.size()));
    };
    auto addRun = [&](const char *from, size_t count) {
        if (span == nullptr && work.empty()) {
            span = from;
            spanLength = std::min(count, workLimit);
        } else {
            add(from, count);
        }
    };
    auto clearField = [&]() {
        work.clear();
        span = nullptr;
    };

    size_t p = 0;
    bool utf8 = false;
    if (length >= 3 && text.compare(0, 3, kSignature) == 0) {
        p = 3;
        utf8 = true;
    } else {
        utf8 = IsValidUtf8(std::string(bytes, length).c_str());
    }
    DataFileUtf8 = utf8 ? 1 : 0;

    int32_t data = first;
    int32_t column = 0;
    int32_t rows = 0;
    // Inlined: it runs once per field, the parse's hottest call.
    auto storeField = [&]() __attribute__((always_inline)) {
        if (static_cast<size_t>(column) >= classes.size() || data < 0 || data >= dataCount) {
            return;
        }
        const std::string_view field = span != nullptr ? std::string_view(span, spanLength) : std::string_view(work);
        DatabaseEntry &entry = typeData->data[static_cast<size_t>(data)];
        const int32_t kind = typeData->itemKinds[static_cast<size_t>(column)];
        const int32_t cls = classes[static_cast<size_t>(column)];
        if (cls == 1) {
            const auto slot = static_cast<size_t>(kind - kNumberItemKind);
            if (slot < entry.numbers.size()) {
                entry.numbers[slot] = LeadingInteger(field.data(), field.size());
            }
        } else if (cls == 2) {
            const auto slot = static_cast<size_t>(kind - kStringItemKind);
            // The text is cut at its first zero byte, so no field holds one.
            if (slot < entry.strings.size()) {
                if (utf8) {
                    entry.strings[slot].assign(field);
                } else {
                    entry.strings[slot] = CodePageToUtf8(std::string(field).c_str(), GameCharsetLocaleName());
                }
            }
        }
    };

    // The header line is skipped.
    const size_t lineFeed = std::string_view(bytes, length).find('\n', p);
    if (lineFeed == std::string_view::npos) {
        return 1; // a header without a line break still counts as a begun row
    }
    p = lineFeed + 1;
    int state = 0;
    while (p < length) {
        const char c = bytes[p];
        switch (c) {
        case '\x01': {
            // An escape block of compiled text is copied whole.
            const int32_t blockLength = p + 1 < length ? static_cast<int8_t>(bytes[p + 1]) : 0;
            const size_t count = std::min(static_cast<size_t>(std::max(blockLength + 1, 1)), length - p);
            if (store && state <= 2) {
                add(bytes + p, count);
                state = state == 0 ? 2 : state;
            }
            p += count;
            continue;
        }
        case '\r':
            break;
        case '"':
            if (state == 0) {
                state = 1;
            } else if (state == 1) {
                if (p + 1 < length && bytes[p + 1] == '"') {
                    if (store) {
                        add("\"", 1);
                    }
                    ++p;
                } else {
                    if (store) {
                        storeField();
                    }
                    clearField();
                    state = 3;
                }
            }
            break;
        case '\n':
            if (state == 1) {
                if (store) {
                    add("\r\n", 2);
                }
                break;
            }
            if (state == 2 && store) {
                storeField();
            }
            ++data;
            ++rows;
            clearField();
            if (rows >= limit) {
                return rows;
            }
            column = 0;
            state = 0;
            break;
        case ',':
            if (state != 1) {
                if (store && state != 3) {
                    storeField();
                }
                ++column;
                state = 0;
                clearField();
                break;
            }
            [[fallthrough]]; // a comma inside quotes is part of the text
        default: {
            // A run of ordinary bytes at once; inside quotes commas belong to it.
            const bool *special = state == 1 ? kCsvSpecial.inside : kCsvSpecial.outside;
            size_t end = p + 1;
            while (end < length && !special[static_cast<unsigned char>(bytes[end])]) {
                ++end;
            }
            if (store && state <= 2) {
                addRun(bytes + p, end - p);
                state = state == 0 ? 2 : state;
            }
            p = end;
            continue;
        }
        }
        ++p;
    }
    return rows + (state != 0 || column != 0 ? 1 : 0);
}
