/*
 * Routes the text code's reads and writes of game state through one replaceable source.
 * GetTextValueSource answers the installed source, or a built-in one with no variables while none
 * is set. The default database methods send each request to the loaded database chosen by kind.
 */
#include "game/text/text_values.h"

namespace {

// User and system kinds pick their own databases; every other kind falls to the changeable
// database.
const Database &DatabaseOfKind(DatabaseKind database) {
    switch (database) {
    case kUserDatabase:
        return UserDatabase;
    case kSystemDatabase:
        return SystemDatabase;
    default:
        return ChangeableDatabase;
    }
}

// Answers before the game installs its variable store.
class NoVariables final : public TextValueSource {
public:
    int32_t GetNumber(int32_t code) override { return code < 1000000 ? code : 0; }
    std::string GetString(int32_t) override { return kNoStringValue; }
    void SetNumber(int32_t, int32_t) override {}
    void SetMapOverride(int32_t) override {}
    std::string GetPictureName(int32_t) override { return kNoPictureName; }
    bool IsTestPlay() override { return false; }
    void StoreGameFont(int32_t, const std::string &, int32_t) override {}
    void StoreFallbackFontInUse(const std::string &) override {}
    // Reports 1 as the sampling mode to restore while no game source is installed.
    int32_t GameSamplingMode() override { return 1; }
};

NoVariables builtInSource;
TextValueSource *installedSource = nullptr;

} // namespace

std::string TextValueSource::GetTypeName(DatabaseKind database, int32_t type) {
    return DatabaseOfKind(database).GetTypeName(type);
}

std::string TextValueSource::GetDataName(DatabaseKind database, int32_t type, int32_t data) {
    return DatabaseOfKind(database).GetDataName(type, data, 0);
}

int32_t TextValueSource::GetDataCount(DatabaseKind database, int32_t type) {
    return DatabaseOfKind(database).GetDataCount(type);
}

int32_t TextValueSource::GetDatabaseNumber(DatabaseKind database, int32_t type, int32_t data, int32_t item) {
    return DatabaseOfKind(database).GetNumber(type, data, item);
}

void SetTextValueSource(TextValueSource *source) {
    installedSource = source;
}

TextValueSource &GetTextValueSource() {
    // After SetTextValueSource(nullptr) this falls back to the built-in source, so callers always
    // get a usable reference.
    return installedSource != nullptr ? *installedSource : builtInSource;
}
