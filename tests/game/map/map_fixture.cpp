/*
 * Sets up and tears down the shared state that each map test relies on. The constructor points the
 * data and game folders at a fresh temporary folder, and fixes the tile size, screen size, frame
 * factor, scene and language. It also clears the fake events' shared log, makes the map build
 * FakeMapEvent objects, and installs a map table with one blank datum. The destructor puts back
 * the values that the saved members captured when the fixture was built. AddMap writes a map file
 * and records its entry through SetMapEntries, which rebuilds system database type 0 from the
 * whole entry list.
 */
#include "map_fixture.h"

std::vector<std::string> &FakeMapEvent::SharedLog() {
    // A single log is shared by every FakeMapEvent, because each event's log pointer defaults to
    // it. The constructor clears it so that entries never carry over from one test to the next.
    static std::vector<std::string> log;
    return log;
}

MapTest::MapTest() {
    DataFolder = folder.Path().string() + "/";
    GameFolder = DataFolder;
    GameLanguage = kGameLanguageEnglish;
    TileSize = 32;
    ScreenWidth = 640;
    ScreenHeight = 480;
    FrameFactor = 1;
    SceneIndex = 1;
    SaveLoadedThisFrame = false;
    FakeMapEvent::SharedLog().clear();
    // Each event takes the id of its definition, or -1 when it is made without one.
    MakeMapEvent = [](int32_t, const MapEventDef *definition) -> std::unique_ptr<MapEventObject> {
        return std::make_unique<FakeMapEvent>(definition != nullptr ? definition->id : -1);
    };
    // An empty list still installs type 0 with one blank datum, so a lookup of datum 0 always
    // finds an entry.
    SetMapEntries({});
}

MapTest::~MapTest() {
    DataFolder = savedDataFolder;
    GameFolder = savedGameFolder;
    DataFileUtf8 = savedUtf8;
    GameLanguage = savedLanguage;
    SceneIndex = savedScene;
    TileSize = savedTileSize;
    ScreenWidth = savedScreenWidth;
    ScreenHeight = savedScreenHeight;
    FrameFactor = savedFrameFactor;
    SystemDatabase.types = savedTypes;
    SystemDatabase.definitions = savedDefinitions;
    // Only the SystemStateFields part of the global state is assigned back, through the base-class
    // reference.
    static_cast<SystemStateFields &>(GlobalSystemState) = savedState;
    MakeMapEvent = savedMaker;
    SaveLoadedThisFrame = false;
    GameRuntime.mapDefinitionReload = false;
}

void MapTest::Write(const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::filesystem::path path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    WriteBinaryFile(path, bytes);
}

void MapTest::SetMapEntries(const std::vector<MapEntry> &newEntries) {
    entries = newEntries;
    DatabaseTypeData type;
    // The item kinds run one string, four numbers, then three strings. Each datum below lists its
    // numbers as bgm, bgs, loop kind, panorama, and its strings as file, bgm file, bgs file,
    // panorama text.
    type.itemKinds = {kStringItemKind + 0, kNumberItemKind + 0, kNumberItemKind + 1, kNumberItemKind + 2,
                      kNumberItemKind + 3, kStringItemKind + 1, kStringItemKind + 2, kStringItemKind + 3};
    type.data.clear();
    for (const MapEntry &entry : entries) {
        DatabaseEntry datum;
        datum.numbers = {entry.bgm, entry.bgs, entry.loopKind, entry.panorama};
        datum.strings = {entry.file, entry.bgmFile, entry.bgsFile, entry.panoramaText};
        type.data.push_back(datum);
    }
    if (type.data.empty()) {
        type.data.push_back(DatabaseEntry{{0, 0, 0, 0}, {"", "", "", ""}});
    }
    SystemDatabase.types.assign(1, type);
    DatabaseTypeDef definition;
    definition.itemNames.assign(type.itemKinds.size(), "");
    definition.dataNames.assign(type.data.size(), "");
    definition.itemDefaults.assign(type.itemKinds.size(), 0);
    SystemDatabase.definitions.assign(1, definition);
}

void MapTest::AddMap(int32_t number, const MapContents &contents, const MapFileOptions &options, MapEntry entry) {
    const std::string name = "MapData/Map" + std::to_string(number) + ".mps";
    Write(name, BuildMapFileBytes(contents, options));
    entry.file = name;
    std::vector<MapEntry> all = entries;
    // Growing the list fills the maps below `number` with default entries. For example, AddMap(3)
    // on an empty list leaves entries 0 to 2 with an empty file and bgm, bgs and panorama of -2.
    if (all.size() <= static_cast<size_t>(number)) {
        all.resize(static_cast<size_t>(number) + 1);
    }
    all[static_cast<size_t>(number)] = entry;
    SetMapEntries(all);
}

TileSetDef TileSetWithFlags(std::vector<int32_t> flags, std::vector<uint8_t> tags) {
    TileSetDef set;
    set.imageFiles[0] = "MapChip/base.png";
    set.imageFiles[1] = "MapChip/water.png";
    set.attributes = std::move(flags);
    // An empty tag list leaves the set's default tags in place.
    if (!tags.empty()) {
        set.tags = std::move(tags);
    }
    return set;
}
