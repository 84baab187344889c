// The optional key file of a game: a fixed-size file whose scrambled body
// holds the key string of the game's archives, and the search for it beside
// the executable or in the data folder. The key file is only read, and its
// key is never logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kKeyFileSize = 17726;
constexpr uint8_t kKeyFileKindMark = 0xE5; // byte 0
constexpr size_t kKeyFileSeedOffset = 4;   // seed of the scrambling
constexpr size_t kKeyFileLengthOffset = 9; // key length n in bytes
constexpr size_t kKeyFileKeyOffset = 20;   // key byte k stands at 20 + k x (16705 div n)
constexpr size_t kKeyFileKeySpan = 16705;
constexpr size_t kKeyFileEndOffset = 17725;
constexpr uint8_t kKeyFileEndMark = 0x91;
constexpr size_t kKeyFileScrambleStart = 10; // bytes 10 to 17724 are scrambled
// The longest key a key file holds.
constexpr size_t kKeyFileKeyMax = 23;

// Modes of SetupArchiveKey.
constexpr int kKeySearchBesideExe = -1;
constexpr int kKeySearchInDataFolder = 0;

// Undoes (or applies: it is its own inverse) the scrambling of a whole key
// file of kKeyFileSize bytes: bytes 10 to 17724 are XORed with (r >> 12) for
// successive values r of the C runtime generator seeded with byte 4. Draws
// from the calling thread's generator.
void ScrambleKeyFile(uint8_t *file);

// The default key file: exeFolder + dataFolder + "GameFile.data". Both
// folders end with a separator.
std::string DefaultKeyFilePath(std::string_view exeFolder, std::string_view dataFolder);

// The key string of the key file at path (UTF-8); empty when the file is
// missing, shorter than kKeyFileSize bytes or has the wrong end mark. A length
// byte above kKeyFileKeyMax gives its first kKeyFileKeyMax bytes.
std::string ReadKeyFile(std::string_view path);

// Looks for a key file under the names Game, List, Data2, GameFile and
// BasicData2 with the extensions .vesk .data .pak .bin .assets .content .res
// .resource, beside the executable (mode -1) or in the data folder (mode 0):
// the first that exists and is not an archive. When it is of the key-file
// kind, the key string of the default key file is returned. Every other mode
// and every failure gives the empty string.
std::string SetupArchiveKey(int mode, std::string_view exeFolder, std::string_view dataFolder);
