/*
 * Loads the model core library, but only from an absolute path set beforehand, and resolves each
 * of its entry points into the shared function table. It then unpacks the shader archive for the
 * current graphics API from an LZ-compressed blob. InitializeDuze2D registers the model handle
 * type, the JSON shared values and the string table, and then loads the core and the archive. A
 * failure there runs TerminateDuze2D, whose steps cope with partial setup. The path has to be set
 * before initialisation, because nothing loads without one and a module that is already loaded is
 * kept.
 */
#include "rezov/model/duze2d_system.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/archive_lz.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/model/framework_support.h"

void *CubismCoreFunctions[kCubismCoreFunctionCount] = {};
CubismStringTableBlock *CubismStringTable = nullptr;
ArchiveState Duze2DShaderArchive{};

namespace {

// exported is the symbol looked up with dlsym, reported is the name written in the error log, and
// tabs is the number of tabs added after it.
struct CoreEntry {
    const char *exported;
    const char16_t *reported;
    int tabs;
};

// Entries are in CubismCoreFunctions order; entries 18 and 19 are the key-count and key-value
// lookups that get a second name tried in LoadCubismCore.
const CoreEntry kCoreEntries[kCubismCoreFunctionCount] = {
    {"csmGetVersion", u"_csmGetVersion@0", 5},
    {"csmGetLatestMocVersion", u"_csmGetLatestMocVersion@0", 3},
    {"csmGetMocVersion", u"_csmGetMocVersion@8", 4},
    {"csmHasMocConsistency", u"csmHasMocConsistency", 4},
    {"csmGetLogFunction", u"_csmGetLogFunction@0", 4},
    {"csmSetLogFunction", u"_csmSetLogFunction@4", 4},
    {"csmReviveMocInPlace", u"_csmReviveMocInPlace@8", 4},
    {"csmGetSizeofModel", u"_csmGetSizeofModel@4", 4},
    {"csmInitializeModelInPlace", u"_csmInitializeModelInPlace@12", 2},
    {"csmUpdateModel", u"_csmUpdateModel@4", 5},
    {"csmReadCanvasInfo", u"_csmReadCanvasInfo@16", 4},
    {"csmGetParameterCount", u"_csmGetParameterCount@4", 3},
    {"csmGetParameterIds", u"_csmGetParameterIds@4", 4},
    {"csmGetParameterTypes", u"csmGetParameterTypes", 4},
    {"csmGetParameterMinimumValues", u"_csmGetParameterMinimumValues@4", 1},
    {"csmGetParameterMaximumValues", u"_csmGetParameterMaximumValues@4", 1},
    {"csmGetParameterDefaultValues", u"_csmGetParameterDefaultValues@4", 1},
    {"csmGetParameterValues", u"_csmGetParameterValues@4", 3},
    {"csmGetParameterKeyCounts", u"csmGetParameterKeyCounts", 3},
    {"csmGetParameterKeyValues", u"csmGetParameterKeyValues", 3},
    {"csmGetPartCount", u"_csmGetPartCount@4", 5},
    {"csmGetPartIds", u"_csmGetPartIds@4", 5},
    {"csmGetPartOpacities", u"_csmGetPartOpacities@4", 4},
    {"csmGetPartParentPartIndices", u"_csmGetPartParentPartIndices@4", 2},
    {"csmGetDrawableCount", u"_csmGetDrawableCount@4", 4},
    {"csmGetDrawableIds", u"_csmGetDrawableIds@4", 4},
    {"csmGetDrawableConstantFlags", u"_csmGetDrawableConstantFlags@4", 2},
    {"csmGetDrawableDynamicFlags", u"_csmGetDrawableDynamicFlags@4", 2},
    {"csmGetDrawableTextureIndices", u"_csmGetDrawableTextureIndices@4", 1},
    {"csmGetDrawableDrawOrders", u"_csmGetDrawableDrawOrders@4", 2},
    {"csmGetDrawableRenderOrders", u"_csmGetDrawableRenderOrders@4", 2},
    {"csmGetDrawableOpacities", u"_csmGetDrawableOpacities@4", 3},
    {"csmGetDrawableMaskCounts", u"_csmGetDrawableMaskCounts@4", 2},
    {"csmGetDrawableMasks", u"_csmGetDrawableMasks@4", 4},
    {"csmGetDrawableVertexCounts", u"_csmGetDrawableVertexCounts@4", 2},
    {"csmGetDrawableVertexPositions", u"_csmGetDrawableVertexPositions@4", 1},
    {"csmGetDrawableVertexUvs", u"_csmGetDrawableVertexUvs@4", 3},
    {"csmGetDrawableIndexCounts", u"_csmGetDrawableIndexCounts@4", 2},
    {"csmGetDrawableIndices", u"_csmGetDrawableIndices@4", 3},
    {"csmGetDrawableMultiplyColors", u"csmGetDrawableMultiplyColors", 3},
    {"csmGetDrawableScreenColors", u"csmGetDrawableScreenColors", 3},
    {"csmGetDrawableParentPartIndices", u"csmGetDrawableParentPartIndices", 3},
    {"csmResetDrawableDynamicFlags", u"_csmResetDrawableDynamicFlags@4", 1},
};

int32_t Duze2DInitialised = 0;
void *CoreModule = nullptr;
std::string CoreLibraryPath; // empty: none set, nothing is loaded
void *ShaderArchiveImage = nullptr;
int32_t D3D9BlobDecoded = 0;
int32_t D3D11BlobDecoded = 0;

void DeleteStringTable() {
    if (CubismStringTable == nullptr) {
        return;
    }
    DeleteCriticalSectionRecord(&CubismStringTable->lock);
    // The lock was built with placement new in raw memory from CubismAllocate, so its destructor
    // is called by hand before the block is freed.
    CubismStringTable->lock.~TracedCriticalSection();
    for (int32_t i = 0; i < CubismStringTable->count; ++i) {
        CubismDelete(CubismStringTable->strings[i]);
    }
    CubismDeallocate(CubismStringTable);
    CubismStringTable = nullptr;
}

} // namespace

