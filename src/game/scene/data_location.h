// Where the game's data lies (loose files, one archive for the whole data
// folder, or one archive per sub-folder), which kind of archive it is, and
// the archives handed to the archive layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The kind of the game's archives (10 to 13), 0 for none.
extern int32_t ArchiveKind;
// The archives handed to the archive layer, in the order opened (UTF-8).
extern std::vector<std::string> OpenedArchives;

// Kind value that the archive loaders take for an archive kind.
int32_t KindValueForArchiveKind(int32_t kind);
// Probes and sets up the data: archive access on, the key, the archive kind,
// the archive with Game.dat offered, Game.dat read. 0, or -1 after a box.
int LocateDataAtStart();
// -1 forgets the opened list, 0 offers the archive holding Game.dat, 1 every archive.
uint8_t LocateGameData(int mode);
// Registers the archive at path (UTF-8) with the archive layer: 1 held in
// memory (or already registered), 0 read from its file on demand.
int OpenDataArchive(const std::string &path);
// Whether an archive of this size is preloaded, given the memory limit.
bool ShouldPreloadArchive(uint64_t size, uint64_t limit);
// Releases every archive of the opened list and every in-memory image.
void ReleaseOpenedArchives();
