#include "support/demo_game_writer.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "support/argb_png_writer.h"
#include "support/common_event_writer.h"
#include "support/data_file_writer.h"
#include "support/database_writer.h"
#include "support/map_file_writer.h"
#include "support/tile_set_writer.h"

namespace {

constexpr int32_t kVariable = 2000000; // normal variable 0
constexpr int32_t kLiteralOperands = 0x0C;
constexpr int32_t kFollowerGraphic = 9900011; // system string: follower 1's graphic

EventCommand Command(std::vector<int32_t> arguments, std::vector<std::string> strings = {}, uint8_t indent = 0) {
    EventCommand command;
    command.arguments = std::move(arguments);
    command.strings = std::move(strings);
    command.indent = indent;
    return command;
}

// variable := value
EventCommand SetVariable(int32_t variable, int32_t value) {
    return Command({121, kVariable + variable, value, 0, kLiteralOperands});
}

// The brick chip of the second map: base tile 9 (column 1, row 1 of the chip image).
constexpr int32_t kBrickChip = 9;
constexpr uint32_t kBrickColour = 0xFFC06030;

std::vector<EventCommand> TalkCommands(int32_t value) {
    return {SetVariable(1, value), Command({101}, {"Hello from the demo.\nThe value is \\v[1]."}),
            Command({102, 2 | 0 << 4}, {"Good", "Fine"}), SetVariable(0, 1), Command({0})};
}

DatabaseTypeDef Definition(const std::string &name, size_t items, size_t data) {
    DatabaseTypeDef definition;
    definition.name = name;
    definition.itemNames.assign(items, "item");
    definition.dataNames.assign(data, "");
    definition.itemSpecialStrings.assign(items, "");
    definition.itemChoiceTexts.assign(items, {});
    definition.itemChoiceValues.assign(items, {});
    definition.itemDefaults.assign(items, 0);
    return definition;
}

// A type of number items, one datum per row of values.
DatabaseTypeRecord NumberType(std::vector<std::vector<int32_t>> rows, size_t items) {
    DatabaseTypeRecord type;
    type.itemKinds.assign(items, 1000);
    for (size_t i = 0; i < items; ++i) {
        type.itemKinds[i] = static_cast<int32_t>(1000 + i);
    }
    for (auto &row : rows) {
        row.resize(items, 0);
        DatabaseEntry entry;
        entry.numbers = row;
        entry.strings = {};
        type.data.push_back(entry);
    }
    return type;
}

DatabaseEntry TextEntry(const std::string &text, int32_t number) {
    DatabaseEntry entry;
    entry.numbers = {number, 0};
    entry.strings = {text};
    return entry;
}

void WriteDatabase(const std::filesystem::path &stem, const std::vector<DatabaseTypeRecord> &types,
                   const std::vector<DatabaseTypeDef> &definitions) {
    WriteBinaryFile(stem.string() + ".dat", BuildDatabaseDat(types));
    WriteBinaryFile(stem.string() + ".project", BuildDatabaseProject(definitions));
}

// A 24-bit bottom-up BMP filled by a colour function.
void WriteBmp(const std::filesystem::path &path, int32_t width, int32_t height,
              uint32_t (*colour)(int32_t x, int32_t y)) {
    const int32_t rowBytes = (width * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + static_cast<size_t>(rowBytes) * height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            file[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    put32(34, static_cast<uint32_t>(rowBytes * height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = &file[54 + static_cast<size_t>(height - 1 - y) * rowBytes];
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            row[x * 3] = static_cast<uint8_t>(c);
            row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
        }
    }
    WriteBinaryFile(path, file);
}

} // namespace

bool WriteDemoGame(const std::filesystem::path &folder, const DemoGameOptions &options) {
    std::error_code error;
    const std::filesystem::path data = folder / "Data";
    const bool secondMap = options.secondMap || options.transferToSecondMap;
    for (const char *sub : {"BasicData", "MapData", "MapChip", "CharaChip", "SystemFile"}) {
        std::filesystem::create_directories(data / sub, error);
        if (error) {
            return false;
        }
    }
    try {
        GameDatContents game;
        game.settings = {32, 8, 4, 0, static_cast<uint8_t>(options.framesPerSecond),
                         1,  0, 5, 1, 0,
                         0,  6, 6, 0, 1,
                         4,  4, 1, 0, 1,
                         1,  0, 0, 0, 0,
                         0,  0, 0, 0, 0,
                         0,  0, 1, 1, 1};
        // Byte 21 set: the screen size comes from the numbers below instead
        // of being 20 x 15 tiles.
        game.settings[21] = options.width != 640 || options.height != 480 ? 1 : 0;
        game.settings[19] = options.runsInBackground ? 1 : 0;
        game.settings[3] = options.midi ? 1 : 0;
        game.texts = {options.title, "", "", "MS Gothic", "", "", "", "CharaChip/hero.png", "", "", "", "", ""};
        game.numbers = {0,
                        2,
                        3,
                        4,
                        5,
                        6,
                        7,
                        8,
                        9,
                        10,
                        11,
                        12,
                        13,
                        14,
                        15,
                        options.dataVersion,
                        static_cast<int16_t>(options.width),
                        static_cast<int16_t>(options.height),
                        365,
                        0,
                        0,
                        21000,
                        1000};
        WriteBinaryFile(data / "BasicData/Game.dat", BuildGameDatFile(BuildGameDatBody(game), {}));

        // System database: type 0 the map list, type 7 the start position (map 0, x 4, y 3),
        // type 10 the window images, type 12 the text and input-box colours, type 14 the number of
        // normal variables.
        std::vector<DatabaseTypeRecord> systemTypes;
        std::vector<DatabaseTypeDef> systemDefinitions;
        for (int32_t type = 0; type < 30; ++type) {
            std::vector<std::vector<int32_t>> rows{{0}};
            if (type == 7) {
                rows = {{0, 4, 3}};
            } else if (type == 12) {
                rows = {{255, 255, 255}, {255, 96, 96}, {96, 160, 255}, {255, 255, 96}}; // text colours
                // 10-12: the string-input box's text, frame and cursor.
                rows.resize(10, {255, 255, 255});
                rows.insert(rows.end(), {{255, 255, 255}, {64, 64, 96}, {255, 255, 96}});
            } else if (type == 14) {
                rows.assign(100, {0}); // 100 normal variables
            }
            DatabaseTypeRecord record = NumberType(rows, 3);
            if (type == 0) {
                // The map list: item 0 the file, 1-4 numbers (loop kind, ...), 5-7 texts.
                record.itemKinds = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};
                DatabaseEntry entry;
                entry.numbers = {-1, -1, 0, options.mapPanorama}; // no BGM, no BGS, no loop
                entry.strings = {"MapData/Map001.mps", "", "", options.mapPanoramaText};
                record.data = {entry};
                if (secondMap) {
                    entry.strings[0] = "MapData/Map002.mps";
                    record.data.push_back(entry);
                }
            } else if (type == 10) {
                // Window images: the message prompt, the choice frame and the choice cursor.
                record.itemKinds = {2000, 1000, 1001};
                record.data = {TextEntry("SystemFile/prompt.bmp", 1), TextEntry("SystemFile/frame.bmp", 1),
                               TextEntry("SystemFile/cursor.bmp", 1)};
            } else if (type >= 1 && type <= 3 && !options.soundLists[static_cast<size_t>(type - 1)].empty()) {
                // A sound list: item 0 the file, 1-3 volume, tempo and loop start.
                record.itemKinds = {2000, 1000, 1001, 1002};
                record.data.clear();
                for (const std::string &file : options.soundLists[static_cast<size_t>(type - 1)]) {
                    DatabaseEntry entry;
                    entry.numbers = {100, 100, 0};
                    entry.strings = {file};
                    record.data.push_back(entry);
                }
            } else if (type == 13 && !options.backgroundList.empty()) {
                // Panoramas and fogs: item 0 the file, 1-3 the scroll speeds and divisor.
                record.itemKinds = {2000, 1000, 1001, 1002};
                record.data.clear();
                for (const std::string &file : options.backgroundList) {
                    DatabaseEntry entry;
                    entry.numbers = {0, 0, 0};
                    entry.strings = {file};
                    record.data.push_back(entry);
                }
            } else if (type == 11 && !options.transitionList.empty()) {
                // Transition graphics: item 0 the file.
                record.itemKinds = {2000};
                record.data.clear();
                for (const std::string &file : options.transitionList) {
                    DatabaseEntry entry;
                    entry.strings = {file};
                    record.data.push_back(entry);
                }
            } else if (type == 9) {
                // Shadow 0, drawn under the characters.
                record.itemKinds = {2000, 1000, 1001};
                record.data = {TextEntry("CharaChip/shadow.png", 1)};
            }
            systemTypes.push_back(record);
            systemDefinitions.push_back(Definition("type" + std::to_string(type), record.itemKinds.size(), 1));
        }
        WriteDatabase(data / "BasicData/SysDataBase", systemTypes, systemDefinitions);
        const std::vector<std::vector<int32_t>> userRows =
            options.userDatabaseRows.empty() ? std::vector<std::vector<int32_t>>{{0}} : options.userDatabaseRows;
        WriteDatabase(data / "BasicData/DataBase", {NumberType(userRows, userRows[0].size())},
                      {Definition("user", userRows[0].size(), userRows.size())});
        WriteDatabase(data / "BasicData/CDataBase", {NumberType({{0}}, 1)}, {Definition("party", 1, 1)});

        // Common event 0 talks at once while variable 0 is 0 (it sets it to 1 at its end).
        std::vector<CommonEventRecord> commons(1);
        commons[0].event.name = "Talk";
        commons[0].event.trigger = options.talkAtStart ? (0x20 | 1) : 0x20;
        commons[0].event.conditionCode = kVariable;
        commons[0].event.conditionConstant = 0;
        commons[0].event.commands = TalkCommands(options.shownValue);
        // Common event 1 gives the hero a follower at the start (system string 11 is
        // follower 1's graphic) and then stays idle through variable 1 (the talk
        // sets it again).
        commons.resize(2);
        commons[1].event.name = "Party";
        commons[1].event.trigger = 0x20 | 1;
        commons[1].event.conditionCode = kVariable + 1;
        commons[1].event.conditionConstant = 0;
        commons[1].event.commands = {Command({122, kFollowerGraphic, 0}, {"CharaChip/follower.png"}), SetVariable(1, 1),
                                     Command({0})};
        if (options.transferToSecondMap) {
            // Common event 2 runs once (variable 2 goes to 1 first): once the first
            // map has been drawn, the hero goes to (3, 3) of map 1 with a fade (bits
            // 4-7 of argument 5 are 2); the screen is saved 8 frames into the fade
            // and again when it is long over.
            commons.resize(3);
            commons[2].event.name = "Transfer";
            commons[2].event.trigger = 0x20 | 1;
            commons[2].event.conditionCode = kVariable + 2;
            commons[2].event.conditionConstant = 0;
            commons[2].event.commands = {SetVariable(2, 1),
                                         Command({180, 5}),
                                         Command({130, -1, 3, 3, 1, 0x20}),
                                         Command({180, 8}),
                                         Command({10001, 17}, {"Fade.jpg"}),
                                         Command({180, 40}),
                                         Command({10001, 17}, {"Shot.jpg"}),
                                         Command({0})};
        }
        for (const DemoCommonEvent &extra : options.extraCommonEvents) {
            CommonEventRecord record;
            record.event.name = extra.name;
            record.event.trigger = extra.trigger;
            record.event.conditionCode = extra.conditionCode;
            record.event.conditionConstant = extra.conditionConstant;
            record.event.extraNumber2 = extra.returnSelf;
            record.event.commands = extra.commands;
            commons.push_back(record);
        }
        WriteBinaryFile(data / "BasicData/CommonEvent.dat", BuildCommonEventDat(commons));

        // One tile set: a base chip image and an autotile image.
        TileSetRecord tiles;
        tiles.name = "Field";
        tiles.imageFiles = {"MapChip/base.png", "MapChip/water.bmp"};
        // Attributes and tags of the 32 autotile slots and the 64 base chips: all passable.
        tiles.attributes.assign(32 + 64, 0);
        tiles.tags.assign(32 + 64, 0);
        WriteBinaryFile(data / "BasicData/TileSetData.dat", BuildTileSetFile({tiles}));
        // Chip 0 is the empty chip of the upper layers; the others alternate two greens.
        argb_png::Write((data / "MapChip/base.png").string(), 256, 256, [](int x, int y) -> uint32_t {
            if (x < 32 && y < 32) {
                return 0;
            }
            if (x / 32 + 8 * (y / 32) == kBrickChip) {
                return kBrickColour;
            }
            return ((x / 32 + y / 32) % 2 == 0) ? 0xFF3C8C3C : 0xFF4A9A4A;
        });
        WriteBmp(data / "MapChip/water.bmp", 64, 160,
                 [](int32_t x, int32_t y) -> uint32_t { return (x + y) % 16 < 8 ? 0x2050C0 : 0x3060D0; });
        WriteBmp(data / "SystemFile/prompt.bmp", 16, 16,
                 [](int32_t x, int32_t y) -> uint32_t { return x + y < 16 ? 0xFFFFFF : 0x000000; });
        // 3 x 3 cells of 16 pixels: a light border around a dark blue body.
        WriteBmp(data / "SystemFile/frame.bmp", 48, 48, [](int32_t x, int32_t y) -> uint32_t {
            const bool edge = (x < 3 || x >= 45 || y < 3 || y >= 45);
            return edge ? 0xE0E0F0 : 0x202860;
        });
        WriteBmp(data / "SystemFile/cursor.bmp", 48, 48, [](int32_t x, int32_t y) -> uint32_t {
            return (x < 2 || x >= 46 || y < 2 || y >= 46) ? 0xFFFF80 : 0x606080;
        });
        // Character sheets: five patterns with diagonal frames, 10 x 4 frames of 32
        // pixels, transparent around the figure.
        const auto figure = [](uint32_t colour, int32_t left, int32_t top) {
            return [=](int x, int y) -> uint32_t {
                return (x % 32 >= left && x % 32 < 32 - left && y % 32 >= top) ? 0xFF000000 | colour : 0;
            };
        };
        argb_png::Write((data / "CharaChip/hero.png").string(), 320, 128, figure(0xE0C080, 9, 5));
        argb_png::Write((data / "CharaChip/follower.png").string(), 320, 128, figure(0x80C0E0, 11, 9));
        argb_png::Write((data / "CharaChip/villager.png").string(), 320, 128, figure(0xC06040, 9, 5));
        argb_png::Write((data / "CharaChip/shadow.png").string(), 320, 128, [](int x, int y) -> uint32_t {
            const int32_t dx = x % 32 - 16;
            const int32_t dy = y % 32 - 28;
            return dx * dx + 4 * dy * dy < 100 ? 0x80000000 : 0;
        });

        // The map: 20 x 15 tiles of grass, a pond of autotiles, and a villager two
        // cells below the hero's start who talks when the hero faces it and presses decide.
        MapContents map;
        map.name = "Demo field";
        map.tileSet = 0;
        map.width = 20;
        map.height = 15;
        MapEventDef talker;
        talker.id = 0;
        talker.name = "Villager";
        talker.x = 4;
        talker.y = 5;
        EventPage page;
        page.graphicName = "CharaChip/villager.png";
        page.conditions.trigger = 0; // the decide key in front of it
        page.commands = TalkCommands(options.shownValue);
        page.commandCount = static_cast<int32_t>(page.commands.size());
        talker.pages = {page};
        map.events = {talker};
        map.events.insert(map.events.end(), options.extraMapEvents.begin(), options.extraMapEvents.end());
        map.cell = [](size_t layer, int32_t x, int32_t y) -> int32_t {
            if (layer == 0) {
                return (x >= 12 && x < 16 && y >= 8 && y < 11) ? 200000 : 1 + (x + y) % 2;
            }
            return 0;
        };
        if (options.emptyGround) {
            map.cell = [](size_t, int32_t, int32_t) -> int32_t { return 0; };
        }
        WriteBinaryFile(data / "MapData/Map001.mps", BuildMapFileBytes(map));
        if (secondMap) {
            MapContents second;
            second.name = "Brick yard";
            second.tileSet = 0;
            second.width = 20;
            second.height = 15;
            second.cell = [](size_t layer, int32_t, int32_t) -> int32_t { return layer == 0 ? kBrickChip : 0; };
            WriteBinaryFile(data / "MapData/Map002.mps", BuildMapFileBytes(second));
        }
    } catch (const std::exception &) {
        return false;
    }
    return true;
}
