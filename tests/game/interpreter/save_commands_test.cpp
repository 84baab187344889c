#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/save_file.h"
#include "game/data/text_encoding.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/save_manager.h"
#include "game/map/game_map.h"
#include "game/map/game_player.h"
#include "game/screen/picture_list.h"
#include "game/shell/game_input.h"
#include "game/shell/game_replay.h"
#include "game/shell/game_sound.h"
#include "game/shell/path_helpers.h"
#include "interpreter_fixture.h"
#include "support/data_file_writer.h"
#include "support/database_writer.h"
#include "support/map_file_writer.h"
#include "support/save_field_tables.h"
#include "support/save_file_writer.h"
#include "support/temp_folder.h"
#include "support/unchangeable_folder.h"

namespace {

namespace fs = std::filesystem;

DatabaseTypeDef SaveTypeDefinition(size_t items) {
    DatabaseTypeDef definition;
    definition.name = "T";
    definition.itemNames.assign(items, "i");
    definition.dataNames = {"d"};
    definition.itemSpecialStrings.assign(items, "");
    definition.itemChoiceTexts.assign(items, {});
    definition.itemChoiceValues.assign(items, {});
    definition.itemDefaults.assign(items, 0);
    return definition;
}

DatabaseTypeRecord SaveNumberAndText(int32_t count) {
    DatabaseTypeRecord type;
    type.itemKinds = {kNumberItemKind, kStringItemKind};
    for (int32_t d = 0; d < count; ++d) {
        DatabaseEntry entry;
        entry.numbers = {d};
        entry.strings = {"s" + std::to_string(d)};
        type.data.push_back(entry);
    }
    return type;
}

std::vector<uint8_t> ReadBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What a load must bring back, and what a refused load must leave alone.
struct GameValues {
    int32_t variable, database, heroX, random;
    std::string text;
    size_t pictures;
    bool operator==(const GameValues &) const = default;
};

// A game folder with the three databases (system type 0 names map 1), map 1,
// a hero, a picture and some values; the executable's folder is the game folder.
class SaveCommands : public Interpreter {
protected:
    SaveCommands() {
        SetExeFolder(folder.Path().string() + "/");
        DataFolder = folder.Path().string() + "/Data/";
        GameFolder = DataFolder;
        fs::create_directories(folder / "Data/BasicData");
        fs::create_directories(folder / "Data/MapData");
        WriteBinaryFile(folder / "Data/MapData/Map1.mps", BuildMapFileBytes(MapContents{}));
        WriteDatabase("CDataBase", {SaveNumberAndText(3)}, 1);
        WriteDatabase("DataBase", {SaveNumberAndText(2)}, 1);
        std::vector<DatabaseTypeRecord> system(24, SaveNumberAndText(2));
        system[0].itemKinds = {kStringItemKind, kNumberItemKind,     kNumberItemKind,     kNumberItemKind,
                               kNumberItemKind, kStringItemKind + 1, kStringItemKind + 2, kStringItemKind + 3};
        system[0].data.assign(2, DatabaseEntry{{-2, -2, 0, -2}, {"", "", "", ""}});
        system[0].data[1].strings[0] = "MapData/Map1.mps";
        system[14] = SaveNumberAndText(100);
        WriteDatabase("SysDataBase", system, 24);
        LoadDatabases(false);
        BuildDatabaseNameIndex();
        GlobalVariables.Reset();
        savedTitle = GameInfo.texts.empty() ? std::string() : GameInfo.texts[0];
        if (GameInfo.texts.empty()) {
            GameInfo.texts.resize(13);
        }
        GameInfo.texts[0] = "Test Saga";
        savedSystemState.CopyFrom(GlobalSystemState);
        SetPlayer(&player);
        EXPECT_TRUE(GameMap.Load(1));
        ReplayPlayback = 0;
        SaveManager = SaveManagerState{};
        SaveLoadedThisFrame = false;
        Set({5, 77, 6, 4242, "saved", 1});
        recorder.Clear();
    }
    ~SaveCommands() override {
        SetPlayer(nullptr);
        GameMap.Clear();
        LivePictures.Clear(false);
        SaveManager = SaveManagerState{};
        SaveLoadedThisFrame = false;
        RestartPending = false;
        ReplayPlayback = 0;
        SystemDatabase = savedSystem;
        UserDatabase = savedUser;
        ChangeableDatabase = savedChangeable;
        InitialItemClasses = savedClasses;
        InitialItemDefaults = savedDefaults;
        InitialDataCounts = savedCounts;
        BuildDatabaseNameIndex();
        GameInfo.texts[0] = savedTitle;
        DataFolder = savedDataFolder;
        GameFolder = savedGameFolder;
        SetExeFolder(savedExeFolder);
        // A full load replaces the system state and the input control.
        GlobalSystemState.CopyFrom(savedSystemState);
        GameInput = savedInput;
        // Saving makes the game folder current; it is removed after the test.
        std::error_code error;
        fs::current_path(savedCurrentFolder, error);
    }

