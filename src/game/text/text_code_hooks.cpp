// Puts compiled text behind the hooks of the areas below it: the event
// interpreter's expansion and search of command texts, the upgrade of texts
// in older save data, and the shell's plain backslashes of error texts.
#include "game/data/save_cursor.h"
#include "game/interpreter/commands.h"
#include "game/shell/game_hooks.h"
#include "game/text/compiled_text.h"
#include "game/text/text_code_expansion.h"

namespace {

std::string Expand(const std::string &text, int32_t mapEvent, int32_t commonEvent, int32_t map, int32_t option) {
    return ExpandTextCodes(mapEvent, commonEvent, map, option != 0, false, std::nullopt, std::nullopt, false, text);
}

int32_t FindFrom(const std::string &text, const std::string &search, int32_t start) {
    return FindInCompiledText(text, search, start);
}

int32_t Find(const std::string &text, const std::string &search) {
    return FindInCompiledText(text, search, 0);
}

std::string Strip(const std::string &text) {
    return StripTextCodes(text);
}

std::string Upgrade(const std::string &text) {
    return UpgradeLegacyTextCodes(text);
}

std::string Unescape(const std::string &text) {
    return UnescapeBackslashes(text);
}

} // namespace

void InstallTextCodeHooks() {
    TextCodes.expand = Expand;
    TextCodes.find = Find;
    TextCodes.findFrom = FindFrom;
    TextCodes.strip = Strip;
    UpgradeLegacyTextCodesHook = Upgrade;
    ShellHooks.unescapeBackslashes = Unescape;
}
