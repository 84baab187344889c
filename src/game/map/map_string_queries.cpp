/*
 * Answers the string command's questions about the current map by reading GameMap, the common
 * event list and the hero, follower and event characters. InstallMapStringQueries puts the five
 * answers into the MapStringQueries hooks. Names turn into ids through the map's name table or by
 * scanning, tile numbers turn into image names, and character numbers turn into graphic names.
 */
#include "game/map/map_string_queries.h"

#include "game/data/common_event.h"
#include "game/interpreter/commands_string_files.h"
#include "game/map/game_character.h"
#include "game/map/game_event.h"
#include "game/map/game_map.h"

namespace {

Game_Event *EventOf(MapEventObject *object) {
    return AsGameEvent(object);
}

int32_t MapEventIdFromName(const std::string &name) {
    const auto found = GameMap.eventNumbers.find(name);
    // An unknown name gives -1.
    return found != GameMap.eventNumbers.end() ? found->second : -1;
}

// Every event is scanned and compared by its definition id; when several match, the last one's
// name is kept.
bool MapEventNameFromId(int32_t id, std::string *name) {
    bool found = false;
    for (const auto &object : GameMap.events) {
        const Game_Event *event = EventOf(object.get());
        if (event != nullptr && event->definition.id == id) {
            *name = event->definition.name; // of several, the last
            found = true;
        }
    }
    return found;
}

int32_t CommonEventIdFromName(const std::string &name) {
    // An empty name gives -1 without scanning. Otherwise the last common event with a matching
    // name wins.
    if (name.empty()) {
        return -1;
    }
    int32_t number = -1;
    for (size_t index = 0; index < CommonEvents.size(); ++index) {
        if (CommonEvents[index].name == name) {
            number = static_cast<int32_t>(index);
        }
    }
    return number;
}

bool TileFileName(int32_t n, std::string *name) {
    // 0 is the base tile image. n from 1 to the autotile count reads autotile n-1. Anything else
    // fails and leaves name untouched.
    if (n == 0) {
        *name = GameMap.baseTileImage;
        return true;
    }
    if (n >= 1 && n <= static_cast<int32_t>(GameMap.autotileImages.size())) {
        *name = GameMap.autotileImages[static_cast<size_t>(n) - 1];
        return true;
    }
    return false;
}

bool CharacterFileName(const EventInterpreter &, int32_t n, std::string *names) {
    const Game_Character *character = nullptr;
    // -2 is the hero, and -3 to -7 are follower slots 0 to 4 (-5 reads slot 2). A non-negative n
    // is an event id, and the last match wins. -1 and values below -7 find nothing.
    if (n == -2) {
        character = HeroCharacter;
    } else if (n <= -3 && n >= -7) {
        character = FollowerCharacters[static_cast<size_t>(-n - 3)];
    } else if (n >= 0) {
        for (const auto &object : GameMap.events) {
            const Game_Event *event = EventOf(object.get());
            if (event != nullptr && event->id == n) {
                character = event;
            }
        }
    }
    if (character == nullptr) {
        return false;
    }
    // A tile graphic is reported as "<TILE>" plus its index plus 32, so tile graphic 5 gives
    // "<TILE>37". Otherwise the report is the graphic name followed by each overlay on its own
    // line.
    if (character->tileGraphic >= 0) {
        *names = "<TILE>" + std::to_string(character->tileGraphic + 32);
        return true;
    }
    *names = character->graphicName;
    for (const std::string &overlay : character->overlayNames) {
        *names += "\n" + overlay;
    }
    return true;
}

} // namespace

void InstallMapStringQueries() {
    MapStringQueries.mapEventIdFromName = MapEventIdFromName;
    MapStringQueries.mapEventNameFromId = MapEventNameFromId;
    MapStringQueries.commonEventIdFromName = CommonEventIdFromName;
    MapStringQueries.tileFileName = TileFileName;
    MapStringQueries.characterFileName = CharacterFileName;
}
