/*
 * Implements the text-value fake. Number codes below 1,000,000 read as themselves, and higher ones
 * are looked up in maps a test fills in. Names and counts missing from those maps fall back to
 * fixed error text or to the base class. Reads and writes are recorded in call order so tests can
 * check which variables text expansion touched.
 */
#include "support/fake_text_values.h"

FakeTextValues::FakeTextValues() {
    SetTextValueSource(this);
}

FakeTextValues::~FakeTextValues() {
    SetTextValueSource(nullptr);
}

int32_t FakeTextValues::GetNumber(int32_t code) {
    // Recorded before the range test, so literal codes show up in numbersRead too.
    numbersRead.push_back(code);
    if (code < 1000000) {
        // E.g. code 42 returns 42 without looking at `numbers`, even if numbers[42] was set.
        return code;
    }
    const auto found = numbers.find(code);
    return found != numbers.end() ? found->second : 0;
}

std::string FakeTextValues::GetString(int32_t code) {
    const auto found = strings.find(code);
    return found != strings.end() ? found->second : kNoStringValue;
}

void FakeTextValues::SetNumber(int32_t code, int32_t value) {
    numbersSet.emplace_back(code, value);
    // Also stores the value, so a later GetNumber of the same code (1,000,000 or more) reads it
    // back.
    numbers[code] = value;
}

void FakeTextValues::SetMapOverride(int32_t map) {
    mapOverrides.push_back(map);
}

std::string FakeTextValues::GetTypeName(DatabaseKind database, int32_t type) {
    const auto found = typeNames.find({database, type});
    // The fallback text is fixed here, not taken from a shared constant.
    return found != typeNames.end() ? found->second : "×NoData";
}

std::string FakeTextValues::GetDataName(DatabaseKind database, int32_t type, int32_t data) {
    const auto found = dataNames.find({database, type, data});
    return found != dataNames.end() ? found->second : "×NoData";
}

std::string FakeTextValues::GetPictureName(int32_t id) {
    const auto found = pictureNames.find(id);
    return found != pictureNames.end() ? found->second : kNoPictureName;
}

void FakeTextValues::StoreGameFont(int32_t slot, const std::string &name, int32_t state) {
    // Slots outside 0..4 are ignored and leave the saved arrays unchanged.
    if (slot >= 0 && slot < 5) {
        savedFontNames[slot] = name;
        savedFontStates[slot] = state;
    }
}

int32_t FakeTextValues::GetDataCount(DatabaseKind database, int32_t type) {
    const auto found = dataCounts.find({database, type});
    // An unset pair defers to the base class, so a test overrides only the counts it cares about.
    return found != dataCounts.end() ? found->second : TextValueSource::GetDataCount(database, type);
}

int32_t FakeTextValues::GetDatabaseNumber(DatabaseKind database, int32_t type, int32_t data, int32_t item) {
    const auto found = databaseNumbers.find({database, type, data, item});
    return found != databaseNumbers.end() ? found->second
                                          : TextValueSource::GetDatabaseNumber(database, type, data, item);
}
