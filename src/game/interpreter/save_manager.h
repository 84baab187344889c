// Saving and loading the game: the snapshot of a game state that a save file
// holds, the manager that keeps one snapshot per save path, the save and load
// procedures, and single variables of a save file read and written through
// their snapshot.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "game/data/database.h"
#include "game/data/save_cursor.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/shell/game_replay.h"

// One complete game state as a save file holds it. The map state, the hero
// with followers and the picture list are kept as their save blocks (they are
// only ever written back or applied whole), tagged with the format version and
// text encoding of the file they came from; the system state, variables and
// changeable database are live objects, so single variables can be read and
// written without loading the game.
struct GameStateSnapshot {
    // Where a block lies in an image.
    struct BlockRange {
        size_t start = 0;
        size_t size = 0;
    };
    // Where the three blocks kept as bytes lie.
    struct BlockLayout {
        BlockRange map;
        BlockRange hero;
        BlockRange pictures;
    };

    GameStateSnapshot();
    GameStateSnapshot(const GameStateSnapshot &) = delete;
    GameStateSnapshot &operator=(const GameStateSnapshot &) = delete;

    // Back to an empty game state (fresh map, hero, system state, variables,
    // no pictures, an empty changeable database).
    void Reset();
    // Copies the running game into this snapshot.
    void CopyFromRunningGame();
    // Brings blocks read from a save of an older format version or in the
    // game's code page into the form this player writes: each is read into its
    // object as its file had it and written again.
    void ConvertBlocksToWrittenForm();
    // Appends the body's blocks from the map state to the changeable database
    // (the blocks converted first).
    void WriteBlocks(SaveCursor &cursor);
    // Reads the blocks from the map state to the replay record into this
    // snapshot; any shortage shows in the cursor's overflow flag. The three
    // blocks kept as bytes are only found in the cursor's image: the result
    // says where, for KeepImage or CopyBlocksOf once the image is checked.
    BlockLayout ReadBlocks(SaveCursor &cursor);
    // Takes a checked image as the snapshot's block bytes, without a copy.
    void KeepImage(std::vector<uint8_t> image, const BlockLayout &layout);
    // Copies the three blocks out of a checked image.
    void CopyBlocksOf(const std::vector<uint8_t> &image, const BlockLayout &layout);

    std::span<const uint8_t> MapBlock() const { return BlockOf(blocks.map); }
    std::span<const uint8_t> HeroBlock() const { return BlockOf(blocks.hero); }
    std::span<const uint8_t> PictureBlock() const { return BlockOf(blocks.pictures); }

    // The bytes of the map state, hero and picture blocks: a save image read
    // from a file, or the three blocks one after another.
    std::vector<uint8_t> blockImage;
    BlockLayout blocks;
    SystemState system;
    VariableContext variables;
    // The format version and text encoding of the three blocks above.
    int32_t blockVersion = kSaveFormatVersion;
    bool blockUtf8 = true;
    Database database;
    Game_Replay replay;
    uint64_t fileTime = 0;
    int32_t validationSecond = -1;

private:
    std::span<const uint8_t> BlockOf(const BlockRange &range) const {
        return std::span<const uint8_t>(blockImage).subspan(range.start, range.size);
    }
    // The blocks of a fresh map, hero and picture list.
    void WriteFreshBlocks();
    // Writes the three blocks into blockImage, one after another.
    template <typename WriteMap, typename WriteHero, typename WritePictures>
    void WriteBlockImage(WriteMap writeMap, WriteHero writeHero, WritePictures writePictures);
};

struct SaveManagerState {
    std::map<std::string, std::unique_ptr<GameStateSnapshot>> snapshots;
    std::map<std::string, uint8_t> written;
    std::map<std::string, uint8_t> missing;
    std::map<std::string, uint8_t> pending;
    std::string currentSavePath;
    // The bytes of an image a snapshot let go, which the next load unpacks
    // into: overwritten, never cleared first, never read.
    std::vector<uint8_t> spareImage;

    GameStateSnapshot &Snapshot(const std::string &path);
    void SetPendingWrite(const std::string &path) { pending[path] = 1; }
    void ClearPendingWrite(const std::string &path) { pending.erase(path); }
    // Empties the snapshots, written and missing flags; pending writes stay.
    void Clear();
    // Keeps the larger of the spare image and `image` (within a bound).
    void KeepSpareImage(std::vector<uint8_t> image);
};

extern SaveManagerState SaveManager;

// The play second the frame-rate counter last began (start-up's frame loop
// sets it); a snapshot found current is not checked against its file again
// within the same second.
extern int32_t SaveValidationSecond;

// What a full load needs from the shell around rebuilding the running game.
// Start-up fills them all.
struct SaveLoadHooks {
    // Before the running game is replaced: graphics released and screen
    // buffers rebuilt, game fonts and text icons set up again.
    void (*beforeFullApply)() = nullptr;
    // After it was rebuilt: the frame-skip level from Game.ini, the game font
    // names and transition graphic of the loaded state, the window title mode,
    // and in test play the common events read again.
    void (*afterFullApply)() = nullptr;
    // After the load command rebuilt the game: starts the screen transition
    // as the transition command does (none when one is running already).
    void (*startLoadTransition)() = nullptr;
    // Clock for the header's random seed, in milliseconds.
    uint32_t (*tickMilliseconds)() = nullptr;
};
extern SaveLoadHooks SaveHooks;

// Copies the running game into the slot's snapshot and writes the file.
bool SaveGame(int32_t slot, const std::string &prefix);
// The save file's bytes for a snapshot: the image built (sized first, then
// written once), packed and scrambled with keys drawn from `seed`.
std::vector<uint8_t> BuildSaveFileBytes(GameStateSnapshot &snapshot, uint32_t seed);
// Writes the snapshot of `path`: mode 1 a save, 2 the frame-end flush, 0
// without error boxes. The old file stays whole when the write fails, and the
// snapshot, which holds what did not reach the file, is dropped.
bool WriteSaveFile(int32_t mode, const std::string &path);
// Reads a save into its snapshot and checks it whole; only then, when `full`,
// rebuilds the running game from it, or with `replay` starts its replay. A
// damaged file is renamed to ".broken" and leaves the running game as it was.
bool LoadGame(int32_t slot, bool full, bool replay, const std::string &prefix);
// Writes every save file that has pending variable writes.
void FlushPendingSaveWrites();

// Single variables of a save file, through the path's snapshot.
int32_t ReadSaveFileNumber(int32_t slot, int32_t code, const std::string &prefix);
std::string ReadSaveFileString(int32_t slot, int32_t code, const std::string &prefix);
void WriteSaveFileNumber(int32_t slot, int32_t code, int32_t value, const std::string &prefix);
void WriteSaveFileString(int32_t slot, int32_t code, const std::string &value, const std::string &prefix);