    void WriteDatabase(const std::string &stem, const std::vector<DatabaseTypeRecord> &types, size_t count) {
        std::vector<DatabaseTypeDef> definitions;
        for (size_t t = 0; t < count; ++t) {
            definitions.push_back(SaveTypeDefinition(types[t].itemKinds.size()));
        }
        WriteBinaryFile(folder / ("Data/BasicData/" + stem + ".dat"), BuildDatabaseDat(types));
        WriteBinaryFile(folder / ("Data/BasicData/" + stem + ".project"), BuildDatabaseProject(definitions));
    }

    void Set(const GameValues &values) {
        GlobalVariables.SetNumber(kVar + 3, values.variable);
        ChangeableDatabase.SetNumber(0, 1, 0, values.database);
        player.x = values.heroX;
        services.randomState = static_cast<uint32_t>(values.random);
        GlobalVariables.SetString(kStr + 2, nullptr, values.text);
        LivePictures.Clear(false);
        for (size_t i = 0; i < values.pictures; ++i) {
            Game_Picture picture;
            picture.id = static_cast<int32_t>(i + 1);
            picture.erased = 0;
            picture.hidden = 0;
            picture.x = 12;
            picture.fileName = "Picture/p.png";
            LivePictures.pictures.push_back(picture);
        }
        LivePictures.RebuildIndex();
    }
    GameValues Values() {
        return {GlobalVariables.GetNumber(kVar + 3),
                ChangeableDatabase.GetNumber(0, 1, 0),
                player.x,
                static_cast<int32_t>(services.randomState),
                GlobalVariables.GetString(kStr + 2),
                LivePictures.pictures.size()};
    }

    // Runs one command as common event 1 for one frame.
    void Run(std::vector<int32_t> arguments, int32_t parallel = 0) {
        CommonEvents[1].commands = {Command(std::move(arguments)), Command({kEndOfCommandList})};
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[1].commands, -1, 1);
        interpreter.isParallel = parallel;
        RunFrame(interpreter);
    }
    fs::path Save(int32_t slot) const {
        char name[32];
        std::snprintf(name, sizeof name, "save/savedata%02d.sav", slot);
        return folder / name;
    }
    std::vector<std::string> Lines1() const {
        std::vector<std::string> lines;
        for (const auto &box : recorder.ErrorBoxes()) {
            lines.push_back(box.line1);
        }
        return lines;
    }

    TempFolder folder;
    Game_Player player;
    const Database savedSystem = SystemDatabase;
    const Database savedUser = UserDatabase;
    const Database savedChangeable = ChangeableDatabase;
    const std::vector<std::vector<int32_t>> savedClasses = InitialItemClasses;
    const std::vector<std::vector<int32_t>> savedDefaults = InitialItemDefaults;
    const std::vector<int32_t> savedCounts = InitialDataCounts;
    const std::string savedDataFolder = DataFolder;
    const std::string savedGameFolder = GameFolder;
    const std::string savedExeFolder = GetExeFolder();
    const fs::path savedCurrentFolder = fs::current_path();
    std::string savedTitle;
    SystemState savedSystemState;
    const Game_Input savedInput = GameInput;
};

const GameValues kSaved{5, 77, 6, 4242, "saved", 1};
const GameValues kChanged{1, 0, 0, 9, "changed", 0};

