// The game state that the text code reads and writes: variables by
// VariableCode, database names, picture names, the test-play switch and the
// game font slots of the saved system state. The
// game installs its source at start; until then a built-in source answers
// (no variables: a code below 1,000,000 reads as itself, any other as 0, every
// string as "<<ERROR>>"; names from the loaded databases; no pictures).
#pragma once

#include <cstdint>
#include <string>

#include "game/data/database.h"

class TextValueSource {
public:
    virtual ~TextValueSource() = default;

    // The number a VariableCode names (a code below 1,000,000 is the number itself).
    virtual int32_t GetNumber(int32_t code) = 0;
    // The string a VariableCode names, "<<ERROR>>" when it names no string.
    virtual std::string GetString(int32_t code) = 0;
    virtual void SetNumber(int32_t code, int32_t value) = 0;
    // The one-shot map override: the next self-variable access reads the map
    // events of this map.
    virtual void SetMapOverride(int32_t map) = 0;
    // The name of a type, and of a datum by its type's name source, in one of
    // the three databases ("×NoData" when absent). By default the loaded
    // global databases answer.
    virtual std::string GetTypeName(DatabaseKind database, int32_t type);
    virtual std::string GetDataName(DatabaseKind database, int32_t type, int32_t data);
    // The number of data of a type (-1 for a bad type) and a number cell, by
    // default from the loaded global databases.
    virtual int32_t GetDataCount(DatabaseKind database, int32_t type);
    virtual int32_t GetDatabaseNumber(DatabaseKind database, int32_t type, int32_t data, int32_t item);
    // The file name of picture n, the source text of a string picture, or
    // "<<NotFound>>" when there is no picture n.
    virtual std::string GetPictureName(int32_t id) = 0;
    // True in test play (some reports are shown only then; images load through memory).
    virtual bool IsTestPlay() = 0;
    // The game font slots of the saved system state: slot 0..3 a game font,
    // 4 the fallback; state 1 installed, -1 not installed, 0 empty.
    virtual void StoreGameFont(int32_t slot, const std::string &name, int32_t state) = 0;
    // The fallback face in use, kept in the saved system state.
    virtual void StoreFallbackFontInUse(const std::string &name) = 0;
    // The game's texture sampling mode, which text drawing restores after
    // drawing with nearest-neighbour sampling.
    virtual int32_t GameSamplingMode() = 0;
};

// Null goes back to the built-in source. The source must outlive its use.
void SetTextValueSource(TextValueSource *source);
TextValueSource &GetTextValueSource();

// Installs the running game's source, called once at start-up: variables and
// system state through GlobalVariables and GlobalSystemState, names and cells
// from the loaded databases, the sampling mode from Game.dat.
void InstallGameTextValues();
// The picture list answers picture names through this; start-up installs it
// (null: no pictures, every name reads "<<NotFound>>").
using PictureNameFunction = std::string (*)(int32_t id);
void SetPictureNameSource(PictureNameFunction source);
PictureNameFunction InstalledPictureNameSource();

// The string every VariableCode read answers when the code names no string.
inline constexpr char kNoStringValue[] = "<<ERROR>>";
inline constexpr char kNoPictureName[] = "<<NotFound>>";
