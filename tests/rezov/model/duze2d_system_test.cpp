// Duze2D start and end: the core library bound by name from a set absolute
// path, the shader archive of the graphics API in use, and everything undone
// when any step fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/shell/layer_setup.h"
#include "rezov/base/handle.h"
#include "rezov/base/memory.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/model/duze2d_system.h"
#include "rezov/model/framework_support.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

// These are the exact log lines the tests expect after a successful and a failed core load; each
// ends in a newline, so every match is one whole line.
const std::string kLoaded = "Duze2DCubismCore.dll の読み込みに成功しました\n";
const std::string kNotLoaded = "Duze2DCubismCore.dll の読み込みに失敗しました\n";

// Checks every piece of state that start-up creates: the initialised flag, the loaded core, the
// Duze2DModel handle type, the string table, two shared JSON values and the shader archive.
void ExpectAllUndone() {
    EXPECT_EQ(IsDuze2DInitialized(), 0);
    EXPECT_FALSE(IsCubismCoreLoaded());
    EXPECT_FALSE(GetHandleTypeTable(kHandleTypeDuze2DModel)->registered);
    EXPECT_EQ(CubismStringTable, nullptr);
    EXPECT_EQ(JsonValueTrue, nullptr);
    EXPECT_EQ(JsonValueError, nullptr);
    EXPECT_FALSE(IsArchiveStateOpen(&Duze2DShaderArchive));
}

// A framework object that counts its own destructions, so a test can see that deleting a handle
// destroyed the model the handle owned.
struct Destroyed : D_CubismObject {
    explicit Destroyed(int *count) : count_(count) {}
    ~Destroyed() override { ++*count_; }
    int *count_;
};

// The library started headless in one graphics mode, with a core library path.
class Duze2DLibraryStart : public ::testing::Test {
protected:
    void Start(int api, const char *corePath) {
        // The runtime folder points at a fresh temporary folder; the audio driver is only set when
        // the environment has none, because the last argument is 0.
        setenv("XDG_RUNTIME_DIR", lockFolder_.Path().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The layers register Direct3D 11; the mode asked for replaces it.
        InstallLayers();
        // Both back ends are cleared with null before the requested one is registered, so any
        // other api, such as software, is left with neither.
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
        if (api == kGraphicsApiD3D11) {
            RegisterDirect3D11Backend();
        } else if (api == kGraphicsApiD3D9) {
            RegisterDirect3D9Backend();
        }
        SetDuze2DCoreLibraryPath(corePath);
        ASSERT_EQ(InitLibrary(), 0) << log_.Text();
        // started_ is set only after InitLibrary succeeds, so a failed start leaves Stop nothing
        // to undo; the ASSERT returns only from Start, not from the test.
        started_ = true;
        ASSERT_EQ(GraphicsApiCode, api);
    }
    void Stop() {
        // Stop does its work at most once per Start: TearDown calls it again, and the Direct3D
        // loop calls it between modes so that Start can run afresh.
        if (!started_) {
            return;
        }
        started_ = false;
        EndLibrary();
        ResetLayerServices();
        // The back ends and the core path are reset as well, so the next Start or test begins with
        // none set.
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
        SetDuze2DCoreLibraryPath(nullptr);
        ExpectAllUndone();
    }
    void TearDown() override { Stop(); }
    bool started_ = false;
    TempFolder lockFolder_;
    // Keeps the hardware back end on an OpenGL that rasterises on the processor.
    ForceHardwareRenderer hardware_;
    LogCapture log_;
};

TEST_F(Duze2DLibraryStart, WithoutAPathStartUpLogsNothingFailsAndUndoesItself) {
    Start(kGraphicsApiD3D11, nullptr);
    ExpectAllUndone();
    EXPECT_EQ(log_.Text().find("Duze2D"), std::string::npos) << log_.Text();
    // Without a path, initialisation fails with -1, and termination returns 0 even twice in a row
    // when nothing was started.
    EXPECT_EQ(InitializeDuze2D(), -1);
    EXPECT_EQ(TerminateDuze2D(), 0);
    EXPECT_EQ(TerminateDuze2D(), 0);
    EXPECT_EQ(log_.Text().find("Duze2D"), std::string::npos) << log_.Text();
}

TEST_F(Duze2DLibraryStart, OnDirect3D11AndDirect3D9TheCoreIsBoundAndTheShaderArchiveOpen) {
    for (const int api : {kGraphicsApiD3D11, kGraphicsApiD3D9}) {
        SCOPED_TRACE(api);
        // The full fake core, in which every entry of the table is found.
        Start(api, FAKE_DUZE2D_CORE_FULL);
        ASSERT_EQ(IsDuze2DInitialized(), 1) << log_.Text();
        EXPECT_TRUE(IsCubismCoreLoaded());
        EXPECT_NE(log_.Text().find(kLoaded), std::string::npos);
        EXPECT_EQ(log_.Text().find("Error : Duze2D API"), std::string::npos);
        // Each entry answers its place in the table: bound by the right name.
        for (int i = 0; i < kCubismCoreFunctionCount; ++i) {
            ASSERT_NE(CubismCoreFunctions[i], nullptr) << CubismCoreFunctionName(i);
            EXPECT_EQ(reinterpret_cast<int (*)()>(CubismCoreFunctions[i])(), i + 1) << CubismCoreFunctionName(i);
        }
        EXPECT_TRUE(IsArchiveStateOpen(&Duze2DShaderArchive));
        ArchiveFileRecord info{};
        uint64_t directory = 0;
        // 0 means Normal.frag was found in the opened shader archive.
        EXPECT_EQ(FindArchiveFile(&Duze2DShaderArchive, "Normal.frag", &info, &directory), 0);
        ASSERT_NE(CubismStringTable, nullptr);
        // The string table is created empty at start-up.
        EXPECT_EQ(CubismStringTable->count, 0);
        ASSERT_NE(JsonValueTrue, nullptr);

        // A Duze2DModel handle starts with its defaults; deleting every one
        // destroys the framework model it owns.
        const DxHandleValue handle = AddHandle(kHandleTypeDuze2DModel, 0, -1);
        ASSERT_GE(handle, 0);
        auto *data = reinterpret_cast<Duze2DModelHandleData *>(GetHandleData(handle));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->values[0], 0.0f);
        EXPECT_EQ(data->values[1], 0.0f);
        EXPECT_EQ(data->values[2], 1.0f);
        EXPECT_EQ(data->values[3], 1.0f);
        EXPECT_EQ(data->first, 0);
        EXPECT_EQ(data->second, -1);
        int destroyed = 0;
        data->model = CubismNew<Destroyed>(&destroyed);
        // Deleting all Duze2D models destroys the owned model through its virtual destructor and
        // frees the handle, so the handle's data then reads as null.
        ModelCalls.DeleteAllDuze2DModels();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(GetHandleData(handle), nullptr);

        // Strings left in the table go with it at end.
        CubismStringTable->strings[CubismStringTable->count++] = CubismNew<D_csmString>(std::string(90, 's').c_str());
        // Stopping inside the loop undoes this mode before the next Start, and the ExpectAllUndone
        // in Stop confirms the leftover string went with the table.
        Stop();
    }
}

