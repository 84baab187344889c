// One parser of outside bytes over arbitrary input (chosen at build time):
// archives with their decoders and keys, the encrypted-archive image and the
// archive probe, the key file, the data-file container, Game.dat, maps,
// common events, tile sets, databases, Game.ini and font data files.
//
// The game's loaders end the process on a damaged file (after their error
// box), which is their intended answer; exit is redirected here back to the
// run, so that only crashes and sanitizer reports count as findings.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rezov/base/char_code.h"
#include "rezov/base/log.h"

#if defined(VESK_FUZZ_ARCHIVE)
#include "rezov/file/archive_lz.h"
#include "rezov/file/archive_reader.h"
#include "rezov/file/archive_stream.h"
#include "rezov/file/huffman.h"
#elif defined(VESK_FUZZ_ENCRYPTED_ARCHIVE)
#include "rezov/file/archive_probe.h"
#include "rezov/file/encrypted_archive.h"
#include "rezov/file/path_resolve.h"
#elif defined(VESK_FUZZ_KEY_FILE)
#include "rezov/file/key_file.h"
#elif defined(VESK_FUZZ_FONT_DATA)
#include "rezov/font/default_font.h"
#include "rezov/font/font_data_file.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/graphics_state.h"
#elif defined(VESK_FUZZ_GAME_INI)
#include "game/shell/game_ini.h"
#else
#include "game/data/common_event.h"
#include "game/data/data_file.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/map_file.h"
#include "game/data/tile_set.h"
#include "game/shell/error_box.h"
#include "game/shell/runtime_values.h"
#endif

