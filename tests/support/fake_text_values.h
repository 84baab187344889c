// A variable store for text-code expansion tests: numbers and strings by
// VariableCode, database names and picture names from maps, the calls that
// write recorded. Installed while it lives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/text/text_values.h"

class FakeTextValues : public TextValueSource {
public:
    FakeTextValues();
    ~FakeTextValues() override;
    FakeTextValues(const FakeTextValues &) = delete;
    FakeTextValues &operator=(const FakeTextValues &) = delete;

    // A code below 1,000,000 reads as itself; a code not set reads 0.
    int32_t GetNumber(int32_t code) override;
    // A code not set reads "<<ERROR>>".
    std::string GetString(int32_t code) override;
    void SetNumber(int32_t code, int32_t value) override;
    void SetMapOverride(int32_t map) override;
    std::string GetTypeName(DatabaseKind database, int32_t type) override;
    std::string GetDataName(DatabaseKind database, int32_t type, int32_t data) override;
    std::string GetPictureName(int32_t id) override;
    bool IsTestPlay() override { return testPlay; }
    void StoreGameFont(int32_t slot, const std::string &name, int32_t state) override;
    void StoreFallbackFontInUse(const std::string &name) override { fallbackFontInUse = name; }
    int32_t GameSamplingMode() override { return samplingMode; }
    // A count or number set here answers in place of the loaded databases.
    int32_t GetDataCount(DatabaseKind database, int32_t type) override;
    int32_t GetDatabaseNumber(DatabaseKind database, int32_t type, int32_t data, int32_t item) override;

    std::map<int32_t, int32_t> numbers;
    std::map<int32_t, std::string> strings;
    std::map<std::pair<DatabaseKind, int32_t>, std::string> typeNames;
    std::map<std::tuple<DatabaseKind, int32_t, int32_t>, std::string> dataNames;
    std::map<int32_t, std::string> pictureNames;
    bool testPlay = false;
    std::string savedFontNames[5];
    int32_t savedFontStates[5] = {0, 0, 0, 0, 0};
    std::string fallbackFontInUse;
    int32_t samplingMode = 1;
    std::map<std::pair<DatabaseKind, int32_t>, int32_t> dataCounts;
    std::map<std::tuple<DatabaseKind, int32_t, int32_t, int32_t>, int32_t> databaseNumbers;

    std::vector<std::pair<int32_t, int32_t>> numbersSet; // (code, value) in call order
    std::vector<int32_t> mapOverrides;                   // in call order
    std::vector<int32_t> numbersRead;                    // codes of GetNumber in call order
};
