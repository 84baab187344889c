// The save file container: the 20-byte header with its keys and checksum, the
// packed body, the scramble, the save path rule, and writing a save so that a
// failed write never destroys the previous one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/data/save_cursor.h"

// The header in front of the body: 20 header bytes, then (format 2) the raw
// and packed sizes.
constexpr size_t kSaveHeaderBytes = 20;
constexpr size_t kSaveFrontBytes = 28;
constexpr uint8_t kSaveBodyMark = 25;
// No body this player reads is larger; sizes beyond it make a file broken.
constexpr uint32_t kMaximumSaveBodyBytes = 512u * 1024u * 1024u;

// The prefix of numbered saves: slot n is "Save/SaveData" + two digits + ".sav".
constexpr char kDefaultSavePrefix[] = "Save/SaveData";

// The save's file name below the executable's folder, lower-cased: the prefix
// with a two-digit slot number and ".sav", or the prefix itself for slot 0.
// "" for a negative slot or a name that would leave the game folder.
std::string BuildSaveFileName(int32_t slot, const std::string &prefix);
// The executable's folder followed by the file name ("" when refused).
std::string BuildSavePath(int32_t slot, const std::string &prefix);
// The name on disk of a save path, which stays the key of its saved state: a
// folder or file of the path that exists in another letter case (a game
// folder from Windows) is used as it is; what exists under no case keeps the
// path's own lower-case name, so it is created that way.
std::string SavePathOnDisk(const std::string &path);

// The 16-bit checksum of image[20, end) with the checksum key.
uint16_t ComputeSaveChecksum(uint8_t key, std::span<const uint8_t> image, size_t end);

// Turns an image (28 front bytes, then the body) into the bytes of a format-2
// file: keys and filler from the C-runtime sequence seeded with `seed`, the
// checksum, the packed body and the scramble.
std::vector<uint8_t> EncodeSaveFile(std::vector<uint8_t> image, uint32_t seed);

enum class SaveReadStatus {
    kOk,
    kUnreadable,  // shorter than its header: nothing to rename
    kBroken,      // damaged in any way the checks find
    kNewerFormat, // a file format above 2
};

// What the header says about the sums a body must match.
struct SaveFileInfo {
    uint8_t format = 2;
    bool anyKey = false;   // some key byte is not 0 (a byte sum was stored)
    uint8_t byteSum = 0;   // formats 0 and 1
    uint16_t checksum = 0; // formats 1 and 2
    uint8_t checksumKey = 0;
};

// Unpacks a whole file: header, bounded sizes, the packed body (which must
// unpack to exactly its raw size), the scramble and the lead byte. On success
// the cursor holds the image, positioned after the lead byte, with its UTF-8
// switch set from the header. Bytes the cursor's buffer holds before are
// only room for the image, which overwrites them.
SaveReadStatus DecodeSaveFile(std::vector<uint8_t> file, SaveCursor &cursor, SaveFileInfo *info);

// The checks once every block was read: nothing ran short, at most 200 bytes
// are left unread, the closing byte follows (the cursor moves past it), and
// the byte sum (formats 0 and 1 with keys) and the 16-bit checksum (formats 1
// and 2) of the bytes read match the header.
bool VerifySaveBody(SaveCursor &cursor, const SaveFileInfo &info);

// Writes `bytes` to a temporary file in the target's folder, flushes it to
// disk and renames it over `path`; the old file stays whole when any step
// fails. False with the reason in *error. Temporary files of the same target
// that an earlier write left behind (the process ended during it) go first.
bool WriteFileReplacing(const std::string &path, std::span<const uint8_t> bytes, std::string *error);

// True when `name` is the name of a temporary file of WriteFileReplacing: a
// target's name followed by ".tmp" and six letters or digits. With `target`
// given, only one of that target.
bool IsTemporaryFileName(std::string_view name, std::string_view target = {});
// Removes from the folder of the numbered saves (in whatever letter case it
// exists) the temporary files WriteFileReplacing left for numbered saves:
// regular files with such names only, so no file of anyone else goes. The
// temporaries of other saves there go when that file is written next. Run at
// start, before anything is saved.
void RemoveStaleSaveTemporaries();

// Bytes the caller may still write on the file system holding `folder`; -1
// when unknown.
int64_t FreeDiskBytes(const std::string &folder);

// Moves a damaged save to its ".broken" name ("x" appended while taken) and
// shows the damaged-save box, or, when it could not move, a box that says so
// and names the file. Returns the new name ("" when it could not move).
std::string RenameBrokenSave(const std::string &path);
