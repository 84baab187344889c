// Game.dat: the game's basic settings (setting bytes, texts, 16-bit numbers)
// in one global record, with its defaults, its reader and the corrections
// applied after reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Setting bytes used by name.
constexpr size_t kSettingTileSize = 0;
constexpr size_t kSettingFramesPerSecond = 4;
constexpr size_t kSettingCharset = 17;
constexpr size_t kSettingLanguage = 20;
constexpr size_t kSettingScreenSizeMode = 21; // 0: the screen is 20 x 15 tiles
// Numbers used by name; 1-14 are the move speeds (odd: hero and followers,
// even: map events, for speeds 0-6).
constexpr size_t kNumberFirstMoveSpeed = 1;
constexpr size_t kNumberLastMoveSpeed = 14;
constexpr size_t kNumberDataVersion = 15;
constexpr size_t kNumberScreenWidth = 16;
constexpr size_t kNumberScreenHeight = 17;
constexpr size_t kNumberAuthoringVersion = 18;
constexpr size_t kNumberDataId = 21;

constexpr size_t kDefaultSettingCount = 35;
constexpr size_t kDefaultTextCount = 13;
constexpr size_t kDefaultNumberCount = 23;

struct GameBasicInfo {
    std::vector<uint8_t> settings;
    std::vector<std::string> texts;
    std::vector<int16_t> numbers;
    // 1 when Game.dat's strings are UTF-8.
    int32_t utf8 = 0;

    // Exactly 35 setting bytes, at least 13 texts and 23 numbers, all at their
    // defaults. The data id's default takes two draws of the C runtime's
    // random sequence.
    void SetDefaults();

    // Reads Game.dat at `path` (UTF-8) over the values held so far and applies
    // the corrections. 1 when read; 0 when the file cannot be opened, or when
    // its version byte is wrong or the file is damaged (an error box; the
    // values read so far stay, uncorrected). With `report`, an open failure and
    // data of a newer authoring version are reported in message boxes.
    int Load(const std::string &path, bool report);

    // Entries outside the vectors read as 0 or "".
    uint8_t Setting(size_t index) const { return index < settings.size() ? settings[index] : 0; }
    int16_t Number(size_t index) const { return index < numbers.size() ? numbers[index] : 0; }
    const std::string &Text(size_t index) const;
};

// The global record, at its defaults from the program's static initialisation.
extern GameBasicInfo GameInfo;

// The data id (number 21) of the last Game.dat read, which the common-event
// file check compares.
extern int32_t GameDataId;
