// Writes small starting files for the parser fuzz targets into
// <folder>/<target>/, made by the project's test-only writers: a well-formed
// file of each kind, plain and with its keys, so that a short run starts from
// the paths a real file takes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/shell/game_ini.h"
#include "support/archive_writer.h"
#include "support/common_event_writer.h"
#include "support/data_file_writer.h"
#include "support/database_writer.h"
#include "support/encrypted_archive_writer.h"
#include "support/font_data_writer.h"
#include "support/key_file_writer.h"
#include "support/map_file_writer.h"
#include "support/tile_set_writer.h"

namespace {

// Root folder taken from the command line; main sets it before the first Seed call, and every seed
// is written beneath it.
std::filesystem::path out;

// Creates <out>/<target> when needed and writes the bytes as the file `name`; the target names are
// the folder names the fuzz targets' corpora use, and writing a name a second time replaces the
// file.
void Seed(const std::string &target, const std::string &name, const std::vector<uint8_t> &bytes) {
    std::filesystem::create_directories(out / target);
    WriteBinaryFile(out / target / name, bytes);
}

// Copies the text's characters as bytes without a terminating NUL, as a text file holds them.
std::vector<uint8_t> Bytes(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Three files that use the three flag pairs the shown calls pass (neither, first only, both), one
// of them inside a subfolder, plus an empty directory, so the archive target's ReadFolder has a
// folder to descend into and one with nothing to read.
ArchiveWriter SmallArchive(const ArchiveWriterOptions &options) {
    ArchiveWriter writer(options);
    writer.AddFile("plain.txt", std::string(300, 'p'), {false, false});
    writer.AddFile("lz.bin", std::string(200, 'l') + "tail", {true, false});
    writer.AddFile("Sub/both.bin", std::string(500, 'b') + "end", {true, true});
    writer.AddDirectory("Empty");
    return writer;
}

// Two container settings, one with zero bytes and one with set bytes and both flags true; the loop
// in main seeds every data kind once per entry, so names end in 0 for the first entry and 1 for
// the second.
const ContainerOptions kContainers[] = {{{0, 0, 0}, false, true}, {{0x12, 0x34, 0x56}, true, true}};

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <folder>\n");
        return 2;
    }
    out = argv[1];

    // Three archive forms: the writer's defaults, a zero huffmanKb, and no key with a raw table
    // block.
    ArchiveWriterOptions partial;
    partial.huffmanKb = 0;
    ArchiveWriterOptions noKey;
    noKey.noKey = true;
    noKey.rawTableBlock = true;
    Seed("archive", "default", SmallArchive({}).Build());
    Seed("archive", "partial", SmallArchive(partial).Build());
    Seed("archive", "no-key", SmallArchive(noKey).Build());

    // Bytes past the seventh are zero, by aggregate initialisation.
    const uint8_t material[kArchiveKeyMaterialSize] = {1, 2, 3, 4, 5, 6, 7};
    Seed("encrypted_archive", "default-text",
         EncryptArchiveImage(SmallArchive(EncryptedArchiveWriterOptions(material)).Build(), ""));
    // An unencrypted image under the encrypted target, so the version probe also starts from the
    // plain form.
    Seed("encrypted_archive", "plain", SmallArchive({}).Build());

    Seed("key_file", "key", MakeKeyFileForTest("a-key-string"));