TEST_F(SaveCommands, SaveWritesTheSlotFileAndLoadBringsTheGameBack) {
    Run({220, 0, 5});
    ASSERT_TRUE(fs::exists(Save(5)));
    SaveCursor cursor;
    SaveFileInfo info;
    const std::vector<uint8_t> file = ReadBytes(Save(5));
    EXPECT_EQ(file[8], 2);
    EXPECT_EQ(file[6], 0x55);
    ASSERT_EQ(DecodeSaveFile(file, cursor, &info), SaveReadStatus::kOk);
    EXPECT_EQ(cursor.buffer[kSaveFrontBytes], 0x19);
    EXPECT_EQ(cursor.buffer[cursor.buffer.size() - 2], 0x00);
    EXPECT_EQ(cursor.buffer.back(), 0x19);

    Set(kChanged);
    // A single variable read from the file leaves the random state alone.
    EXPECT_EQ(ReadSaveFileNumber(5, kVar + 3, "Save/SaveData"), 5);
    EXPECT_EQ(services.randomState, 9u);
    // The file's pictures, read without their images.
    {
        GameStateSnapshot &snapshot = SaveManager.Snapshot(folder.Path().string() + "/save/savedata05.sav");
        SaveCursor pictures;
        pictures.buffer.assign(snapshot.PictureBlock().begin(), snapshot.PictureBlock().end());
        Game_PictureList list;
        ASSERT_TRUE(list.ReadSave(pictures, false));
        EXPECT_EQ(pictures.position, snapshot.PictureBlock().size());
        ASSERT_EQ(list.pictures.size(), 1u);
        EXPECT_DOUBLE_EQ(list.pictures[0].x, 12);
    }

    Run({220, 1, 5});
    EXPECT_TRUE(SaveLoadedThisFrame);
    EXPECT_TRUE(RestartPending);
    // (The picture's image is loaded again by the picture area; only the
    // other values are compared here.)
    GameValues loaded = Values();
    loaded.pictures = kSaved.pictures;
    EXPECT_EQ(loaded, kSaved);
    EXPECT_EQ(GameMap.mapNumber, 1);
    EXPECT_EQ(SceneIndex, 1);
    EXPECT_EQ(GlobalSystemState.currentSaveNumber, 5);
    EXPECT_TRUE(SaveManager.snapshots.empty());
    // The only box: the test's picture has no image file to load again.
    EXPECT_EQ(Lines1(), std::vector<std::string>{"【ピクチャ表示】ファイル読み込みエラー"});
}

// A full load rebuilds the hero and the sound-effect queue from scratch:
// what the save does not hold goes back to its starting value.
TEST_F(SaveCommands, FullLoadStartsFromAFreshHeroAndAnEmptyEffectQueue) {
    Run({220, 0, 5});
    player.togetherDirection = 7;
    player.steppedThisFrame = true;
    player.followers[2].flashLeft = 9;
    Game_Player *const heroBefore = &player;
    GameSound.seQueue.push_back({0, 30, 0, 0});
    GameSound.seQueue.push_back({-1, 12, -1, 4});

    Run({220, 1, 5});
    ASSERT_TRUE(SaveLoadedThisFrame);
    EXPECT_EQ(HeroCharacter, heroBefore);
    EXPECT_EQ(player.x, kSaved.heroX);
    EXPECT_EQ(player.togetherDirection, Game_Player{}.togetherDirection);
    EXPECT_FALSE(player.steppedThisFrame);
    EXPECT_EQ(player.followers[2].flashLeft, 0);
    EXPECT_EQ(FollowerCharacters[2], &player.followers[2]);
    EXPECT_TRUE(GameSound.seQueue.empty());
    GameSound.seQueue.clear();
}

TEST_F(SaveCommands, DamagedSaveIsMovedAsideAndTheGameStaysAsItWas) {
    Run({220, 0, 5});
    const std::vector<uint8_t> good = ReadBytes(Save(5));
    Set(kChanged);
    for (const std::string suffix : {".broken", ".brokenx"}) {
        std::vector<uint8_t> damaged = good;
        damaged[damaged.size() / 2] ^= 0xFF;
        WriteBinaryFile(Save(5), damaged);
        recorder.Clear();
        Run({220, 1, 5});
        EXPECT_FALSE(SaveLoadedThisFrame);
        EXPECT_EQ(Values(), kChanged);
        EXPECT_EQ(GameMap.mapNumber, 1);
        EXPECT_FALSE(fs::exists(Save(5)));
        EXPECT_EQ(ReadBytes(Save(5).string() + suffix), damaged);
        ASSERT_EQ(Lines1().size(), 1u);
        EXPECT_EQ(Lines1()[0], "セーブデータが破損しています、.brokenファイルに置き換えました");
    }
    // A truncated file is refused the same way.
    WriteBinaryFile(Save(5), std::vector<uint8_t>(good.begin(), good.begin() + 40));
    Run({220, 1, 5});
    EXPECT_EQ(Values(), kChanged);
    EXPECT_TRUE(fs::exists(Save(5).string() + ".brokenxx"));
}

