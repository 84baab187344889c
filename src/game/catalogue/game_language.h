// The display language shared by the shell, the data readers and the message catalogue.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int32_t kGameLanguageJapanese = 0;
constexpr int32_t kGameLanguageEnglish = 1;

// 0 Japanese, 1 English; English when the program starts. Written on the main thread only;
// atomic because the download worker reads it through the catalogue.
extern std::atomic<int32_t> GameLanguage;
