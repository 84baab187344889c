/*
 * Holds the shared display language, which is English at program start.
 */
#include "game/catalogue/game_language.h"

std::atomic<int32_t> GameLanguage{kGameLanguageEnglish};