    // Fixed field values that let BuildGameDatBody produce a complete body; the empty texts cover
    // zero-length strings.
    GameDatContents game;
    game.settings = {16, 8, 4, 1, 30, 1, 0, 5, 1, 0, 0, 6, 6, 0, 1, 4, 4, 1};
    game.texts = {"Title", "", "", "Font"};
    game.numbers = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 331, 800, 600};
    int n = 0;
    for (const ContainerOptions &container : kContainers) {
        const std::string suffix = std::to_string(n++);
        // The same bytes seed both game_dat and data_file; the data_file target tries every header
        // kind over any input.
        const std::vector<uint8_t> gameDat = BuildGameDatFile(BuildGameDatBody(game), container);
        Seed("game_dat", "game" + suffix, gameDat);
        Seed("data_file", "game" + suffix, gameDat);

        MapFileOptions mapOptions;
        mapOptions.container = container;
        Seed("map", "plain" + suffix, BuildMapFileBytes(MapContents{}, mapOptions));
        // compressed stays true after this line, so the data_file map seed on the following line
        // is the compressed form.
        mapOptions.compressed = true;
        Seed("map", "compressed" + suffix, BuildMapFileBytes(MapContents{}, mapOptions));
        Seed("data_file", "map" + suffix, BuildMapFileBytes(MapContents{}, mapOptions));

        CommonEventFileOptions commonOptions;
        commonOptions.container = container;
        CommonEventRecord record;
        record.event.name = "event";
        // Two records, the second left at its defaults; data_file gets a one-record file.
        Seed("common_event", "dat" + suffix, BuildCommonEventDat({record, CommonEventRecord{}}, commonOptions));
        Seed("data_file", "common" + suffix, BuildCommonEventDat({record}, commonOptions));

        TileSetFileOptions tileOptions;
        tileOptions.container = container;
        TileSetRecord tiles;
        tiles.name = "tiles";
        tiles.imageFiles = {"a.png", "b.png"};
        tiles.tags = {1, 2, 3};
        tiles.attributes = {4, 5, 6};
        Seed("tile_set", "level4-" + suffix, BuildTileSetFile({tiles}, tileOptions));
        // The first tile-set seed uses the options' default level; this one sets level 1.
        tileOptions.level = 1;
        Seed("tile_set", "level1-" + suffix, BuildTileSetFile({tiles}, tileOptions));

        DatabaseFileOptions databaseOptions;
        databaseOptions.container = container;
        DatabaseTypeRecord type;
        type.itemKinds = {1000, 2000};
        DatabaseEntry entry;
        entry.numbers = {7};
        entry.strings = {"text"};
        type.data = {entry};
        DatabaseTypeDef definition;
        definition.name = "type";
        const std::vector<uint8_t> project = BuildDatabaseProject({definition});
        const std::vector<uint8_t> dat = BuildDatabaseDat({type}, databaseOptions);
        // The four-byte little-endian length that the database target reads back to split the
        // input; a 300-byte project gives 0x2C, 0x01, 0, 0, followed by the project and then the
        // .dat.
        std::vector<uint8_t> both = {static_cast<uint8_t>(project.size()), static_cast<uint8_t>(project.size() >> 8),
                                     static_cast<uint8_t>(project.size() >> 16),
                                     static_cast<uint8_t>(project.size() >> 24)};
        both.insert(both.end(), project.begin(), project.end());
        both.insert(both.end(), dat.begin(), dat.end());
        Seed("database", "types" + suffix, both);
        // data_file gets only the .dat part, which carries the container header.
        Seed("data_file", "database" + suffix, dat);
    }

    Seed("game_ini", "written", Bytes(ComposeGameIniText(1, 2)));

    FontDataFileSpec font;
    FontDataGlyphSpec glyph;
    glyph.code = 'A';
    glyph.advance = 8;
    glyph.width = 8;
    glyph.height = 2;
    glyph.pitch = 1;
    // One byte per row at pitch 1: an 8-wide, 2-high glyph in two bytes.
    glyph.pixels = {0xF0, 0x0F};
    font.glyphs = {glyph};
    Seed("font_data", "one-bit", WriteFontDataFile(font));
    // The glyph is edited in place; pitch 8 with 16 bytes gives 8 bytes for each of the 2 rows.
    font.imageFormat = 2;
    font.glyphs[0].pitch = 8;
    font.glyphs[0].pixels = std::vector<uint8_t>(16, 0x40);
    font.glyphs[0].coded = true;
    Seed("font_data", "coded", WriteFontDataFile(font));
    return 0;
}
