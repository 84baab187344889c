// Writes a small playable game folder: Game.dat, the three databases, the
// common events, a tile set with its images and a map with a hero start, a
// follower and an event that talks (and, as an option, a second map that the
// hero is moved to). The demo game and the end-to-end tests
// of the player use it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/data/event_records.h"

// A further common event of a generated game, numbered after the demo's own.
struct DemoCommonEvent {
    std::string name;
    // Low nibble the start kind (1 automatic), high nibble the comparison.
    int32_t trigger = 0x21;
    int32_t conditionCode = 0;
    int32_t conditionConstant = 0;
    // The self variable whose value a call takes back; -1 none.
    int32_t returnSelf = -1;
    std::vector<EventCommand> commands;
};

struct DemoGameOptions {
    // The game's title, which is also its window's name: two players with
    // the same title do not run at once.
    std::string title = "Vesk Demo";
    int32_t width = 640;
    int32_t height = 480;
    int32_t framesPerSecond = 60;
    // The game goes on while its window is inactive (Game.dat's setting 19);
    // when not, an inactive window pauses it.
    bool runsInBackground = true;
    // Game.dat's data version (number 15).
    int16_t dataVersion = 331;
    // The variable the talking event sets and shows in its message.
    int32_t shownValue = 42;
    // Also an automatic common event that talks at once, before any input.
    bool talkAtStart = false;
    // Also a second map of brick tiles and an automatic common event that,
    // at the start, moves the hero there with a fade, saves "Fade.jpg" during
    // the fade and "Shot.jpg" once it has ended.
    bool transferToSecondMap = false;
    // Also the second map of brick tiles (map 1), without the event that
    // moves the hero there.
    bool secondMap = false;
    // The panorama of every map (the map list's item 4): -1 none, -3 the
    // map's own panorama text below (item 7); the other negative numbers
    // leave the panorama as it was.
    int32_t mapPanorama = -1;
    std::string mapPanoramaText;
    // The system database's sound lists, BGM, BGS and sound effects: each
    // file name (below Data/) becomes a datum played at volume and tempo 100.
    std::array<std::vector<std::string>, 3> soundLists;
    // Game.dat asks for the MIDI player (settings byte 3), so that MIDI files
    // in the BGM list play.
    bool midi = false;
    // The first map's ground left empty (the transparent chip 0), so what
    // lies under the map, such as a panorama, shows.
    bool emptyGround = false;
    // The system database's panorama and fog list: each file name (below
    // Data/) becomes a datum that does not scroll.
    std::vector<std::string> backgroundList;
    // The system database's transition graphics: each file name (below
    // Data/) becomes a datum, graphic n of the transition setting command.
    std::vector<std::string> transitionList;
    // The user database's type 0, one datum per row of number items (all rows
    // as long as the first); empty: one datum of one item holding 0.
    std::vector<std::vector<int32_t>> userDatabaseRows;
    // Common events appended after the demo's two.
    std::vector<DemoCommonEvent> extraCommonEvents;
    // Map events of the first map appended after the villager (id 0); each
    // keeps the id and position it is given.
    std::vector<MapEventDef> extraMapEvents;
};

// Writes the game below `folder` (folder/Data/...). Returns false when a file
// cannot be written.
bool WriteDemoGame(const std::filesystem::path &folder, const DemoGameOptions &options = {});
