#include "game/catalogue/catalogue.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "game/catalogue/catalogue_table.h"
#include "rezov/base/utf8_text.h"

namespace {

// Key to text for one language; both views point into the table's literals, so a found text
// is NUL-terminated and lives as long as the program.
struct LanguageMap {
    int32_t builtForLanguage = -1;
    std::unordered_map<std::u16string_view, std::u16string_view> texts;
};

// Each lookup keeps its own map and notices a language change at its own next call. One mutex
// guards both maps, their rebuilds and the result ring: the download worker thread calls
// GetLocalizedText while the main thread may be looking up or rebuilding.
struct Catalogue {
    std::mutex lock;
    LanguageMap narrow;
    LanguageMap wide;
    std::array<std::string, kLocalizedTextRingSize> ring;
    int ringIndex = 0;
};

Catalogue &TheCatalogue() {
    // Never destroyed, so a late call during process exit still finds it.
    static Catalogue *catalogue = new Catalogue;
    return *catalogue;
}

void Rebuild(LanguageMap &map, int32_t language) {
    map.texts.clear();
    map.texts.reserve(CatalogueTable.size());
    map.builtForLanguage = language;
    if (language == kGameLanguageJapanese) {
        for (const CatalogueRow &row : CatalogueTable) {
            map.texts.emplace(row.key, row.key);
        }
    } else if (language == kGameLanguageEnglish) {
        // A key in several rows ends with the English text of its last row.
        for (const CatalogueRow &row : CatalogueTable) {
            map.texts.insert_or_assign(row.key, row.english);
        }
    }
    // Any other language leaves the map empty until the language changes again.
}

// The text of the key in the current language, or nullptr when the key misses.
const std::u16string_view *Find(LanguageMap &map, std::u16string_view key) {
    const int32_t language = GameLanguage.load();
    if (map.builtForLanguage != language) {
        Rebuild(map, language);
    }
    const auto found = map.texts.find(key);
    return found == map.texts.end() ? nullptr : &found->second;
}

// Strict UTF-8 decoding into UTF-16; false for any ill-formed sequence.
bool Utf8ToUtf16(std::string_view text, std::u16string &out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < static_cast<size_t>(length)) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return true;
}

} // namespace

const char *GetLocalizedText(std::u16string_view key) {
    Catalogue &catalogue = TheCatalogue();
    std::lock_guard guard(catalogue.lock);
    const std::u16string_view *text = Find(catalogue.narrow, key);
    if (text == nullptr) {
        return kCatalogueErrorString; // a miss leaves the ring untouched
    }
    catalogue.ringIndex = (catalogue.ringIndex + 1) % kLocalizedTextRingSize;
    std::string &slot = catalogue.ring[catalogue.ringIndex];
    Utf16ToUtf8Into(*text, slot);
    return slot.c_str();
}

const char *GetLocalizedText(std::string_view utf8Key) {
    std::u16string key;
    if (!Utf8ToUtf16(utf8Key, key)) {
        return kCatalogueErrorString;
    }
    return GetLocalizedText(std::u16string_view(key));
}

const char16_t *GetLocalizedTextW(std::u16string_view key) {
    Catalogue &catalogue = TheCatalogue();
    std::lock_guard guard(catalogue.lock);
    const std::u16string_view *text = Find(catalogue.wide, key);
    return text == nullptr ? kCatalogueErrorStringW : text->data();
}

const char *OwnText(const char *japanese, const char *english) {
    return GameLanguage.load() == kGameLanguageJapanese ? japanese : english;
}