TEST_F(Duze2DLibraryStart, InSoftwareModeTheCoreIsLoadedThenStartUpFailsAndUnloadsIt) {
    // Software mode is reached by registering no back end: the core still loads, as the log line
    // shows, and then start-up fails and unloads it.
    Start(kGraphicsApiSoftware, FAKE_DUZE2D_CORE_FULL);
    EXPECT_NE(log_.Text().find(kLoaded), std::string::npos) << log_.Text();
    ExpectAllUndone();
}

TEST(Duze2DCoreLoad, OnlyAnExistingAbsolutePathIsLoaded) {
    LogCapture log;
    // GraphicsApiCode is set by hand because no library is started here; it is set back to
    // software at the end because it is shared state.
    GraphicsApiCode = kGraphicsApiD3D11;
    for (const std::string &path : {std::string("libfake_duze2d_core_full.so"), std::string("/nonexistent/core.so")}) {
        SCOPED_TRACE(path);
        // The setter accepts both paths and returns 0; it is the load that refuses a bare file
        // name and a missing absolute path.
        EXPECT_EQ(SetDuze2DCoreLibraryPath(path.c_str()), 0);
        EXPECT_EQ(InitializeDuze2D(), -1);
        ExpectAllUndone();
    }
    // A path was set each time, so each failure is reported.
    const std::string text = log.Text();
    size_t count = 0;
    // Searching again from at + 1 counts each occurrence exactly once.
    for (size_t at = text.find(kNotLoaded); at != std::string::npos; at = text.find(kNotLoaded, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u) << text;
    // A path of 1024 bytes is refused by the setter itself with -1.
    EXPECT_EQ(SetDuze2DCoreLibraryPath(std::string(1024, '/').c_str()), -1);
    EXPECT_EQ(InitializeDuze2D(), -1);
    SetDuze2DCoreLibraryPath(nullptr);
    GraphicsApiCode = kGraphicsApiSoftware;
}

TEST(Duze2DCoreLoad, AMissingEntryIsReportedOnceByTheFirstInTableOrder) {
    struct Case {
        const char *library;
        std::string line;
        std::string notLogged;
    };
    const Case cases[] = {
        {FAKE_DUZE2D_CORE_LACKS_FIRST_AND_LATER,
         "Error : Duze2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\n", "_csmGetDrawableMasks@4"},
        {FAKE_DUZE2D_CORE_LACKS_KEY_COUNTS, "Error : Duze2D API csmGetParameterKeyCounts\t\t\tを取得できませんでした\n",
         "csmGetParameterKeyValues"},
    };
    GraphicsApiCode = kGraphicsApiD3D11;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library);
        // A fresh capture for each case keeps the exact-text check below limited to this library's
        // lines.
        LogCapture log;
        SetDuze2DCoreLibraryPath(c.library);
        // Alone, the load keeps the library after a failed check.
        EXPECT_EQ(LoadCubismCore(), -1);
        EXPECT_TRUE(IsCubismCoreLoaded());
        EXPECT_EQ(UnloadCubismCore(), 0);
        EXPECT_FALSE(IsCubismCoreLoaded());
        // Initialisation loads the core again and, on the same missing entry, unloads it, so
        // nothing is left.
        EXPECT_EQ(InitializeDuze2D(), -1);
        ExpectAllUndone();
        const std::string text = log.Text();
        // Each of the two loads logs one success line and one line for the first missing entry
        // only; the later missing entry named in notLogged never appears.
        EXPECT_EQ(text, kLoaded + c.line + kLoaded + c.line);
        EXPECT_EQ(text.find(c.notLogged), std::string::npos);
    }
    SetDuze2DCoreLibraryPath(nullptr);
    GraphicsApiCode = kGraphicsApiSoftware;
}

