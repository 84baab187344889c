// Save and load of the whole game state, and per-file save variables.
#include "game/interpreter/save_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/data/game_basic_info.h"
#include "game/data/map_file.h"
#include "game/data/save_file.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/map/game_map.h"
#include "game/map/game_player.h"
#include "game/screen/picture_list.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_input.h"
#include "game/shell/game_runtime.h"
#include "game/shell/game_sound.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"

SaveManagerState SaveManager;
// LoadGame compares each snapshot's validationSecond with this value. A snapshot checked at the
// same value is trusted without looking at its file.
int32_t SaveValidationSecond = 0;
// Optional callbacks; a null member is skipped.
SaveLoadHooks SaveHooks;

namespace {

// Where a block read by `read` lies in the cursor's image; a read that fails
// sets the overflow flag.
template <typename Read> GameStateSnapshot::BlockRange NoteBlock(SaveCursor &cursor, Read read) {
    // The range is clamped to the buffer, so a read that ran past the end yields a shorter range.
    // For example, start 10, position 50 and buffer size 40 give {10, 30}.
    const size_t start = cursor.position;
    if (!read()) {
        cursor.overflow = true;
    }
    const size_t end = std::min(cursor.position, cursor.buffer.size());
    const size_t begin = std::min(start, end);
    return GameStateSnapshot::BlockRange{begin, end - begin};
}

// 100 ns steps since 1601-01-01, as the shell's file times.
uint64_t FileTimeOf(const struct stat &info) {
    // The offset is the span from 1601 to the Unix epoch in 100 ns units. The result is seconds
    // times 10^7 plus nanoseconds / 100, plus that offset.
    constexpr uint64_t kEpochDifference = 116444736000000000ull;
    return static_cast<uint64_t>(info.st_mtim.tv_sec) * 10000000ull +
           static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100 + kEpochDifference;
}

// 0 without a file.
uint64_t FileTimeOf(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? FileTimeOf(info) : 0;
}

// Returns -1 for a missing path or one that is not a regular file.
int64_t FileSizeOf(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : -1;
}

// The whole of a regular file, and its last-write time.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, uint64_t *fileTime) {
    // Files that are not regular, or larger than kMaximumSaveBodyBytes, are refused. Reads
    // interrupted by EINTR are retried. An early end of file or a read error keeps the bytes read
    // so far, and the function still returns true with the time taken from the open descriptor.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > kMaximumSaveBodyBytes) {
        close(fd);
        return false;
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    *fileTime = FileTimeOf(info);
    return true;
}