TEST_F(SaveCommands, SaveOfAnotherGameIsMovedAsideUnread) {
    Run({220, 0, 4});
    GameInfo.texts[0] = "Another Saga";
    Set(kChanged);
    Run({220, 1, 4});
    EXPECT_EQ(Values(), kChanged);
    EXPECT_TRUE(fs::exists(Save(4).string() + ".anotherGame"));
    ASSERT_FALSE(Lines1().empty());
    EXPECT_EQ(Lines1()[0], "【セーブエラー】");
}

// When another game's save cannot be moved aside (its folder may not
// change), the box names the file itself as the one to delete.
TEST_F(SaveCommands, SaveOfAnotherGameThatCannotMoveNamesItselfToDelete) {
    Run({220, 0, 4});
    GameInfo.texts[0] = "Another Saga";
    const UnchangeableFolder locked(folder / "save");
    Run({220, 1, 4});
    EXPECT_TRUE(fs::exists(Save(4)));
    EXPECT_FALSE(fs::exists(Save(4).string() + ".anotherGame"));
    ASSERT_FALSE(recorder.ErrorBoxes().empty());
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1, "【セーブエラー】");
    EXPECT_EQ(recorder.ErrorBoxes()[0].line3, "ファイル 「" + Save(4).string() + "」 を削除して下さい");
}

TEST_F(SaveCommands, FailedWriteKeepsThePreviousSave) {
    Run({220, 0, 2});
    const std::vector<uint8_t> before = ReadBytes(Save(2));
    Set(kChanged);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool written = SaveGame(2, "Save/SaveData");
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(Save(2)), before);
    ASSERT_EQ(Lines1().size(), 1u);
    EXPECT_EQ(Lines1()[0], "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
    // The old save still loads.
    ASSERT_TRUE(LoadGame(2, true, false, "Save/SaveData"));
    EXPECT_EQ(Values().variable, kSaved.variable);
}

// Writes fail while the file size is limited to `bytes` (a disk that fills).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int);
};

// After a write that failed, a save file's variables read as the file holds
// them, and a later per-file write goes into the saved state, not into the
// state that never reached the file.
TEST_F(SaveCommands, AFailedWriteLeavesTheSlotAsItsFileHoldsIt) {
    const std::string prefix = "Save/SaveData";
    GlobalVariables.SetNumber(kVar + 3, 1234);
    ASSERT_TRUE(SaveGame(1, prefix));
    const std::vector<uint8_t> saved = ReadBytes(Save(1));
    GlobalVariables.SetNumber(kVar + 3, 9999);
    {
        FileSizeLimit full(16);
        EXPECT_FALSE(SaveGame(1, prefix));
    }
    EXPECT_EQ(ReadBytes(Save(1)), saved);
    EXPECT_EQ(ReadSaveFileNumber(1, kVar + 3, prefix), 1234);
    // Once there is room again, a per-file write keeps the saved state.
    WriteSaveFileNumber(1, kVar + 8, 55, prefix);
    FlushPendingSaveWrites();
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveFileNumber(1, kVar + 3, prefix), 1234);
    EXPECT_EQ(ReadSaveFileNumber(1, kVar + 8, prefix), 55);

    // A per-file write whose frame-end write fails is not read back either.
    WriteSaveFileNumber(1, kVar + 8, 66, prefix);
    {
        FileSizeLimit full(16);
        FlushPendingSaveWrites();
    }
    EXPECT_EQ(ReadSaveFileNumber(1, kVar + 8, prefix), 55);

    // The first write into a file not yet read rewrites it at once; when that
    // fails, the variable still goes into the state the file holds.
    SaveManager.Clear();
    {
        FileSizeLimit full(16);
        WriteSaveFileNumber(1, kVar + 9, 77, prefix);
    }
    EXPECT_EQ(ReadSaveFileNumber(1, kVar + 3, prefix), 1234);
    EXPECT_EQ(ReadSaveFileNumber(1, kVar + 9, prefix), 77);
    FlushPendingSaveWrites();
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveFileNumber(1, kVar + 3, prefix), 1234);
    EXPECT_EQ(ReadSaveFileNumber(1, kVar + 8, prefix), 55);
    EXPECT_EQ(ReadSaveFileNumber(1, kVar + 9, prefix), 77);
    // One box for each failed write.
    EXPECT_EQ(Lines1(), std::vector<std::string>(
                            3, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"));
}

TEST_F(SaveCommands, WritesToAMissingFileCreateItAtOnceAndFlushAtFrameEnd) {
    const fs::path path = folder / "save/savedata07.sav";
    WriteSaveFileNumber(7, kVar + 1, 11, "Save/SaveData");
    ASSERT_TRUE(fs::exists(path));
    const std::vector<uint8_t> created = ReadBytes(path);
    WriteSaveFileNumber(7, kVar + 2, 22, "Save/SaveData");
    WriteSaveFileString(7, kStr + 1, "x", "Save/SaveData");
    EXPECT_EQ(ReadBytes(path), created) << "later writes wait for the frame end";
    // Reads of the same frame see the values.
    EXPECT_EQ(ReadSaveFileNumber(7, kVar + 2, "Save/SaveData"), 22);
    FlushPendingSaveWrites();
    EXPECT_NE(ReadBytes(path), created);
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveFileNumber(7, kVar + 1, "Save/SaveData"), 11);
    EXPECT_EQ(ReadSaveFileNumber(7, kVar + 2, "Save/SaveData"), 22);
    EXPECT_EQ(ReadSaveFileString(7, kStr + 1, "Save/SaveData"), "x");
    EXPECT_EQ(ReadSaveFileNumber(7, 1100005, "Save/SaveData"), 0);
    EXPECT_EQ(ReadSaveFileString(-1, kStr + 1, "Save/SaveData"), "ERROR -1番目以下のデータを読みに行っています");
    EXPECT_TRUE(Lines1().empty());

    // Such a file holds no map and no database: a full load is refused and
    // the game goes on unchanged.
    EXPECT_FALSE(LoadGame(7, true, false, "Save/SaveData"));
    EXPECT_EQ(Values(), kSaved);
    EXPECT_EQ(SceneIndex, 1);
}

