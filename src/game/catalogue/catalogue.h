// The message catalogue turns each Japanese source text that the game shows or writes into the
// text of the current display language (GameLanguage), as UTF-8 or as UTF-16.
//
// game/catalogue is the lowest area of the game side: it may call only the C++ standard library.
// The lookups are safe to call from any thread.
#pragma once

#include <string_view>

#include "game/catalogue/game_language.h"

// Answer for a source text that the table does not hold, and for every text while the
// language is neither Japanese nor English.
inline constexpr char kCatalogueErrorString[] = "<ERROR STRING>";
inline constexpr char16_t kCatalogueErrorStringW[] = u"<ERROR STRING>";

// Number of results of GetLocalizedText that live at the same time: a result stays valid through
// the next 29 calls that find their key (calls that miss do not count).
inline constexpr int kLocalizedTextRingSize = 30;

// The text of the current language as UTF-8. Japanese answers the key itself.
const char *GetLocalizedText(std::u16string_view key);
// The same lookup with the key given as UTF-8; a key that is not valid UTF-8 is not in the table.
const char *GetLocalizedText(std::string_view utf8Key);
// The text of the current language as UTF-16. The result stays valid for the whole run.
const char16_t *GetLocalizedTextW(std::u16string_view key);
// A text of this player's own, which no row of the table holds: `japanese` while the language is
// Japanese, `english` in every other language.
const char *OwnText(const char *japanese, const char *english);