TEST(Duze2DCoreLoad, TheKeyEntriesAreFoundUnderTheirDecoratedNames) {
    LogCapture log;
    SetDuze2DCoreLibraryPath(FAKE_DUZE2D_CORE_DECORATED_KEYS);
    ASSERT_EQ(LoadCubismCore(), 0) << log.Text();
    // The log holds only the success line, so no entry was reported missing.
    EXPECT_EQ(log.Text(), kLoaded);
    // The library has no plain csmGetParameterKeyCounts/KeyValues: the two
    // entries are bound through the decorated names and answer 19 and 20.
    for (int i = 0; i < kCubismCoreFunctionCount; ++i) {
        ASSERT_NE(CubismCoreFunctions[i], nullptr) << CubismCoreFunctionName(i);
        EXPECT_EQ(reinterpret_cast<int (*)()>(CubismCoreFunctions[i])(), i + 1) << CubismCoreFunctionName(i);
    }
    EXPECT_EQ(UnloadCubismCore(), 0);
    SetDuze2DCoreLibraryPath(nullptr);
}

TEST(Duze2DShaderArchive, ADamagedBlobFailsTheOpenAndFreesTheImage) {
    const int before = GetMemAllocCount();
    // The blob is copied so it can be passed with a shortened size; the built-in table itself is
    // left untouched.
    std::vector<unsigned char> blob(kDuze2DD3D11ShaderBlob, kDuze2DD3D11ShaderBlob + kDuze2DD3D11ShaderBlobSize);
    int32_t decoded = 0;
    // Cut short: the LZ block is damaged.
    EXPECT_EQ(OpenDuze2DShaderArchive(&decoded, blob.data(), blob.size() - 5), -1);
    // The allocation count returning to its starting value shows the decoded image was freed when
    // the open failed.
    EXPECT_EQ(GetMemAllocCount(), before);
    // A sound LZ block whose contents are no archive.
    const unsigned char notArchive[] = {4, 0, 0, 0, 13, 0, 0, 0, 0xEE, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(OpenDuze2DShaderArchive(&decoded, notArchive, sizeof notArchive), -1);
    EXPECT_EQ(GetMemAllocCount(), before);
    // Neither failure leaves the archive open.
    EXPECT_FALSE(IsArchiveStateOpen(&Duze2DShaderArchive));
    // The built-in blob itself opens.
    EXPECT_EQ(OpenDuze2DShaderArchive(&decoded, blob.data(), blob.size()), 0);
    // On success the decoded flag is set to 1.
    EXPECT_EQ(decoded, 1);
    EXPECT_TRUE(IsArchiveStateOpen(&Duze2DShaderArchive));
    // Terminating closes the archive and frees its image, which brings the allocation count back
    // to where it began.
    EXPECT_EQ(TerminateDuze2D(), 0);
    EXPECT_EQ(GetMemAllocCount(), before);
}

} // namespace