TEST_F(SaveCommands, CommandsReadAndWriteSingleVariablesByNameOrSlot) {
    // 222: variable 4 (value 40) into the save file's variable named by variable 10.
    GlobalVariables.SetNumber(kVar + 4, 40);
    GlobalVariables.SetNumber(kVar + 10, kVar + 6);
    GlobalVariables.SetNumber(kVar + 11, 3);
    Run({222, kVar + 4, kVar + 11, kVar + 10, 1});
    FlushPendingSaveWrites();
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveFileNumber(3, kVar + 6, "Save/SaveData"), 40);
    Run({kCount});
    const int32_t plainSteps = GameRuntime.interpreterStepCount;
    Run({221, kVar + 5, kVar + 11, kVar + 6});
    EXPECT_EQ(GlobalVariables.GetNumber(kVar + 5), 40);
    EXPECT_EQ(GameRuntime.interpreterStepCount, plainSteps + 100);

    // A name with a doubled backslash reaches one file.
    GlobalVariables.SetString(kStr + 7, nullptr, "Save\\\\Slot.sav");
    Run({222, kVar + 4, kStr + 7, kVar + 1});
    FlushPendingSaveWrites();
    EXPECT_TRUE(fs::exists(folder / "save/slot.sav"));
    EXPECT_TRUE(Lines1().empty());
}

