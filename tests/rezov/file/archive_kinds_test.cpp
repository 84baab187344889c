// The start-up's road through the layer for each archive kind: probe the
// archive, take its key from the settings, the key file or the default, and
// read a file of it through the archive-aware streams.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "rezov/file/archive_key_settings.h"
#include "rezov/file/archive_probe.h"
#include "rezov/file/archive_stream_functions.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/encrypted_archive.h"
#include "rezov/file/key_file.h"
#include "rezov/file/path_resolve.h"
#include "support/archive_writer.h"
#include "support/encrypted_archive_writer.h"
#include "support/key_file_writer.h"
#include "support/temp_folder.h"

namespace {

const std::string kContent = "title screen settings: 640 x 480, 60 frames";

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Opens the path through the archive-aware stream and reads at most 4096 bytes. It returns "<not
// found>" when the open fails and "<loose file>" when the stream is not in an archive, so a
// content check cannot pass by reading a file from disk.
std::string ReadInArchive(const std::string &path) {
    const std::u16string wide = Utf8ToUtf16(path);
    const StreamHandle stream = ArchiveStreamOpen(wide.c_str(), 0, 0, 0);
    if (stream == 0) {
        return "<not found>";
    }
    const bool inArchive = ArchiveStreamIsInArchive(stream) == 1;
    std::string out(4096, '\0');
    const int64_t n = ArchiveStreamRead(out.data(), 1, out.size(), stream);
    ArchiveStreamClose(stream);
    // A negative count from the read is treated as nothing read.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return inArchive ? out : "<loose file>";
}

class ArchiveKinds : public ::testing::Test {
protected:
    // The archive layer, extension, key string, format version, tables and deriver all persist
    // between tests, so each is reset afterwards.
    void TearDown() override {
        TermArchiveLayer();
        SetArchiveExtension("");
        SetArchiveKeyString(nullptr);
        SetArchiveFormatVersion(0);
        SetArchiveKeyTablesInForce(nullptr);
        SetArchiveKeyTableDeriver(nullptr);
    }
};

// The folder path with a trailing slash, passed below wherever the program's folder is expected.
std::string ExeOf(const TempFolder &folder) {
    return folder.Path().string() + "/";
}

std::string DataArchiveOf(const TempFolder &folder) {
    return ExeOf(folder) + "Data" + kDefaultArchiveExtension;
}

} // namespace

