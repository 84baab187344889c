// The extended variable command (124): one reading of the running game
// (a character, a map cell, the system, a picture) combined into a variable,
// and the tile-number conversion of the map commands.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/data/text_encoding.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/interpreter/location_text.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/runtime_values.h"

// When nonzero and the data version is at least kExtendedTileDataVersion, ConvertTileNumber
// returns tiles unchanged.
int32_t ExtendedTileNumbering = 0;
// When set, WarnOffMap never shows its test-play warning.
bool PositionErrorSilenced = false;

namespace {

constexpr int32_t kLiteralEnd = 1000000;
// An indirect target value below kLiteralEnd is offset by this amount to form a code, e.g. 5 gives
// 2000005.
constexpr int32_t kNormalVariables = 2000000;
constexpr int32_t kErasedEventDataVersion = 321;
constexpr int32_t kWarningDataVersion = 230;
constexpr int32_t kExtendedTileDataVersion = 230;
// Added to a common event id in system reading 18, so common event ids come out at 500000 and
// above.
constexpr int32_t kCommonEventMark = 500000;

int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

// Remainder made non-negative, e.g. -1 with size 20 gives 19. A size of 0 or less returns the
// value unchanged.
int32_t Wrap(int32_t value, int32_t size) {
    if (size <= 0) {
        return value;
    }
    const int32_t r = value % size;
    return r < 0 ? r + size : r;
}

// Returns -1 when the operand names no character. Readings 0 and 1 are whole-tile X and Y, and
// readings 2 and 3 are half-tile X and Y, each wrapped into the map size. E.g. half-tile X of -2
// on a 20-wide map gives -1, then 19. Reading 5 is the direction and 10 the id.
int32_t CharacterReading(EventInterpreter &interpreter, int32_t operand, int32_t n) {
    int32_t id = 0;
    VariableCharacter *character = interpreter.GetCharacterByOperand(operand, &id);
    if (character == nullptr) {
        return -1;
    }
    const MapScrollState map = Services().MapScroll();
    switch (n) {
    case 0:
        return Wrap(character->HalfTileX() / 2 + map.width, map.width);
    case 1:
        return Wrap(character->HalfTileY() / 2 + map.height, map.height);
    case 2:
        return Wrap(character->HalfTileX() + 2 * map.width, 2 * map.width);
    case 3:
        return Wrap(character->HalfTileY() + 2 * map.height, 2 * map.height);
    case 5:
        return character->Direction();
    case 10:
        return id;
    default:
        if (n == 4 || n == 8) {
            // Event-information fields 4 and 5 of the character's own codes.
            if (id >= 0) {
                // E.g. id 3 with reading 4 reads code 9100034, and with reading 8 reads 9100035;
                // id -2 reads 9180004.
                return interpreter.GetOperandNumber(9100000 + id * 10 + (n == 4 ? 4 : 5));
            }
            if (id <= -2 && id >= -7) {
                return interpreter.GetOperandNumber(9180000 + (-2 - id) * 10 + (n == 4 ? 4 : 5));
            }
            // Other negative ids give 0 for reading 4 and -1 for reading 8.
            return n == 8 ? -1 : 0;
        }
        // Readings above 26 give 0; the rest come from the world's CharacterInformation.
        if (n > 26) {
            return 0;
        }
        return InterpreterWorld().CharacterInformation(character, id, n);
    }
}

// Warns only in test play, only once per run and only when the position lies outside 0 to width-1
// or 0 to height-1, with half-tile bounds doubled. The flag is set before the data version check,
// so a game below kWarningDataVersion never shows the warning later in the run.
void WarnOffMap(int32_t x, int32_t y, bool halfTile) {
    static bool shown = false; // once per run
    const MapScrollState map = Services().MapScroll();
    const int32_t width = halfTile ? 2 * map.width : map.width;
    const int32_t height = halfTile ? 2 * map.height : map.height;
    if (TestPlay == 0 || shown || PositionErrorSilenced || (x >= 0 && x < width && y >= 0 && y < height)) {
        return;
    }
    shown = true;
    if (GameInfo.Number(kNumberDataVersion) < kWarningDataVersion) {
        return;
    }
    const std::string line1 = GetLocalizedText(
        u"【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)");
    const std::string line2 =
        FormatText(GetLocalizedText(u"指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), x, y, width - 1, height - 1);
    const std::string location = GetProcessingLocationText();
    ShowErrorBox(true, line1.c_str(), line2.c_str(), location.c_str());
}

// A figure in kB from a /proc file ("Name:   1234 kB"), -1 when absent.
int64_t ProcKilobytes(const char *path, const char *name) {
    FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        return -1;
    }
    char line[256];
    int64_t value = -1;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // The name must be followed directly by a colon, so a longer field name sharing the prefix
        // does not match.
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            // strtoll skips the spaces after the colon and stops at the unit, e.g. "VmRSS:   20480
            // kB" gives 20480.
            value = std::strtoll(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}

int32_t Mebibytes(int64_t kilobytes) {
    // An absent figure, -1, gives 0; 20480 kB gives 20.
    return kilobytes < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(kilobytes / 1024, INT32_MAX));
}

// The main interpreter at its deepest first-child level.
const EventInterpreter *DeepestMainInterpreter() {
    const EventInterpreter *at = GlobalSystemState.mainInterpreter.get();
    if (at == nullptr || at->commands == nullptr) {
        return nullptr;
    }
    // Follows first children down the chain; a null first child stops the walk at its parent.
    while (!at->children.empty() && at->children.front() != nullptr) {
        at = at->children.front().get();
    }
    return at;
}

int32_t SystemReading(const EventInterpreter &interpreter, int32_t n) {
    switch (n) {
    case 14:
        return interpreter.mapEventId;
    case 15:
        return Services().MapScroll().width;
    case 16:
        return Services().MapScroll().height;
    case 17:
        return interpreter.commonEventId;
    case 18: {
        const EventInterpreter *deepest = DeepestMainInterpreter();
        if (deepest == nullptr) {
            return -1;
        }
        // A running common event reads as its id plus 500000, e.g. 12 gives 500012; otherwise the
        // map event id is returned, which may be -1.
        return deepest->commonEventId >= 0 ? deepest->commonEventId + kCommonEventMark : deepest->mapEventId;
    }
    case 19: {
        const EventInterpreter *deepest = DeepestMainInterpreter();
        // The line is reported only while the deepest interpreter runs a map or common event;
        // otherwise the result is -1.
        return deepest != nullptr && (deepest->mapEventId >= 0 || deepest->commonEventId >= 0) ? deepest->line : -1;
    }
    case 22:
        return Mebibytes(ProcKilobytes("/proc/self/status", "VmRSS"));
    case 23:
        return Mebibytes(ProcKilobytes("/proc/meminfo", "MemAvailable"));
    case 24: {
        static constexpr int32_t kLanguages[10] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
        // The table is indexed by the last two decimal digits of GameCharset; remainders outside 0
        // to 9, including negative ones, give 0.
        const int32_t r = GameCharset % 100;
        return r >= 0 && r < 10 ? kLanguages[r] : 0;
    }
    default:
        // Readings not handled above come from the world when they are in 0 to 27, and are 0
        // otherwise.
        return n >= 0 && n <= 27 ? InterpreterWorld().SystemInformation(n) : 0;
    }
}

// Argument 3 is read as an operand for the picture number and argument 4 is the kind. When the
// world has no value, kind 9 gives 0 and every other kind gives -1.
int32_t PictureReading(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t number = interpreter.GetOperandNumber(Argument(command, 3));
    const int32_t kind = Argument(command, 4);
    int32_t value = 0;
    if (InterpreterWorld().PictureValue(number, kind, &value)) {
        return value;
    }
    return kind == 9 ? 0 : -1;
}

} // namespace

// With extended numbering on, tiles pass through unchanged. Otherwise direction 1 moves tiles 16
// and up by 16, and direction -1 moves them back, e.g. 20 to 36 and back to 20. Tiles 16 to 31
// give -1 backward, since no tile maps forward onto them. Other directions leave tiles unchanged.
int32_t ConvertTileNumber(int32_t tile, int32_t direction) {
    if (GameInfo.Number(kNumberDataVersion) >= kExtendedTileDataVersion && ExtendedTileNumbering != 0) {
        return tile;
    }
    if (direction == 1) {
        return tile >= 16 ? tile + 16 : tile;
    }
    if (direction == -1) {
        if (tile >= 16 && tile <= 31) {
            return -1;
        }
        return tile >= 32 ? tile - 16 : tile;
    }
    return tile;
}

// Takes one reading chosen by flag bits 12 to 15 and combines it into the target with the integer
// assignment op from bits 8 to 11. Unknown source kinds leave the target unchanged.
bool CmdSetVariableEx(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t flags = Argument(command, 2);
    int32_t target = Argument(command, 1);
    int32_t x = interpreter.GetOperandNumber(target);
    // Flag 0x10 makes the target's value name the real target. Unlike the general form, a small
    // value is not an error here; it is offset into a code.
    if ((flags & 0x10) != 0) {
        target = x < kLiteralEnd ? x + kNormalVariables : x;
        x = interpreter.GetOperandNumber(target);
    }
    int32_t f = 0;
    switch ((flags >> 12) & 0x0F) {
    case 1:
        f = CharacterReading(interpreter, Argument(command, 3), Argument(command, 4));
        break;
    case 2: {
        // Flag 0x20 selects half-tile coordinates, and bits 16 to 23 select what
        // MapPositionInformation reports.
        const bool halfTile = (flags & 0x20) != 0;
        const int32_t px = interpreter.GetOperandNumber(Argument(command, 3));
        const int32_t py = interpreter.GetOperandNumber(Argument(command, 4));
        WarnOffMap(px, py, halfTile);
        f = InterpreterWorld().MapPositionInformation((flags >> 16) & 0xFF, px, py, halfTile);
        break;
    }
    case 3:
        f = SystemReading(interpreter, Argument(command, 3));
        break;
    case 4:
        f = PictureReading(interpreter, command);
        break;
    default:
        return true;
    }
    InterpreterWorld().SetMapRefreshNeeded();
    const int32_t op = (flags >> 8) & 0x0F;
    // Only ops 0 to 8 write the target; higher ops return after the map refresh has already been
    // requested.
    if (op > 8) {
        return true;
    }
    // Sums and products are clamped to ±2000000000 before the optional ±999999 limit.
    const int32_t value = PlainAssignmentLimited(op, x, f);
    interpreter.SetOperandNumber(target, LimitToMillion((flags & 0x01) != 0, value));
    return true;
}