// The index must lie from 0 to kCubismCoreFunctionCount - 1; it is not checked.
const char *CubismCoreFunctionName(int index) {
    return kCoreEntries[index].exported;
}

int SetDuze2DCoreLibraryPath(const char *path) {
    // Cleared first, so a null or too-long path leaves no path; null still returns 0.
    CoreLibraryPath.clear();
    if (path == nullptr) {
        return 0;
    }
    // The path buffer holds 1,024 UTF-16 units with the terminator.
    if (std::strlen(path) >= 1024) {
        return -1;
    }
    CoreLibraryPath = path;
    return 0;
}

bool IsCubismCoreLoaded() {
    return CoreModule != nullptr;
}
int IsDuze2DInitialized() {
    return Duze2DInitialised;
}

int LoadCubismCore() {
    // A module that is already loaded is kept, even after the path changes.
    if (CoreModule != nullptr) {
        return 0;
    }
    // Only an explicitly set absolute path is loaded: no search of the
    // default library paths for a bare name.
    if (CoreLibraryPath.empty()) {
        return -1;
    }
    // A relative path leaves CoreModule null and ends in the load-failure log below.
    if (CoreLibraryPath[0] == '/') {
        CoreModule = dlopen(CoreLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (CoreModule == nullptr) {
        WriteLogUtf16(u"Duze2DCubismCore.dll の読み込みに失敗しました\n");
        return -1;
    }
    WriteLogUtf16(u"Duze2DCubismCore.dll の読み込みに成功しました\n");
    for (int i = 0; i < kCubismCoreFunctionCount; ++i) {
        CubismCoreFunctions[i] = dlsym(CoreModule, kCoreEntries[i].exported);
    }
    // When the plain export is missing, the decorated name is tried for the key-count and
    // key-value functions.
    if (CubismCoreFunctions[18] == nullptr) {
        CubismCoreFunctions[18] = dlsym(CoreModule, "_csmGetParameterKeyCounts@4");
    }
    if (CubismCoreFunctions[19] == nullptr) {
        CubismCoreFunctions[19] = dlsym(CoreModule, "_csmGetParameterKeyValues@4");
    }
    // The first symbol still missing is logged under its reported name and makes the load fail.
    for (int i = 0; i < kCubismCoreFunctionCount; ++i) {
        if (CubismCoreFunctions[i] == nullptr) {
            std::u16string line = u"Error : Duze2D API ";
            line += kCoreEntries[i].reported;
            line.append(static_cast<size_t>(kCoreEntries[i].tabs), u'\t');
            line += u"を取得できませんでした\n";
            WriteLogUtf16(line.c_str());
            return -1;
        }
    }
    return 0;
}

int UnloadCubismCore() {
    if (CoreModule != nullptr) {
        dlclose(CoreModule);
        CoreModule = nullptr;
    }
    return 0;
}

int OpenDuze2DShaderArchive(int32_t *decoded, const unsigned char *blob, size_t blobSize) {
    // Our blobs are stored as plain LZ blocks: there is no text step to undo.
    *decoded = 1;
    // The first pass gets only the decoded size, and the second pass decodes into a buffer of
    // exactly that size; any other result frees the buffer.
    const int64_t size = DecodeLz(blob, blobSize, nullptr, 0);
    if (size <= 0) {
        return -1;
    }
    ShaderArchiveImage = MemAlloc(static_cast<size_t>(size), "DxDuze2DCubism4", __LINE__);
    if (ShaderArchiveImage == nullptr) {
        return -1;
    }
    if (DecodeLz(blob, blobSize, ShaderArchiveImage, static_cast<size_t>(size)) != size) {
        MemFree(ShaderArchiveImage);
        ShaderArchiveImage = nullptr;
        return -1;
    }
    // On success the image stays allocated while the archive is open; TerminateDuze2D ends the
    // archive state before it frees the image.
    InitArchiveState(&Duze2DShaderArchive);
    if (OpenArchiveFromImage(&Duze2DShaderArchive, ShaderArchiveImage, static_cast<uint64_t>(size), 0, 0, nullptr,
                             nullptr) < 0) {
        MemFree(ShaderArchiveImage);
        ShaderArchiveImage = nullptr;
        return -1;
    }
    return 0;
}

int StartDuze2DForGraphicsApi() {
    if (LoadCubismCore() < 0) {
        return -1;
    }
    // Only the two listed graphics APIs have a shader blob; any other one fails initialisation.
    switch (GraphicsApiCode) {
    case kGraphicsApiD3D9:
        return OpenDuze2DShaderArchive(&D3D9BlobDecoded, kDuze2DD3D9ShaderBlob, kDuze2DD3D9ShaderBlobSize);
    case kGraphicsApiD3D11:
        return OpenDuze2DShaderArchive(&D3D11BlobDecoded, kDuze2DD3D11ShaderBlob, kDuze2DD3D11ShaderBlobSize);
    default:
        return -1;
    }
}

int EndDuze2DPlatform() {
    return UnloadCubismCore();
}

int Duze2DModelInitCallback(HandleHeader *block) {
    auto *data = reinterpret_cast<Duze2DModelHandleData *>(block);
    // New handles start with values 0, 0, 1, 1, first 0, second -1 and no model.
    data->values[0] = 0.0f;
    data->values[1] = 0.0f;
    data->values[2] = 1.0f;
    data->values[3] = 1.0f;
    data->first = 0;
    data->second = -1;
    data->model = nullptr;
    return 0;
}

int Duze2DModelTermCallback(HandleHeader *block) {
    auto *data = reinterpret_cast<Duze2DModelHandleData *>(block);
    // Runs for each handle when the handle type deletes it, so every model is freed with its
    // handle.
    CubismDelete(data->model);
    data->model = nullptr;
    return 0;
}

int InitializeDuze2D() {
    // Repeated calls return 0 at once; the flag is set only after every step succeeds.
    if (Duze2DInitialised) {
        return 0;
    }
    // A failed registration does not stop start-up.
    InitHandleType(kHandleTypeDuze2DModel, sizeof(Duze2DModelHandleData), 32768, Duze2DModelInitCallback,
                   Duze2DModelTermCallback, nullptr, u"Duze2DModel");
    CreateJsonSharedValues();
    void *table = CubismAllocate(sizeof(CubismStringTableBlock));
    // When the allocation fails the table stays null, and DeleteStringTable then does nothing.
    if (table != nullptr) {
        CubismStringTable = static_cast<CubismStringTableBlock *>(table);
        CubismStringTable->count = 0;
        new (&CubismStringTable->lock) TracedCriticalSection();
        InitCriticalSection(&CubismStringTable->lock);
    }
    if (StartDuze2DForGraphicsApi() < 0) {
        // Undoes whatever part of the setup ran before the failure.
        TerminateDuze2D();
        return -1;
    }
    Duze2DInitialised = 1;
    return 0;
}

int TerminateDuze2D() {
    // Model handles, and through their term callback their models, are deleted before the core
    // library is unloaded and before the string table and singletons are deleted.
    DeleteAllHandlesOfType(kHandleTypeDuze2DModel, nullptr);
    TermHandleType(kHandleTypeDuze2DModel);
    EndDuze2DPlatform();
    DeleteJsonSharedValues();
    DeleteStringTable();
    DeleteCubismSingletons();
    TermArchiveState(&Duze2DShaderArchive);
    MemFree(ShaderArchiveImage);
    ShaderArchiveImage = nullptr;
    Duze2DInitialised = 0;
    return 0;
}

int DeleteAllDuze2DModels() {
    return DeleteAllHandlesOfType(kHandleTypeDuze2DModel, nullptr);
}