TEST_F(SaveCommands, NamesLeavingTheGameFolderAreRefusedWithTheFolderBox) {
    for (const std::string &name :
         {std::string("../x"), (folder.Path().parent_path() / "x").string(), std::string("..\\x")}) {
        recorder.Clear();
        GlobalVariables.SetString(kStr + 7, nullptr, name);
        Run({220, 0, kStr + 7});
        Run({222, kVar + 4, kStr + 7, kVar + 1});
        FlushPendingSaveWrites();
        ASSERT_EQ(Lines1().size(), 2u) << name;
        EXPECT_EQ(Lines1()[0], "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    }
    EXPECT_FALSE(fs::exists(folder.Path().parent_path() / "x"));
    EXPECT_FALSE(fs::exists(folder / "save"));
}

TEST_F(SaveCommands, LoadInAParallelEventIsRefused) {
    Run({220, 0, 5});
    Set(kChanged);
    Run({220, 1, 5}, 1);
    EXPECT_EQ(Values(), kChanged);
    ASSERT_EQ(Lines1().size(), 1u);
    EXPECT_EQ(Lines1()[0], "【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！");
    Run({220, 1, 5});
    EXPECT_EQ(Values().variable, kSaved.variable);
    EXPECT_EQ(Values().heroX, kSaved.heroX);
}

TEST_F(SaveCommands, SavingDuringReplayWritesNothingAndSucceeds) {
    ReplayPlayback = 1;
    EXPECT_TRUE(SaveGame(5, "Save/SaveData"));
    EXPECT_FALSE(fs::exists(Save(5)));
}

TEST_F(SaveCommands, ReplayLoadStartsPlaybackFromTheTitle) {
    Run({220, 0, 5});
    Set(kChanged);
    Run({220, 2, 5});
    EXPECT_TRUE(SaveLoadedThisFrame);
    EXPECT_EQ(ReplayPlayback, 1);
    EXPECT_EQ(SceneIndex, 0);
    EXPECT_EQ(Values(), kChanged);
}

} // namespace

namespace {

TEST_F(SaveCommands, SaveWhoseMapIsGoneIsRefusedWithoutEndingTheGame) {
    Run({220, 0, 5});
    Set(kChanged);
    fs::remove(folder / "Data/MapData/Map1.mps");
    EXPECT_FALSE(LoadGame(5, true, false, "Save/SaveData"));
    EXPECT_EQ(Values(), kChanged);
    EXPECT_EQ(SceneIndex, 1);
    EXPECT_TRUE(fs::exists(Save(5)));
}

} // namespace

namespace {

TEST_F(SaveCommands, FileIsReadAgainOnlyWhenAPlaySecondPassedAndItChanged) {
    Run({220, 0, 6});
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveFileNumber(6, kVar + 3, "Save/SaveData"), 5);
    // Replaced within the same play second: the snapshot still answers.
    std::vector<uint8_t> junk(64, 0xAB);
    junk[8] = 2;
    WriteBinaryFile(Save(6), junk);
    fs::last_write_time(Save(6), fs::last_write_time(Save(6)) + std::chrono::seconds(5));
    EXPECT_EQ(ReadSaveFileNumber(6, kVar + 3, "Save/SaveData"), 5);
    EXPECT_TRUE(Lines1().empty());
    // A second later the changed file is read, found damaged and moved aside.
    ++SaveValidationSecond;
    EXPECT_EQ(ReadSaveFileNumber(6, kVar + 3, "Save/SaveData"), 0);
    EXPECT_TRUE(fs::exists(Save(6).string() + ".broken"));
}

// The body of a save of `version` holding the running game, written block by
// block; before version 143 a picture ends before its draw-order key.
std::vector<uint8_t> SaveBodyOfVersion(int16_t version, const Game_Player &hero) {
    SaveCursor cursor;
    cursor.WriteByte(kSaveBodyMark);
    cursor.WriteText16(GameInfo.Text(0));
    cursor.WriteInt16(version);
    GameMap.WriteSave(cursor);
    GlobalSystemState.WriteSaveBlock(cursor);
    GlobalVariables.WriteSaveBlock(cursor);
    hero.WriteSave(cursor);
    cursor.WriteInt16(static_cast<int16_t>(LivePictures.pictures.size()));
    for (const Game_Picture &picture : LivePictures.pictures) {
        picture.WriteSave(cursor);
        if (version < 143) {
            cursor.buffer.resize(cursor.buffer.size() - 4);
            cursor.position -= 4;
        }
    }
    ChangeableDatabase.WriteSaveBlock(cursor);
    cursor.WriteByte(0);
    cursor.WriteByte(kSaveBodyMark);
    return cursor.buffer;
}

// The map, hero and picture blocks of a save file as the player reads them.
struct SavedBlocks {
    Game_Map map;
    Game_Player hero;
    Game_PictureList pictures;
};

void ReadSavedBlocks(const fs::path &path, SavedBlocks &out) {
    SaveCursor cursor;
    SaveFileInfo info;
    ASSERT_EQ(DecodeSaveFile(ReadBytes(path), cursor, &info), SaveReadStatus::kOk);
    EXPECT_TRUE(cursor.utf8);
    cursor.ReadText16();
    cursor.version = cursor.ReadInt16();
    EXPECT_EQ(cursor.version, kSaveFormatVersion);
    const bool reloadFlag = GameRuntime.mapDefinitionReload;
    const bool mapRead = out.map.ReadSave(cursor, false);
    GameRuntime.mapDefinitionReload = reloadFlag;
    ASSERT_TRUE(mapRead);
    SystemState system;
    ASSERT_TRUE(ReadSystemStateFields(cursor, system));
    VariableContext variables(&system);
    ASSERT_TRUE(variables.ReadSaveBlock(cursor, false));
    ASSERT_TRUE(out.hero.ReadSave(cursor));
    ASSERT_TRUE(out.pictures.ReadSave(cursor, false));
    Database database;
    ASSERT_TRUE(database.ReadSaveBlock(cursor, false));
    EXPECT_FALSE(cursor.overflow);
}

// A single variable written into a save of an older format version leaves
// the whole save loadable: its blocks are written back in the current form.
TEST_F(SaveCommands, APerFileWriteKeepsASaveOfAnOlderVersionLoadable) {
    ASSERT_EQ(LivePictures.pictures.size(), 1u);
    fs::create_directories(Save(3).parent_path());
    WriteBinaryFile(Save(3), BuildSaveFileBytes(SaveBodyOfVersion(142, player), {}));
    Set(kChanged);
    EXPECT_EQ(ReadSaveFileNumber(3, kVar + 3, "Save/SaveData"), kSaved.variable);

    WriteSaveFileNumber(3, kVar + 1, 31, "Save/SaveData");
    FlushPendingSaveWrites();
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveFileNumber(3, kVar + 1, "Save/SaveData"), 31);
    EXPECT_EQ(ReadSaveFileNumber(3, kVar + 3, "Save/SaveData"), kSaved.variable);
    EXPECT_TRUE(fs::exists(Save(3)));
    EXPECT_FALSE(fs::exists(Save(3).string() + ".broken"));
    SavedBlocks blocks;
    ReadSavedBlocks(Save(3), blocks);
    ASSERT_EQ(blocks.pictures.pictures.size(), 1u);
    EXPECT_EQ(blocks.pictures.pictures[0].fileName, "Picture/p.png");
    EXPECT_DOUBLE_EQ(blocks.pictures.pictures[0].x, 12);
    EXPECT_EQ(blocks.hero.x, kSaved.heroX);

    ASSERT_TRUE(LoadGame(3, true, false, "Save/SaveData"));
    GameValues loaded = Values();
    loaded.pictures = kSaved.pictures;
    // Every write stores the running game's random state.
    EXPECT_EQ(loaded.random, kChanged.random);
    loaded.random = kSaved.random;
    EXPECT_EQ(loaded, kSaved);
    EXPECT_EQ(GlobalVariables.GetNumber(kVar + 1), 31);
}