std::string FolderOf(const std::string &path) {
    // Keeps the trailing slash. A path without a slash gives ".".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

void ShowBox(bool flush, const std::string &line1, const std::string &line2, const std::string &line3) {
    ShowErrorBox(flush, line1.c_str(), line2.c_str(), line3.c_str());
}

// The saved title and format version after the lead byte. A save of another
// game, or of a newer format, is moved aside to its ".anotherGame" name.
bool CheckSaveOrigin(SaveCursor &cursor) {
    const std::string title = cursor.ReadText16();
    cursor.version = cursor.ReadInt16();
    // A title or version cut short fails without a message box.
    if (cursor.overflow) {
        return false;
    }
    const bool otherGame = title != GameInfo.Text(0);
    // A save of this game is accepted up to and including kSaveFormatVersion.
    if (!otherGame && cursor.version <= kSaveFormatVersion) {
        return true;
    }
    const std::string newName = MoveFileAside(SaveManager.currentSavePath, ".anotherGame");
    const std::string second =
        otherGame ? FormatText(GetLocalizedText(u"異なるゲーム「%s」のセーブデータをロードしようとしました。"
                                                u"セーブファイル名を変更します"),
                               title.c_str())
                  : std::string(GetLocalizedText(u"新しい実行ファイルで生成されたセーブデータをロードしようとしま"
                                                 u"した。\n読み込めないためセーブファイル名を変更します。"));
    // When the file could not move, the one to delete is the file itself.
    const std::string toDelete = newName.empty() ? SavePathOnDisk(SaveManager.currentSavePath) : newName;
    ShowBox(true, GetLocalizedText(u"【セーブエラー】"), second,
            FormatText(GetLocalizedText(u"ファイル 「%s」 を削除して下さい"), toDelete.c_str()));
    return false;
}

// Null when the hero character is not a Game_Player.
Game_Player *RunningHero() {
    return dynamic_cast<Game_Player *>(HeroCharacter);
}

// Rebuilds the running game from a checked image; the cursor stands at the
// first block.
void ApplyFullLoad(SaveCursor &cursor) {
    // Sound is stopped and the state is reset before reading. The blocks are then read in the
    // order WriteBlocks writes them: map, system, variables, hero, pictures, database. Reordering
    // either side misreads every later block.
    GameSound.Play(0, -1, 0, 0, 0);
    GameSound.Play(1, -1, 0, 0, 0);
    if (SaveHooks.beforeFullApply != nullptr) {
        SaveHooks.beforeFullApply();
    }
    RestartPending = true;
    GameMap.Clear();
    {
        SystemState fresh;
        GlobalSystemState.CopyFrom(fresh);
    }
    // The fresh variables are bound to the global system state.
    VariableContext freshVariables(&GlobalSystemState);
    GlobalVariables = std::move(freshVariables);
    Game_Player *hero = RunningHero();
    if (hero != nullptr) {
        // A freshly built hero (after the fresh system state, whose hero
        // shadow it takes), so that what the save lacks keeps its default.
        // The object stays where it is: the party pointers and sprite links
        // still refer to it.
        Game_CharacterSprite *heroSprite = hero->sprite;
        std::array<Game_CharacterSprite *, kFollowerCount> followerSprites{};
        for (size_t i = 0; i < kFollowerCount; ++i) {
            followerSprites[i] = hero->followers[i].sprite;
        }
        *hero = Game_Player{};
        hero->sprite = heroSprite;
        for (size_t i = 0; i < kFollowerCount; ++i) {
            hero->followers[i].sprite = followerSprites[i];
        }
    }
    LivePictures.Clear(true);
    GameSound.ReleaseSound(0, GlobalSystemState.bgmNumber);
    GameSound.ReleaseSound(1, GlobalSystemState.bgsNumber);
    GameSound.ForgetQueuedEffects();
    LoadDatabases(false);
    BuildDatabaseNameIndex();

    GameMap.ReadSave(cursor, true);
    GlobalSystemState.ReadSaveBlock(cursor);
    GlobalVariables.ReadSaveBlock(cursor, true);
    GlobalVariables.systemState = &GlobalSystemState;
    if (hero != nullptr) {
        hero->ReadSave(cursor);
    } else {
        // Without a running hero, the hero block is still read into a scratch player so the cursor
        // reaches the picture block.
        Game_Player scratch;
        scratch.ReadSave(cursor);
    }
    LivePictures.ReadSave(cursor, true);
    ChangeableDatabase.ReadSaveBlock(cursor, true);
    RestoreInputControl(GlobalSystemState, GameInput);
    GameMap.refreshRequested = true;
    if (hero != nullptr) {
        // The range bytes are grown to at least one byte before the hero's shadow value is stored
        // in the first byte.
        hero->rangeBytes.assign(std::max<size_t>(hero->rangeBytes.size(), 1), 0);
        hero->rangeBytes[0] = static_cast<uint8_t>(GlobalSystemState.heroShadow);
    }
    GameRuntime.SetTransitionGraphic(GlobalSystemState.transitionGraphic, GlobalSystemState.transitionDuration,
                                     GlobalSystemState.transitionFlag);
    if (SaveHooks.afterFullApply != nullptr) {
        SaveHooks.afterFullApply();
    }
    // Fast codes refer to cells of the state just replaced.
    PrecompileCommonEvents();
    bool overflow = false;
    // The replay is read last, after the database block, and its overflow flag is not checked.
    GameReplay.ReadSave(cursor.buffer, &cursor.position, &overflow);
}

bool SavedMapLoads(const GameStateSnapshot &snapshot) {
    // The map block begins with the map number as a little-endian 32-bit value. For example, bytes
    // 05 00 00 00 give map 5, whose file name comes from system database type 0.
    const std::span<const uint8_t> block = snapshot.MapBlock();
    if (block.size() < 4) {
        return false;
    }
    const int32_t number =
        static_cast<int32_t>(static_cast<uint32_t>(block[0]) | (static_cast<uint32_t>(block[1]) << 8) |
                             (static_cast<uint32_t>(block[2]) << 16) | (static_cast<uint32_t>(block[3]) << 24));
    constexpr int32_t kMapType = 0;
    MapFileData probe;
    return probe.Load(SystemDatabase.GetText(kMapType, number, 0));
}

// What a map block of an old save lacks, taken as a full load of it does: the
// map's size from its file, the tile flags from its tile set.
void TakeWhatOldMapBlocksLack(Game_Map &map, int32_t version) {
    constexpr int32_t kMapType = 0;
    MapFileData definition;
    if (!definition.Load(SystemDatabase.GetText(kMapType, map.mapNumber, 0))) {
        return;
    }
    // Size is taken only for versions before tile layers. Tile flags are taken only for versions
    // before tile flags and a tile set index within range.
    if (version < kSaveVersionWithTileLayers) {
        map.definition.header.width = definition.header.width;
        map.definition.header.height = definition.header.height;
    }
    const int32_t number = definition.header.tileSet;
    if (version < kSaveVersionWithTileFlags && number >= 0 && static_cast<size_t>(number) < GameMap.tileSets.size()) {
        map.tileFlags = GameMap.tileSets[static_cast<size_t>(number)].attributes;
    }
}

// Reads a picture list that is not the running game's: the draw order of
// the live pictures stays as it was.
bool ReadPicturesApart(Game_PictureList &pictures, SaveCursor &cursor) {
    // Both draw-order flags are saved before the read and restored afterwards, whatever the read
    // returns.
    const bool keyOrder = PictureDrawOrder.keyOrder;
    const bool listChanged = PictureDrawOrder.listChanged;
    const bool read = pictures.ReadSave(cursor, false);
    PictureDrawOrder.keyOrder = keyOrder;
    PictureDrawOrder.listChanged = listChanged;
    return read;
}

// A cursor over one block as its file had it.
SaveCursor BlockCursor(std::span<const uint8_t> block, int32_t version, bool utf8) {
    // The block is copied, so the cursor does not depend on the snapshot's image.
    SaveCursor cursor;
    cursor.buffer.assign(block.begin(), block.end());
    cursor.version = version;
    cursor.utf8 = utf8;
    return cursor;
}

// The snapshot is emptied and the file renamed, so a broken save is not read again under its name.
void BreakSave(GameStateSnapshot &snapshot, const std::string &path) {
    snapshot.Reset();
    RenameBrokenSave(path);
}

// A write that failed left the file as it was, while the snapshot may hold a
// state that never reached it: the snapshot is emptied and no longer counts
// as the file's contents, so the next read or write starts from the file.
void DropUnwrittenSnapshot(const std::string &path) {
    SaveManager.Snapshot(path).Reset();
    SaveManager.written.erase(path);
}

} // namespace

