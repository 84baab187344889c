// The game's data: which form it takes, which archive kind, and the archives
// registered with the archive layer.
#include "game/scene/data_location.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/shell/text_helpers.h"
#include "platform/message_box.h"
#include "rezov/base/crt_random.h"
#include "rezov/base/system_code_page.h"
#include "rezov/file/archive_key.h"
#include "rezov/file/archive_key_settings.h"
#include "rezov/file/archive_probe.h"
#include "rezov/file/archive_stream_functions.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/encrypted_archive.h"
#include "rezov/file/key_file.h"
#include "rezov/window/library_start.h"

int32_t ArchiveKind = 0;
std::vector<std::string> OpenedArchives;

namespace {

constexpr uint64_t kPreloadSizeLimit = 134217728;    // 128 MiB
constexpr uint64_t kPreloadMemoryLimit = 3145728000; // 3000 MiB
constexpr char kErrorCaption[] = "Error!";

int32_t kindValue = 0;
bool newestKind = false;
char archiveKeyBuffer[64] = {};
ArchiveKeySettings keySettings;
std::vector<uint8_t *> imageStarts;
std::vector<std::unique_ptr<uint8_t[]>> imageBuffers;

std::string Format(const char *key, const std::string &a, const std::string &b = {}) {
    const char *format = GetLocalizedText(std::string_view(key));
    std::string out(std::string(format).size() + a.size() + b.size() + 16, '\0');
    const int n = std::snprintf(out.data(), out.size(), format, a.c_str(), b.c_str());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

int FailWithBox(const std::string &text) {
    ShowPlatformMessageBox(kErrorCaption, text.c_str());
    return -1;
}

// Archive files with the archive extension in the game folder, sorted by name
// so that the scan is the same on every file system.
std::vector<std::string> ArchiveFilesInGameFolder() {
    std::vector<std::string> names;
    std::error_code error;
    const std::filesystem::path folder(GetExeFolder() + DataFolder);
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = kDefaultArchiveExtension;
        if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string &path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

uint64_t AvailableMemory() {
    std::FILE *file = std::fopen("/proc/meminfo", "r");
    uint64_t kib = 0;
    if (file != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            unsigned long long value = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
                kib = value;
                break;
            }
        }
        std::fclose(file);
    }
    return kib * 1024;
}

// The archive standing for the data folder in LocateGameData: every "/" of
// the data folder becomes the archive extension ("Data/" gives "Data.vesk").
std::string WholeFolderArchivePath() {
    return GetExeFolder() + ReplaceAll(DataFolder, "/", kDefaultArchiveExtension);
}

} // namespace

int32_t KindValueForArchiveKind(int32_t kind) {
    switch (kind) {
    case 10:
        return 225;
    case 11:
        return 300;
    case 12:
        return 313;
    case 13:
        return 331;
    default:
        return 0;
    }
}

bool ShouldPreloadArchive(uint64_t size, uint64_t limit) {
    return size >= 1 && size < kPreloadSizeLimit && size < limit;
}