TEST_F(ArchiveKinds, ClassicKindsReadWithTheirKeyFromSettingsKeyFileOrDefault) {
    struct Case {
        const char *what;
        uint16_t generation;
        int kind;
        const char *archiveKey; // null: the default key
        std::string settings;
        bool keyFile;
    };
    // Header generations 0, 300 and 314 give kinds 10, 11 and 12. The key each archive is written
    // with must be the one the steps below choose.
    const Case cases[] = {
        {"default key, no settings", 0, 10, nullptr, "", false},
        {"key file", 0, 10, "FromKeyFile", "", true},
        {"kind 11 from the settings", 300, 11, "Kind-11 key", "Kind11Key=Kind-11 key\n", false},
        {"kind 12 from the settings over the key file", 314, 12, "K12", "Kind12Key=K12\nKind10Key=other\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string exe = ExeOf(folder);
        ArchiveWriterOptions options;
        options.keyString = c.archiveKey;
        options.generation = c.generation;
        ArchiveWriter writer(options);
        writer.AddFile("BasicData/Game.dat", kContent);
        ASSERT_TRUE(writer.WriteTo(DataArchiveOf(folder)));
        if (!c.settings.empty()) {
            folder.Write(kArchiveKeySettingsFileName, c.settings);
        }
        if (c.keyFile) {
            // Game.data and the key file under Data are written so that SetupArchiveKey, searching
            // beside the folder, finds the key string FromKeyFile.
            folder.Write("Game.data", "\xE5");
            const std::vector<uint8_t> keyFile = MakeKeyFileForTest("FromKeyFile");
            folder.Write("Data/GameFile.data", std::string(keyFile.begin(), keyFile.end()));
        }
        EXPECT_EQ(ProbeArchiveVersion(DataArchiveOf(folder)), c.kind);

        // The key string the start-up sets for a classic kind: the settings'
        // key of the kind, else the key file's, else none (the default key).
        ArchiveKeySettings settings;
        // The result is ignored, because a missing settings file leaves every kind unset.
        ReadArchiveKeySettings(ArchiveKeySettingsPath(exe), &settings);
        const std::string fromKeyFile = SetupArchiveKey(kKeySearchBesideExe, exe, kDefaultDataFolder);
        const std::string *kindKey = ArchiveKindKeyString(settings, c.kind);
        // In the last case both the settings and the key file give a key, and the kind's key from
        // the settings wins. Kind10Key is never consulted there, because the probed kind is 12.
        const std::string key = kindKey != nullptr ? *kindKey : fromKeyFile;
        // An empty choice passes null, which selects the default key.
        SetArchiveKeyString(key.empty() ? nullptr : key.c_str());
        SetArchiveExtension("vesk");
        EXPECT_EQ(ReadInArchive(exe + "Data/BasicData/Game.dat"), kContent);
        // Each case has its own folder, so the layer is closed before the next one starts.
        TermArchiveLayer();
    }
}

TEST_F(ArchiveKinds, EncryptedKindLoadsWithTheKeyParametersOfTheSettings) {
    TempFolder folder;
    const std::string exe = ExeOf(folder);
    uint8_t material[kArchiveKeyMaterialSize];
    for (int i = 0; i < kArchiveKeyMaterialSize; ++i) {
        material[i] = static_cast<uint8_t>(200 - 13 * i);
    }
    ArchiveWriter writer(EncryptedArchiveWriterOptions(material));
    writer.AddFile("BasicData/Game.dat", kContent);
    writer.AddFile("MapData/Map001.mps", std::string(20000, 'm'), ArchiveFileLayers{true, true});
    // The built image is encrypted with the same text that Kind13Text names in the settings. The
    // filler size comes only from the settings.
    const std::vector<uint8_t> stored = EncryptArchiveImage(writer.Build(), "text of this game");
    WriteBytes(DataArchiveOf(folder), stored);
    folder.Write(kArchiveKeySettingsFileName, "Kind13Text=text of this game\nKind13Filler=300\n");

    EXPECT_EQ(ProbeArchiveVersion(DataArchiveOf(folder)), kArchiveProbeKind13);
    ArchiveKeySettings settings;
    // A result of 1 means every settings line was used.
    ASSERT_EQ(ReadArchiveKeySettings(ArchiveKeySettingsPath(exe), &settings), 1);
    SetArchiveFormatVersion(kEncryptedArchiveVersion);
    SetArchiveExtension("vesk");

    const int64_t size = static_cast<int64_t>(stored.size());
    // The buffer has room for the stored archive plus the filler size from the settings.
    std::vector<uint8_t> buffer(stored.size() + static_cast<size_t>(settings.encrypted.fillerSize));
    const std::u16string path = Utf8ToUtf16(DataArchiveOf(folder));
    uint8_t *image = LoadEncryptedArchiveImage(path.c_str(), size, settings.encrypted.fillerSize,
                                               settings.encrypted.keyText, kEncryptedArchiveVersion, buffer.data());
    ASSERT_NE(image, nullptr);
    // The loaded image opens as an in-memory archive under the data archive's path, so paths below
    // Data resolve into it.
    ASSERT_EQ(OpenArchiveFromMemory(image, stored.size(), DataArchiveOf(folder).c_str()), 0);
    EXPECT_EQ(ReadInArchive(exe + "Data/BasicData/Game.dat"), kContent);
    // The mixed-case path still finds MapData/Map001.mps, a file stored with both layers. Only
    // 4096 bytes come back because ReadInArchive reads no more than that.
    EXPECT_EQ(ReadInArchive(exe + "data/mapdata/MAP001.MPS"), std::string(4096, 'm'));
    ReleaseMemoryArchive(image);
}