// ---- Snapshot

GameStateSnapshot::GameStateSnapshot() : variables(&system) {
    // Every other member is fresh as constructed.
    WriteFreshBlocks();
    // The variables are bound to the snapshot's own system state at construction. A new snapshot
    // holds no save data until a load or write sets the flag.
    system.holdsSaveData = 0;
}

// Writes the map, hero and picture blocks one after another into the reused image and records each
// block's range. The writers must leave the cursor's position at the end of what they wrote.
template <typename WriteMap, typename WriteHero, typename WritePictures>
void GameStateSnapshot::WriteBlockImage(WriteMap writeMap, WriteHero writeHero, WritePictures writePictures) {
    // The image's room is reused: a snapshot saved again needs no new memory.
    SaveCursor cursor;
    cursor.buffer = std::move(blockImage);
    cursor.buffer.clear();
    writeMap(cursor);
    blocks.map = BlockRange{0, cursor.position};
    const size_t heroStart = cursor.position;
    writeHero(cursor);
    blocks.hero = BlockRange{heroStart, cursor.position - heroStart};
    const size_t pictureStart = cursor.position;
    writePictures(cursor);
    blocks.pictures = BlockRange{pictureStart, cursor.position - pictureStart};
    blockImage = std::move(cursor.buffer);
}

void GameStateSnapshot::WriteFreshBlocks() {
    WriteBlockImage([](SaveCursor &cursor) { Game_Map{}.WriteSave(cursor); },
                    [](SaveCursor &cursor) { Game_Player{}.WriteSave(cursor); },
                    [](SaveCursor &cursor) { Game_PictureList{}.WriteSave(cursor); });
}

