/*
 * Checks how ProbeArchiveVersion classifies a path. A header needs the exact magic DX and a
 * version in two low-byte-first bytes, with the generation in the upper half of the flags word at
 * offset 44. At version 8, generations 0, 300, 314 and 331 give kinds 10 to 13, while versions 7
 * and 0x0800 give 9. An unknown generation or a cut-short header gives -3, and a non-archive gives
 * -2. A missing archive gives -1, unless a folder or extensionless file of its name exists, which
 * gives 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rezov/file/archive_probe.h"
#include "support/temp_folder.h"

namespace {

// The first 64 bytes of an archive with the given version and flags word.
std::string Header(uint16_t version, uint32_t flags, const char *magic = "DX") {
    // The version is stored low byte first at offset 2 and the flags word low byte first at offset
    // 44; every other byte stays zero.
    std::string header(64, '\0');
    header[0] = magic[0];
    header[1] = magic[1];
    header[2] = static_cast<char>(version & 0xFF);
    header[3] = static_cast<char>(version >> 8);
    for (int i = 0; i < 4; ++i) {
        header[44 + i] = static_cast<char>(flags >> (8 * i));
    }
    return header;
}

} // namespace

TEST(ArchiveProbe, ClassifiesHeadersByVersionAndGeneration) {
    TempFolder folder;
    struct Case {
        const char *what;
        std::string content;
        int expected;
    };
    const Case cases[] = {
        {"generation 0", Header(8, 0), 10},
        {"lower half ignored", Header(8, 0x0000FFFF), 10},
        {"generation 300", Header(8, 300u << 16), 11},
        {"generation 314", Header(8, 314u << 16 | 3), 12},
        {"generation 331", Header(8, 331u << 16), 13},
        {"generation 332", Header(8, 332u << 16), -3},
        {"version 7", Header(7, 331u << 16), 9},
        {"version 8 in the high byte", Header(0x0800, 0), 9},
        {"text file", "[Game]\r\nTitle=x\r\n" + std::string(60, 'x'), -2},
        {"magic dx in lower case", Header(8, 0, "dx"), -2},
        {"empty file", "", -2},
        {"one byte", "D", -2},
        {"header cut short", Header(8, 331u << 16).substr(0, 40), -3},
        {"archive with a body", Header(8, 314u << 16) + std::string(1000, '\x5A'), 12},
    };
    int index = 0;
    for (const Case &c : cases) {
        // Each case writes its own file, so earlier cases cannot affect later probes.
        const std::string path = folder.Write("case" + std::to_string(index++) + ".vesk", c.content);
        EXPECT_EQ(ProbeArchiveVersion(path), c.expected) << c.what;
    }
}

TEST(ArchiveProbe, MissingArchiveTellsAFolderFromNothing) {
    TempFolder folder;
    const std::string archive = (folder / "Data.vesk").string();
    EXPECT_EQ(ProbeArchiveVersion(archive), -1);
    std::filesystem::create_directories(folder / "Data");
    // Nothing at the path gives -1; once a Data folder stands beside it, the probe gives 0.
    EXPECT_EQ(ProbeArchiveVersion(archive), 0);
    // A file without the extension counts as well.
    EXPECT_EQ(ProbeArchiveVersion((folder / "Other.vesk").string()), -1);
    folder.Write("Other", "x");
    EXPECT_EQ(ProbeArchiveVersion((folder / "Other.vesk").string()), 0);
    // A folder at the archive's own path does not open as an archive.
    std::filesystem::create_directories(folder / "Dir.vesk");
    EXPECT_EQ(ProbeArchiveVersion((folder / "Dir.vesk").string()), -1);
}

TEST(ArchiveProbe, ResolvesLetterCaseAndKeepsDotsInFolderNames) {
    TempFolder folder;
    folder.Write("game/DATA.VESK", Header(8, 331u << 16));
    // The folder and file names are both matched ignoring letter case.
    EXPECT_EQ(ProbeArchiveVersion((folder / "Game/Data.vesk").string()), 13);
    // Without an extension the whole path is asked about, not the part before
    // a dot in a folder name.
    std::filesystem::create_directories(folder / "v1");
    std::filesystem::create_directories(folder / "v1.2");
    // The folder v1 exists, so cutting the path at the dot would have found something. The -1
    // shows the whole path v1.2/Data is what gets asked about.
    EXPECT_EQ(ProbeArchiveVersion((folder / "v1.2/Data").string()), -1);
}