int LocateDataAtStart() {
    const std::string exeFolder = GetExeFolder();
    const std::string gameDatPath = exeFolder + DataFolder + "BasicData/Game.dat";
    EnableArchiveAccess();
    SetArchiveFormatVersion(0);
    newestKind = false;
    std::snprintf(archiveKeyBuffer, sizeof archiveKeyBuffer, "%s",
                  SetupArchiveKey(kKeySearchBesideExe, exeFolder, DataFolder).c_str());

    const std::string wholeArchive =
        exeFolder + DataFolder.substr(0, DataFolder.empty() ? 0 : DataFolder.size() - 1) + kDefaultArchiveExtension;
    const int probe = ProbeArchiveVersion(wholeArchive);
    bool fromFolderScan = false;
    std::string secondKey;
    switch (probe) {
    case kArchiveProbeNothing:
        return FailWithBox(Format("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                                  exeFolder + DataFolder));
    case kArchiveProbeCannotRead:
        return FailWithBox(
            Format("以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", wholeArchive));
    case kArchiveProbeOldFormat:
        return FailWithBox(Format("以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できま"
                                  "せんでした。起動を中止します。\r\n\r\n %s",
                                  wholeArchive));
    case kArchiveProbeFolderOnly: {
        fromFolderScan = true;
        secondKey = SetupArchiveKey(kKeySearchInDataFolder, exeFolder, DataFolder);
        std::string earlierName;
        int32_t earlierKind = 0;
        ArchiveKind = 0;
        for (const std::string &name : ArchiveFilesInGameFolder()) {
            const int kind = ProbeArchiveVersion(exeFolder + DataFolder + name);
            if (kind >= kArchiveProbeKind10 && kind <= kArchiveProbeKind13) {
                if (earlierKind != 0 && earlierKind != kind) {
                    return FailWithBox(
                        Format("以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければ"
                               "データを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                               earlierName, name));
                }
                earlierName = name;
                earlierKind = kind;
            } else if (kind == kArchiveProbeCannotRead) {
                return FailWithBox(Format(
                    "以下の暗号化データは、現在の Game.exe "
                    "では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s",
                    name));
            } else if (kind == kArchiveProbeOldFormat) {
                return FailWithBox(Format("以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができません"
                                          "でした。\r\n起動を中断します。\r\n\r\n %s",
                                          name));
            }
            ArchiveKind = kind;
        }
        break;
    }
    default:
        ArchiveKind = probe;
        break;
    }

    // The kind's key: from the key settings file, else the key file's (or the default).
    kindValue = 0;
    if (ArchiveKind >= kArchiveKindFirst && ArchiveKind <= kArchiveKindLast) {
        kindValue = KindValueForArchiveKind(ArchiveKind);
        keySettings = ArchiveKeySettings{};
        ReadArchiveKeySettings(ArchiveKeySettingsPath(exeFolder), &keySettings);
        if (ArchiveKind == 10 && fromFolderScan && !secondKey.empty()) {
            std::snprintf(archiveKeyBuffer, sizeof archiveKeyBuffer, "%s", secondKey.c_str());
        } else if (const std::string *key = ArchiveKindKeyString(keySettings, ArchiveKind)) {
            std::snprintf(archiveKeyBuffer, sizeof archiveKeyBuffer, "%s", key->c_str());
        }
        if (ArchiveKind == 13) {
            SetArchiveFormatVersion(kEncryptedArchiveVersion);
            newestKind = true;
        }
    }
    SetArchiveExtension(kDefaultArchiveExtension + 1);
    SetArchiveKeyString(archiveKeyBuffer[0] != '\0' ? archiveKeyBuffer : nullptr);
    SetArchiveFirst();
    LocateGameData(-1);
    LocateGameData(0);
    GameInfo.Load(gameDatPath, true);
    return 0;
}

uint8_t LocateGameData(int mode) {
    uint8_t result = 1;
    const std::string exeFolder = GetExeFolder();
    if (mode == -1) {
        OpenedArchives.clear();
        imageStarts.clear();
        return result;
    }
    const std::string wholeArchive = WholeFolderArchivePath();
    if (mode == 0) {
        const std::string basic = exeFolder + DataFolder + "BasicData" + kDefaultArchiveExtension;
        if (Exists(wholeArchive)) {
            OpenDataArchive(wholeArchive);
        } else if (Exists(basic)) {
            OpenDataArchive(basic);
        }
    } else if (mode == 1) {
        if (Exists(wholeArchive)) {
            OpenDataArchive(wholeArchive);
        } else {
            for (const std::string &name : ArchiveFilesInGameFolder()) {
                OpenDataArchive(exeFolder + DataFolder + name);
            }
        }
        // The key text is not kept once every archive is registered.
        for (char &byte : archiveKeyBuffer) {
            byte = static_cast<char>(CrtRand() % 255);
        }
    }
    return result;
}

int OpenDataArchive(const std::string &path) {
    if (LibraryInitialised != 0) {
        ProcessWindowMessages();
    }
    if (std::find(OpenedArchives.begin(), OpenedArchives.end(), path) != OpenedArchives.end()) {
        return 1;
    }
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    if (error) {
        return 0;
    }
    if (newestKind) {
        const int64_t filler = keySettings.encrypted.fillerSize;
        auto buffer = std::make_unique<uint8_t[]>(size + static_cast<uint64_t>(filler) + 1);
        const std::u16string wide = SystemCodePageToWide(65001, path);
        uint8_t *image =
            LoadEncryptedArchiveImage(wide.c_str(), static_cast<int64_t>(size), filler, keySettings.encrypted.keyText,
                                      kEncryptedArchiveVersion, buffer.get());
        if (image == nullptr) {
            return 0;
        }
        OpenedArchives.push_back(path);
        imageStarts.push_back(image);
        imageBuffers.push_back(std::move(buffer));
        OpenArchiveFromMemory(image, size, path.c_str());
        return 1;
    }
    const uint64_t limit = std::min(AvailableMemory(), kPreloadMemoryLimit);
    if (!ShouldPreloadArchive(size, limit) || PreloadArchive(path.c_str()) != 0) {
        return 0;
    }
    OpenedArchives.push_back(path);
    return 1;
}

void ReleaseOpenedArchives() {
    for (const std::string &path : OpenedArchives) {
        ReleaseArchive(path.c_str());
    }
    for (uint8_t *image : imageStarts) {
        ReleaseMemoryArchive(image);
    }
    OpenedArchives.clear();
    imageStarts.clear();
    imageBuffers.clear();
}