// Everything returns to a fresh game state. The variables are rebound to this snapshot's system,
// and the file time and validation second are cleared so the next check does not match a previous
// read.
void GameStateSnapshot::Reset() {
    WriteFreshBlocks();
    {
        SystemState freshSystem;
        system.CopyFrom(freshSystem);
    }
    VariableContext freshVariables(&system);
    variables = std::move(freshVariables);
    variables.systemState = &system;
    blockVersion = kSaveFormatVersion;
    blockUtf8 = true;
    Database freshDatabase;
    database.MoveFrom(freshDatabase);
    replay = Game_Replay{};
    system.holdsSaveData = 0;
    fileTime = 0;
    validationSecond = -1;
}

void GameStateSnapshot::CopyFromRunningGame() {
    // The copied variables still point at the global system state until they are rebound below.
    variables = GlobalVariables;
    system.CopyFrom(GlobalSystemState);
    const Game_Player *hero = RunningHero();
    // Without a running hero the snapshot keeps the hero it had.
    std::vector<uint8_t> keptHero;
    if (hero == nullptr) {
        // The hero bytes are copied out before WriteBlockImage, because it clears the image that
        // HeroBlock views.
        keptHero.assign(HeroBlock().begin(), HeroBlock().end());
    }
    WriteBlockImage([](SaveCursor &cursor) { GameMap.WriteSave(cursor); },
                    [&](SaveCursor &cursor) {
                        if (hero != nullptr) {
                            hero->WriteSave(cursor);
                        } else {
                            cursor.WriteBytes(keptHero.data(), keptHero.size());
                        }
                    },
                    [](SaveCursor &cursor) { LivePictures.WriteSave(cursor); });
    blockVersion = kSaveFormatVersion;
    blockUtf8 = true;
    // The database is copied field by field.
    database.kind = ChangeableDatabase.kind;
    database.types = ChangeableDatabase.types;
    database.definitions = ChangeableDatabase.definitions;
    variables.systemState = &system;
}

// Blocks read from an older or non-UTF-8 save are read back into objects and written again in the
// current form. Blocks already in the current form are left as they are.
void GameStateSnapshot::ConvertBlocksToWrittenForm() {
    if (blockVersion == kSaveFormatVersion && blockUtf8) {
        return;
    }
    // The blocks were read whole once, so they read again; the map's reading
    // leaves the running game's reload flag as it was.
    const bool reloadFlag = GameRuntime.mapDefinitionReload;
    Game_Map map;
    SaveCursor mapIn = BlockCursor(MapBlock(), blockVersion, blockUtf8);
    // Stays set when the block holds no tile layers.
    GameRuntime.mapDefinitionReload = true;
    map.ReadSave(mapIn, false);
    const bool withLayers = !GameRuntime.mapDefinitionReload;
    if (blockVersion < kSaveVersionWithTileFlags) {
        TakeWhatOldMapBlocksLack(map, blockVersion);
    }
    GameRuntime.mapDefinitionReload = reloadFlag;
    Game_Player hero;
    SaveCursor heroIn = BlockCursor(HeroBlock(), blockVersion, blockUtf8);
    hero.ReadSave(heroIn);
    Game_PictureList pictures;
    SaveCursor picturesIn = BlockCursor(PictureBlock(), blockVersion, blockUtf8);
    ReadPicturesApart(pictures, picturesIn);
    WriteBlockImage([&](SaveCursor &cursor) { map.WriteSave(cursor, withLayers); },
                    [&](SaveCursor &cursor) { hero.WriteSave(cursor); },
                    [&](SaveCursor &cursor) { pictures.WriteSave(cursor); });
    blockVersion = kSaveFormatVersion;
    blockUtf8 = true;
}

// The block order here must match ReadBlocks and ApplyFullLoad. Older blocks are converted first,
// so a save always writes the current format.
void GameStateSnapshot::WriteBlocks(SaveCursor &cursor) {
    ConvertBlocksToWrittenForm();
    cursor.WriteBytes(MapBlock().data(), MapBlock().size());
    system.WriteSaveBlock(cursor);
    variables.WriteSaveBlock(cursor);
    cursor.WriteBytes(HeroBlock().data(), HeroBlock().size());
    cursor.WriteBytes(PictureBlock().data(), PictureBlock().size());
    database.WriteSaveBlock(cursor);
}

