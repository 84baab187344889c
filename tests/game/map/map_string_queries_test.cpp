// The string command's queries about the current map's events, tiles and
// characters, and about common events by name.
#include <gtest/gtest.h>

#include "character_fixture.h"
#include "game/data/common_event.h"
#include "game/interpreter/commands_string_files.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/map/game_event.h"
#include "game/map/map_services.h"
#include "game/scene/player_services.h"
#include "support/neutral_services.h"

namespace {

// Builds a one-page event definition whose command list holds only the end marker; tileGraphic
// stays -1 unless a tile graphic is passed.
MapEventDef Definition(int32_t id, const std::string &name, const std::string &graphic, int32_t tileGraphic = -1) {
    MapEventDef definition;
    definition.id = id;
    definition.name = name;
    EventPage page;
    page.graphicName = graphic;
    page.tileGraphic = tileGraphic;
    EventCommand end;
    end.arguments = {kEndOfCommandList};
    page.commands = {end};
    definition.pages = {page};
    return definition;
}

// Each test installs the interpreter, map and player services. The destructor puts the neutral
// ones back and clears CommonEvents, so the names set here do not reach later tests.
class MapStringQueries : public CharacterTest {
protected:
    MapStringQueries() {
        InstallEventInterpreter();
        InstallMapServices();
        InstallPlayerServices();
    }
    ~MapStringQueries() override {
        InstallNeutralGameServices();
        InstallNeutralInterpreterServices();
        CommonEvents.clear();
    }
    // Registers the event in the map definition, the live event list and the name table. The name
    // table keeps the last id written for a name, which is why the second "door" answers 5.
    void Add(const MapEventDef &definition) {
        GameMap.definition.events.push_back(definition);
        GameMap.events.push_back(MakeGameEvent(1, &definition));
        GameMap.eventNumbers[definition.name] = definition.id;
        GameMap.events.back()->Refresh();
    }
    // Runs one string-file operation with the query as its text and returns what it wrote. A false
    // return fails the test and names the query.
    std::string Ask(const std::string &query) {
        EventInterpreter interpreter;
        EventCommand command;
        command.arguments = {122, 3000000, 0x500, 0};
        std::string result;
        EXPECT_TRUE(RunStringFileOperation(interpreter, command, 5, query, "", &result)) << query;
        return result;
    }
};

TEST_F(MapStringQueries, AnswersFromTheCurrentMap) {
    Add(Definition(3, "door", "door.png"));
    Add(Definition(5, "door", "door2.png")); // the later one of the name wins
    // Event 7 has no graphic file, only tile graphic 12; the file-name query reports it as
    // <TILE>44, 32 higher.
    Add(Definition(7, "stone", "", 12));
    GameMap.baseTileImage = "base.png";
    // Autotile slot 0 answers tile number 1 and slot 30 answers number 31. Number 0 is the base
    // image, and 32 is past the end.
    GameMap.autotileImages[0] = "water.png";
    GameMap.autotileImages[30] = "last.png";
    // Four common events, with only index 2 named, so "Shop" answers 2 and an unknown name answers
    // -1.
    CommonEvents.resize(4);
    CommonEvents[2].name = "Shop";
    Game_Event *first = AsGameEvent(GameMap.events[0].get());
    first->overlayNames = {"hat.png", "cape.png"};
    struct Case {
        const char *query, *expected;
    } cases[] = {
        {"<<GET_MAPEVENT_ID_FROM_NAME>>door", "5"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>nobody", "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>7", "stone"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>9", "<<NotFound>>"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>Shop", "2"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>None", "-1"},
        {"<<GET_TILE_FILENAME>>0", "base.png"},
        {"<<GET_TILE_FILENAME>>1", "water.png"},
        {"<<GET_TILE_FILENAME>>31", "last.png"},
        {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>3", "door.png\nhat.png\ncape.png"},
        {"<<GET_MAPEV_FILENAME>>7", "<TILE>44"},
        {"<<GET_MAPEV_FILENAME>>-1", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>8", "<<NotFound>>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ask(c.query), c.expected) << c.query;
    }
}

} // namespace