namespace {

std::jmp_buf exitTarget;
bool exitArmed = false;

std::filesystem::path workFolder;

// Writes the bytes to a file under the work folder and gives its path.
[[maybe_unused]] std::string WriteInput(const std::string &name, const uint8_t *data, size_t size) {
    const std::filesystem::path path = workFolder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    return path.string();
}

// Runs a loader; an exit inside it comes back here.
template <typename Run> void RunCatchingExit(Run &&run) {
    if (setjmp(exitTarget) == 0) {
        exitArmed = true;
        run();
    }
    exitArmed = false;
}

#if defined(VESK_FUZZ_ARCHIVE)

// Reads every file of the archive, walking folders to a small depth.
void ReadFolder(ArchiveState *state, const std::u16string &folder, int depth) {
    std::u16string pattern = folder + u"*";
    std::vector<char> narrow(4 * pattern.size() + 8);
    ConvertStringCharCode(pattern.c_str(), -1, kCharCodeUtf16LE, narrow.data(), narrow.size(), state->charCode);
    FindFileData entry;
    ArchiveFindRecord *find = ArchiveFindFirst(state, narrow.data(), &entry);
    if (find == nullptr) {
        return;
    }
    int entries = 0;
    do {
        const std::u16string name(entry.name);
        if (name == u"." || name == u"..") {
            continue;
        }
        const std::u16string path = folder + name;
        if (entry.directory != 0) {
            if (depth < 3) {
                ReadFolder(state, path + u"/", depth + 1);
            }
            continue;
        }
        std::vector<char> pathBytes(4 * path.size() + 8);
        ConvertStringCharCode(path.c_str(), -1, kCharCodeUtf16LE, pathBytes.data(), pathBytes.size(), state->charCode);
        ArchiveFileStream file;
        if (OpenArchiveFile(&file, state, pathBytes.data(), 0) == 0) {
            uint8_t chunk[4096];
            while (ReadArchiveFile(&file, chunk, sizeof chunk) > 0) {
            }
            CloseArchiveFile(&file);
        }
    } while (++entries < 64 && ArchiveFindNext(find, &entry) == 0);
    ReleaseArchiveFindRecord(find);
}

void FuzzOne(const uint8_t *data, size_t size) {
    // The decoders on their own, with a bounded output.
    const int64_t huffmanSize = DecodeHuffman(data, size, nullptr, 0);
    if (huffmanSize >= 0 && huffmanSize <= (1 << 20)) {
        std::vector<uint8_t> out(static_cast<size_t>(huffmanSize) + 1);
        DecodeHuffman(data, size, out.data(), out.size());
    }
    std::vector<uint8_t> lz(1 << 16);
    DecodeLz(data, size, lz.data(), lz.size());
    // The archive under each key string form: default, short and long.
    const char *keys[] = {nullptr, "ab", "A-key-string-longer-than-the-twelve-bytes-a-key-holds"};
    std::vector<uint8_t> image(data, data + size);
    ArchiveState state;
    InitArchiveState(&state);
    if (OpenArchiveFromImage(&state, image.data(), image.size(), size % 2, (size / 2) % 2, keys[size % 3], nullptr) ==
        0) {
        ReadFolder(&state, u"", 0);
        CloseArchiveState(&state);
    }
}

#elif defined(VESK_FUZZ_ENCRYPTED_ARCHIVE)

void FuzzOne(const uint8_t *data, size_t size) {
    const std::string path = WriteInput("Data.vesk", data, size);
    ProbeArchiveVersion(path);
    constexpr int64_t kFiller = 4096;
    std::vector<uint8_t> buffer(size + kFiller);
    const std::u16string wide(Utf8ToUtf16(path));
    LoadEncryptedArchiveImage(wide.c_str(), static_cast<int64_t>(size), kFiller, nullptr, 331, buffer.data());
}

#elif defined(VESK_FUZZ_KEY_FILE)

void FuzzOne(const uint8_t *data, size_t size) {
    ReadKeyFile(WriteInput("GameFile.data", data, size));
}

#elif defined(VESK_FUZZ_FONT_DATA)

// Made and deleted at once: a handle's glyph buffers must go with it.
void FuzzOne(const uint8_t *data, size_t size) {
    FontCreateSettings settings{};
    const DxHandleValue font =
        CreateFontHandleFromFontData(&settings, data, static_cast<int>(size), static_cast<int>(size % 3), -1, 0);
    if (font != -1) {
        DeleteFontHandle(font);
    }
}

#elif defined(VESK_FUZZ_GAME_INI)

void FuzzOne(const uint8_t *data, size_t size) {
    ParseGameIniText(std::string_view(reinterpret_cast<const char *>(data), size));
}

#else

void FuzzOne(const uint8_t *data, size_t size) {
    std::filesystem::remove_all(workFolder / "BasicData");
    std::filesystem::remove_all(workFolder / "MapData");
#if defined(VESK_FUZZ_DATA_FILE)
    for (DataHeaderKind kind :
         {DataHeaderKind::kGameDat, DataHeaderKind::kCommonEvent, DataHeaderKind::kStandard, DataHeaderKind::kMap}) {
        DataFileCursor cursor;
        cursor.Adopt(std::vector<uint8_t>(data, data + size));
        DataFileHeader header;
        if (OpenDataFileBody(cursor, kind, &header)) {
            RunCatchingExit([&] { VerifyDataFileChecksum(cursor, header, "fuzz.dat"); });
            cursor.ReadString();
        }
    }
#elif defined(VESK_FUZZ_GAME_DAT)
    const std::string path = WriteInput("Game.dat", data, size);
    RunCatchingExit([&] {
        GameBasicInfo info;
        info.Load(path, true);
    });
#elif defined(VESK_FUZZ_MAP)
    WriteInput("MapData/Map001.mps", data, size);
    RunCatchingExit([&] {
        MapFileData map;
        map.Load("MapData/Map001.mps");
    });
#elif defined(VESK_FUZZ_COMMON_EVENT)
    WriteInput("BasicData/CommonEvent.dat", data, size);
    RunCatchingExit([&] { LoadCommonEventFile("BasicData/CommonEvent.dat"); });
    const std::string extra = WriteInput("BasicData/Extra.common", data, size);
    RunCatchingExit([&] { LoadExtraCommonEventFile(extra, 0); });
    ResizeCommonEventList(0);
#elif defined(VESK_FUZZ_TILE_SET)
    WriteInput("BasicData/TileSetData.dat", data, size);
    RunCatchingExit([&] {
        std::vector<TileSetDef> tileSets;
        LoadTileSetFile(tileSets);
    });
#elif defined(VESK_FUZZ_DATABASE)
    // The first four bytes give the length of the ".project" part; the rest is the ".dat".
    if (size < 4) {
        return;
    }
    const size_t stated = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<size_t>(data[3]) << 24);
    const size_t projectSize = stated < size - 4 ? stated : size - 4;
    WriteInput("BasicData/DataBase.project", data + 4, projectSize);
    WriteInput("BasicData/DataBase.dat", data + 4 + projectSize, size - 4 - projectSize);
    RunCatchingExit([&] {
        Database database;
        database.Load("BasicData/DataBase");
    });
#endif
}

#endif

} // namespace

// The loaders' exit on damaged files returns to the run instead.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (exitArmed) {
        exitArmed = false;
        std::longjmp(exitTarget, 1);
    }
    __real_exit(status);
}

// The end of the program takes _Exit once an exit is under way (the jump out
// of an earlier input left it so): that one returns to the run too.
extern "C" [[noreturn]] void __real__Exit(int status);
extern "C" [[noreturn]] void __wrap__Exit(int status) {
    if (exitArmed) {
        exitArmed = false;
        std::longjmp(exitTarget, 1);
    }
    __real__Exit(status);
}

// Blocks skipped by the jump out of a loader are never freed.
extern "C" const char *__lsan_default_options() {
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SetLogTestPlay(0); // no Log.txt from the libraries' messages
    SetLogOutputFromSetting();
    SetDefaultCharCodes();
    char pattern[] = "/tmp/vesk-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    workFolder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(workFolder, ignored);
    });
#if defined(VESK_FUZZ_FONT_DATA)
    GraphicsScreen.colourBits = 32;
    InitFontSystem();
#elif !defined(VESK_FUZZ_ARCHIVE) && !defined(VESK_FUZZ_ENCRYPTED_ARCHIVE) && !defined(VESK_FUZZ_KEY_FILE) &&          \
    !defined(VESK_FUZZ_GAME_INI)
    DataFolder = workFolder.string() + "/";
    GameFolder = DataFolder;
    SetErrorBoxHandler([](bool, const char *, const char *, const char *) {});
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzOne(data, size);
    return 0;
}