// Map and picture blocks are only skipped, with their ranges noted. The system, variables and
// database are read into the snapshot. The hero is read into a scratch object only to find its
// length. Each step runs only while no earlier step has overflowed.
GameStateSnapshot::BlockLayout GameStateSnapshot::ReadBlocks(SaveCursor &cursor) {
    BlockLayout layout;
    const bool reloadFlag = GameRuntime.mapDefinitionReload;
    layout.map = NoteBlock(cursor, [&] { return Game_Map::SkipSave(cursor); });
    GameRuntime.mapDefinitionReload = reloadFlag;
    if (!cursor.overflow && !ReadSystemStateFields(cursor, system)) {
        cursor.overflow = true;
    }
    if (!cursor.overflow && !variables.ReadSaveBlock(cursor, false)) {
        cursor.overflow = true;
    }
    variables.systemState = &system;
    if (!cursor.overflow) {
        Game_Player scratch;
        layout.hero = NoteBlock(cursor, [&] { return scratch.ReadSave(cursor); });
    }
    if (!cursor.overflow) {
        layout.pictures = NoteBlock(cursor, [&] { return Game_PictureList::SkipSave(cursor); });
    }
    if (!cursor.overflow && !database.ReadSaveBlock(cursor, false)) {
        cursor.overflow = true;
    }
    blockVersion = cursor.version;
    blockUtf8 = cursor.utf8;
    if (!cursor.overflow) {
        bool overflow = false;
        // A replay read that returns 0, or that overflows, marks the whole body as overflowed.
        if (replay.ReadSave(cursor.buffer, &cursor.position, &overflow) == 0 || overflow) {
            cursor.overflow = true;
        }
    }
    return layout;
}

// The layout's ranges must refer to this image.
void GameStateSnapshot::KeepImage(std::vector<uint8_t> image, const BlockLayout &layout) {
    blockImage = std::move(image);
    blocks = layout;
}

// Copies the three ranges into the snapshot's own image. The lambdas hold the source image by
// reference, so it must outlive this call.
void GameStateSnapshot::CopyBlocksOf(const std::vector<uint8_t> &image, const BlockLayout &layout) {
    const auto copy = [&](const BlockRange &range) {
        return [&image, range](SaveCursor &cursor) { cursor.WriteBytes(image.data() + range.start, range.size); };
    };
    WriteBlockImage(copy(layout.map), copy(layout.hero), copy(layout.pictures));
}

// ---- Manager

GameStateSnapshot &SaveManagerState::Snapshot(const std::string &path) {
    // The snapshot is created on first use. It is held through a unique_ptr, so references to it
    // stay valid while other paths are added.
    std::unique_ptr<GameStateSnapshot> &entry = snapshots[path];
    if (entry == nullptr) {
        entry = std::make_unique<GameStateSnapshot>();
    }
    return *entry;
}

// The largest block image is kept as the spare before every snapshot is dropped.
void SaveManagerState::Clear() {
    for (auto &[path, snapshot] : snapshots) {
        KeepSpareImage(std::move(snapshot->blockImage));
    }
    snapshots.clear();
    written.clear();
    missing.clear();
}

void SaveManagerState::KeepSpareImage(std::vector<uint8_t> image) {
    constexpr size_t kMaximumSpareImageBytes = 64u * 1024u * 1024u;
    // Keeps the image only when it is larger than the current spare and at most 64 MiB. For
    // example, with a 2 MB spare, a 5 MB image is kept and an 80 MB image is dropped.
    if (image.size() > spareImage.size() && image.size() <= kMaximumSpareImageBytes) {
        spareImage = std::move(image);
    }
}

// ---- Save