// A save whose texts are in the game's code page keeps its names through a
// single-variable write: they are written back as UTF-8, never as the old bytes.
TEST_F(SaveCommands, APerFileWriteKeepsTheNamesOfACodePageSave) {
    const std::string codePage = "\x83\x41.png"; // "ア.png" in code page 932
    const std::string utf8 = "\xE3\x82\xA2.png";
    struct CharsetGuard {
        int32_t saved = GameCharset;
        ~CharsetGuard() { GameCharset = saved; }
    } charsetGuard;
    GameCharset = 1;
    player.graphicName = codePage;
    LivePictures.pictures[0].fileName = codePage;
    GameMap.baseTileImage = codePage;
    GameMap.autotileImages[3] = codePage;
    SaveFileOptions options;
    options.utf8 = false;
    fs::create_directories(Save(3).parent_path());
    WriteBinaryFile(Save(3), BuildSaveFileBytes(SaveBodyOfVersion(kSaveFormatVersion, player), options));
    Set(kChanged);

    WriteSaveFileNumber(3, kVar + 1, 31, "Save/SaveData");
    FlushPendingSaveWrites();
    SavedBlocks blocks;
    ReadSavedBlocks(Save(3), blocks);
    EXPECT_EQ(blocks.hero.graphicName, utf8);
    ASSERT_EQ(blocks.pictures.pictures.size(), 1u);
    EXPECT_EQ(blocks.pictures.pictures[0].fileName, utf8);
    EXPECT_EQ(blocks.map.baseTileImage, utf8);
    EXPECT_EQ(blocks.map.autotileImages[3], utf8);
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveFileNumber(3, kVar + 1, "Save/SaveData"), 31);
}

