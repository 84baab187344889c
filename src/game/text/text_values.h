// The game state that text-code expansion reads and writes: variables by
// VariableCode, database names, picture names and the test-play switch. The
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
    // The file name of picture n, the source text of a string picture, or
    // "<<NotFound>>" when there is no picture n.
    virtual std::string GetPictureName(int32_t id) = 0;
    // True in test play (some reports are shown only then).
    virtual bool IsTestPlay() = 0;
};

// Null goes back to the built-in source. The source must outlive its use.
void SetTextValueSource(TextValueSource *source);
TextValueSource &GetTextValueSource();

// The string every VariableCode read answers when the code names no string.
inline constexpr char kNoStringValue[] = "<<ERROR>>";
inline constexpr char kNoPictureName[] = "<<NotFound>>";