bool SaveGame(int32_t slot, const std::string &prefix) {
    // During replay playback nothing is written, and the save reports success.
    if (ReplayPlayback != 0) {
        return true;
    }
    const std::string path = BuildSavePath(slot, prefix);
    // An empty path means no valid save path was built. Only slot 0 in test play shows a box.
    if (path.empty()) {
        if (TestPlay != 0 && slot == 0) {
            ShowBox(true,
                    GetLocalizedText(u"[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                    GetLocalizedText(u"ゲームフォルダ外部にはファイル出力できません。"), GetProcessingLocationText());
        }
        return false;
    }
    GameStateSnapshot &snapshot = SaveManager.Snapshot(path);
    snapshot.CopyFromRunningGame();
    GlobalSystemState.currentSaveNumber = slot;
    return WriteSaveFile(1, path);
}

std::vector<uint8_t> BuildSaveFileBytes(GameStateSnapshot &snapshot, uint32_t seed) {
    SaveCursor cursor;
    // The image is written twice: once measuring only, then for real into a buffer reserved to the
    // measured size. holdsSaveData is set after the blocks, so the second pass writes the value
    // the first pass left.
    auto writeImage = [&] {
        cursor.position = 0;
        cursor.overflow = false;
        cursor.version = kSaveFormatVersion;
        cursor.utf8 = true;
        cursor.WriteBytes(std::vector<uint8_t>(kSaveFrontBytes, 0).data(), kSaveFrontBytes);
        cursor.WriteByte(kSaveBodyMark);
        cursor.WriteText16(GameInfo.Text(0));
        cursor.WriteInt16(static_cast<int16_t>(kSaveFormatVersion));
        snapshot.WriteBlocks(cursor);
        snapshot.system.holdsSaveData = 1;
        cursor.WriteByte(0);
        cursor.WriteByte(kSaveBodyMark);
    };
    cursor.measureOnly = true;
    writeImage();
    const size_t measured = cursor.position;
    cursor.measureOnly = false;
    cursor.buffer.reserve(measured);
    writeImage();
    return EncodeSaveFile(std::move(cursor.buffer), seed);
}

bool WriteSaveFile(int32_t mode, const std::string &path) {
    GameStateSnapshot &snapshot = SaveManager.Snapshot(path);
    // The encoding seed comes from the hook when one is set, otherwise from the steady clock in
    // milliseconds.
    const uint32_t seed = SaveHooks.tickMilliseconds != nullptr
                              ? SaveHooks.tickMilliseconds()
                              : static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::steady_clock::now().time_since_epoch())
                                                          .count());
    const std::vector<uint8_t> file = BuildSaveFileBytes(snapshot, seed);

    // Mode 2 reports the end-of-frame flush as the location, and mode 0 shows no box.
    const std::string location =
        mode == 2 ? std::string(GetLocalizedText(u"セーブデータへの変数の書き込み(フレーム終了時処理)"))
                  : GetProcessingLocationText();
    const std::string exeFolder = GetExeFolder();
    // Folders are created only for paths inside the executable's folder.
    if (path.compare(0, exeFolder.size(), exeFolder) == 0) {
        CreateFolderPath(path.substr(exeFolder.size()), GetExeFolder());
    }
    // Found once its folders exist, so that a folder or file of another
    // letter case is written.
    const std::string onDisk = SavePathOnDisk(path);
    const int64_t available = FreeDiskBytes(FolderOf(onDisk));
    // An unknown amount of free space (negative) skips the check. Otherwise the space must reach
    // the file size minus 200. For example, a 1000-byte file with 700 bytes free fails, since 700
    // < 800.
    if (available >= 0 && available < static_cast<int64_t>(file.size()) - 200) {
        DropUnwrittenSnapshot(path);
        SaveManager.ClearPendingWrite(path);
        if (mode != 0) {
            ShowBox(false, GetLocalizedText(u"セーブ処理エラー：ハードディスク容量が足りませんでした"),
                    GetLocalizedText(u"不要なデータを削除して、ファイル容量を増やしてください"), location);
        }
        return false;
    }
    std::string error;
    if (!WriteFileReplacing(onDisk, file, &error)) {
        DropUnwrittenSnapshot(path);
        SaveManager.ClearPendingWrite(path);
        if (mode != 0) {
            ShowBox(false,
                    GetLocalizedText(
                        u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                    onDisk, location);
        }
        return false;
    }
    // A successful write records the file as written and present, and stores its new time so later
    // partial loads skip reading it.
    SaveManager.written[path] = 1;
    SaveManager.missing[path] = 0;
    snapshot.system.holdsSaveData = 1;
    snapshot.fileTime = FileTimeOf(onDisk);
    SaveManager.ClearPendingWrite(path);
    return true;
}

void FlushPendingSaveWrites() {
    // The pending map is moved out first because WriteSaveFile clears entries in it. Only entries
    // flagged 1 are written, and anything queued during these writes is discarded by the last
    // clear.
    const std::map<std::string, uint8_t> pending = std::move(SaveManager.pending);
    SaveManager.pending.clear();
    for (const auto &[path, flag] : pending) {
        if (flag == 1) {
            WriteSaveFile(2, path);
        }
    }
    SaveManager.pending.clear();
}

// ---- Load

bool LoadGame(int32_t slot, bool full, bool replay, const std::string &prefix) {
    const std::string path = BuildSavePath(slot, prefix);
    if (path.empty()) {
        return false;
    }
    const bool created = SaveManager.snapshots.find(path) == SaveManager.snapshots.end();
    GameStateSnapshot &snapshot = SaveManager.Snapshot(path);
    if (!full && !replay) {
        // Indexing the written and missing maps adds a zero entry for a path not seen before.
        const bool written = SaveManager.written[path] == 1;
        const bool sameSecond = snapshot.validationSecond == SaveValidationSecond;
        // A file never written or read, not checked at the current second, and empty or absent on
        // disk gives false without reading.
        if (!written && !sameSecond && FileSizeOf(SavePathOnDisk(path)) <= 0) {
            snapshot.system.holdsSaveData = 0;
            return false;
        }
        if (written) {
            // A snapshot known to match its file is trusted when checked at the same second or
            // when the file's time has not changed.
            if (sameSecond || FileTimeOf(SavePathOnDisk(path)) == snapshot.fileTime) {
                snapshot.validationSecond = SaveValidationSecond;
                return true;
            }
        } else if (SaveManager.missing[path] == 1) {
            return false;
        }
    }
    SaveManager.currentSavePath = path;
    std::vector<uint8_t> bytes;
    uint64_t fileTime = 0;
    // A file that cannot be read is marked missing, so the next partial load fails at once.
    if (!ReadWholeFile(SavePathOnDisk(path), bytes, &fileTime)) {
        SaveManager.missing[path] = 1;
        snapshot.Reset();
        return false;
    }
    SaveManager.missing[path] = 0;
    if (!created) {
        // A snapshot made by this call is fresh already.
        SaveManager.KeepSpareImage(std::move(snapshot.blockImage));
        snapshot.Reset();
    }

    SaveCursor cursor;
    // The image is unpacked into the room a dropped image left.
    cursor.buffer = std::move(SaveManager.spareImage);
    SaveFileInfo info;
    switch (DecodeSaveFile(std::move(bytes), cursor, &info)) {
    case SaveReadStatus::kOk:
        break;
    case SaveReadStatus::kUnreadable:
        return false;
    case SaveReadStatus::kNewerFormat:
        ShowBox(true,
                GetLocalizedText(u"エラー:Game.exeが古いためこのセーブデータは読み込めませんでした。新しいGame."
                                 u"exeにしてみてください。"),
                GetProcessingLocationText(), "");
        return false;
    case SaveReadStatus::kBroken:
        BreakSave(snapshot, path);
        return false;
    }
    if (!CheckSaveOrigin(cursor)) {
        return false;
    }
    // The position and version after the header are kept so a full load can read the blocks a
    // second time.
    const size_t firstBlock = cursor.position;
    const int32_t bodyVersion = cursor.version;
    const GameStateSnapshot::BlockLayout layout = snapshot.ReadBlocks(cursor);
    if (!VerifySaveBody(cursor, info)) {
        BreakSave(snapshot, path);
        return false;
    }
    snapshot.variables.systemState = &snapshot.system;
    snapshot.system.holdsSaveData = 1;
    SaveManager.written[path] = 1;
    snapshot.fileTime = fileTime;
    snapshot.validationSecond = SaveValidationSecond;
    // A partial load keeps the decoded image itself. A full load copies its blocks because the
    // cursor's buffer is read again to rebuild the game.
    if (!full) {
        // The snapshot keeps the image its blocks lie in.
        snapshot.KeepImage(std::move(cursor.buffer), layout);
    } else {
        // The running game is rebuilt from the image below.
        snapshot.CopyBlocksOf(cursor.buffer, layout);
    }

    if (replay) {
        SceneIndex = 0;
        ReplayPlayback = 1;
        ReplayEnded = 0;
        GameReplay = snapshot.replay;
        return true;
    }
    if (!full) {
        return true;
    }
    // An empty type list in the database block marks a file made only by per-file variable writes.
    if (snapshot.database.types.empty()) {
        // A file made by per-file writes holds no map and no database: the
        // load is refused and the running game goes on.
        ShowBox(true,
                GetLocalizedText(u"マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了"
                                 u"します"),
                GetProcessingLocationText(), "");
        return false;
    }
    // The saved map must load before the running game is given up for it.
    if (!SavedMapLoads(snapshot)) {
        return false;
    }
    cursor.position = firstBlock;
    cursor.version = bodyVersion;
    cursor.overflow = false;
    // The interpreter that asked for the load is part of the state replaced.
    ExecutingInterpreter = nullptr;
    ApplyFullLoad(cursor);
    GlobalSystemState.currentSaveNumber = slot;
    // Every snapshot is dropped after a full load, and the decoded buffer becomes the spare image.
    SaveManager.Clear();
    SaveManager.KeepSpareImage(std::move(cursor.buffer));
    return true;
}

// ---- Single variables of a save file

namespace {

// Codes in these two ranges are never read from or written to a save file as numbers.
bool InRunningEventRange(int32_t code) {
    return (code >= 1100000 && code <= 1199999) || (code >= 1600000 && code <= 1699999);
}

// The path's snapshot made current for a write; a file that does not exist
// yet is created from an empty game state first.
GameStateSnapshot *PrepareWrite(int32_t slot, const std::string &prefix, std::string *pathOut) {
    const std::string path = BuildSavePath(slot, prefix);
    if (path.empty()) {
        return nullptr;
    }
    // Read before the load, so a file that this call reads for the first time is written back
    // once.
    const bool writtenBefore = SaveManager.written[path] == 1;
    LoadGame(slot, false, false, prefix);
    GameStateSnapshot &snapshot = SaveManager.Snapshot(path);
    const bool writtenNow = SaveManager.written[path] == 1;
    if (!writtenNow) {
        snapshot.Reset();
    }
    // A file just read is read again when writing it back failed (which
    // dropped the snapshot), so the variable goes into the saved state.
    if ((!writtenBefore || !writtenNow) && !WriteSaveFile(1, path) && writtenNow) {
        LoadGame(slot, false, false, prefix);
    }
    *pathOut = path;
    return &snapshot;
}

// Only marks the file as changed. The bytes reach disk when FlushPendingSaveWrites runs.
void FinishWrite(GameStateSnapshot &snapshot, const std::string &path) {
    snapshot.system.holdsSaveData = 1;
    SaveManager.SetPendingWrite(path);
    SaveManager.missing[path] = 0;
    SaveManager.written[path] = 1;
}

} // namespace

// A negative slot, a blocked code or a file that does not load gives 0.
int32_t ReadSaveFileNumber(int32_t slot, int32_t code, const std::string &prefix) {
    if (slot < 0 || InRunningEventRange(code)) {
        return 0;
    }
    if (!LoadGame(slot, false, false, prefix)) {
        return 0;
    }
    GameStateSnapshot &snapshot = SaveManager.Snapshot(BuildSavePath(slot, prefix));
    return snapshot.variables.GetNumber(code, &snapshot.database);
}

// A negative slot returns an error text rather than an empty string. Only the 1600000 to 1699999
// range is blocked for strings.
std::string ReadSaveFileString(int32_t slot, int32_t code, const std::string &prefix) {
    if (slot < 0) {
        return GetLocalizedText(u"ERROR -1番目以下のデータを読みに行っています");
    }
    if (code >= 1600000 && code <= 1699999) {
        return std::string();
    }
    if (!LoadGame(slot, false, false, prefix)) {
        return std::string();
    }
    GameStateSnapshot &snapshot = SaveManager.Snapshot(BuildSavePath(slot, prefix));
    return snapshot.variables.GetString(code, &snapshot.database);
}

void WriteSaveFileNumber(int32_t slot, int32_t code, int32_t value, const std::string &prefix) {
    if (InRunningEventRange(code)) {
        return;
    }
    std::string path;
    GameStateSnapshot *snapshot = PrepareWrite(slot, prefix, &path);
    if (snapshot == nullptr) {
        return;
    }
    // Changes only the snapshot; FinishWrite queues the file write.
    snapshot->variables.SetNumber(code, value, &snapshot->database);
    FinishWrite(*snapshot, path);
}

void WriteSaveFileString(int32_t slot, int32_t code, const std::string &value, const std::string &prefix) {
    if (code >= 1600000 && code <= 1699999) {
        return;
    }
    std::string path;
    GameStateSnapshot *snapshot = PrepareWrite(slot, prefix, &path);
    if (snapshot == nullptr) {
        return;
    }
    snapshot->variables.SetString(code, &snapshot->database, value);
    FinishWrite(*snapshot, path);
}