// Reading single variables out of a save whose pictures are drawn in key
// order leaves the draw order of the running game's pictures alone.
TEST_F(SaveCommands, PerFileAccessLeavesTheLiveDrawOrderAlone) {
    LivePictures.pictures[0].drawOrderKey = 3;
    ASSERT_TRUE(SaveGame(4, "Save/SaveData"));
    const PictureDrawOrderData savedOrder = PictureDrawOrder;
    PictureDrawOrder.keyOrder = false;
    PictureDrawOrder.listChanged = false;
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveFileNumber(4, kVar + 3, "Save/SaveData"), kSaved.variable);
    WriteSaveFileNumber(4, kVar + 1, 1, "Save/SaveData");
    FlushPendingSaveWrites();
    EXPECT_FALSE(PictureDrawOrder.keyOrder);
    EXPECT_FALSE(PictureDrawOrder.listChanged);
    PictureDrawOrder = savedOrder;
}

// The image of a save file after its front bytes (header and sizes): the body.
std::vector<uint8_t> SaveBody(const fs::path &path) {
    SaveCursor cursor;
    SaveFileInfo info;
    EXPECT_EQ(DecodeSaveFile(ReadBytes(path), cursor, &info), SaveReadStatus::kOk);
    return std::vector<uint8_t>(cursor.buffer.begin() + static_cast<std::ptrdiff_t>(kSaveFrontBytes),
                                cursor.buffer.end());
}

// A save that uses every block with values away from their defaults, loaded
// whole into a fresh game and saved again, gives the same body byte for byte:
// nothing written is lost on the way back.
TEST_F(SaveCommands, AFullLoadAndSaveGiveBackTheSameBody) {
    const int32_t savedLanguage = GameLanguage;
    const PictureDrawOrderData savedOrder = PictureDrawOrder;
    int32_t seed = 5000;
    // The map: scroll, zoom and pan, flags and the spare list.
    for (int32_t *value : {&GameMap.scrollX, &GameMap.scrollY, &GameMap.panTargetX, &GameMap.panStartX,
                           &GameMap.panTargetY, &GameMap.panStartY, &GameMap.zoomTarget, &GameMap.zoomStart,
                           &GameMap.zoomFrames, &GameMap.zoomRemaining, &GameMap.panX, &GameMap.panY, &GameMap.zoom}) {
        *value = seed++;
    }
    GameMap.baseTileImage = "MapChip/base.png";
    GameMap.autotileImages[4] = "MapChip/auto.png";
    GameMap.tileFlags.assign(40, 0x10);
    GameMap.spareList = {seed++, seed++};
    // The system state: every field (no screen effect, whose image needs the
    // graphics layer; the tile layers are kept in the save).
    SystemStateSaveFields().FillAll(GlobalSystemState, seed);
    GlobalSystemState.screenEffectOn = 0;
    GlobalSystemState.mapTileNotSaved = 0;
    // Variables, the hero with followers, a picture, the changeable database.
    GlobalVariables.SetNumber(kVar + 9, seed++);
    GlobalVariables.SetNumber(1000123, seed++);
    GlobalVariables.SetString(kStr + 4, nullptr, "four");
    const SaveFieldTable<Game_Character> characterFields = CharacterSaveFields();
    characterFields.FillAll(player, seed);
    for (Game_Character &follower : player.followers) {
        characterFields.FillAll(follower, seed);
    }
    player.stepHistory = {seed++, seed++};
    player.pixelHistoryX = {seed++};
    player.pixelHistoryY = {seed++};
    Game_Picture picture;
    PictureSaveFields().FillAll(picture, seed);
    picture.erased = 0; // erased pictures are not loaded
    LivePictures.pictures = {picture};
    LivePictures.RebuildIndex();
    ChangeableDatabase.SetText(0, 2, 1, "cdb");

    ASSERT_TRUE(SaveGame(8, "Save/SaveData"));
    Set(kChanged);
    {
        SystemState fresh;
        GlobalSystemState.CopyFrom(fresh);
    }
    ASSERT_TRUE(LoadGame(8, true, false, "Save/SaveData"));
    ASSERT_TRUE(SaveGame(9, "Save/SaveData"));
    GameLanguage = savedLanguage;
    PictureDrawOrder = savedOrder;
    const std::vector<uint8_t> first = SaveBody(Save(8));
    const std::vector<uint8_t> second = SaveBody(Save(9));
    ASSERT_EQ(first.size(), second.size());
    const auto differs = std::mismatch(first.begin(), first.end(), second.begin());
    EXPECT_TRUE(differs.first == first.end()) << "first difference at body byte " << (differs.first - first.begin());
}

} // namespace
