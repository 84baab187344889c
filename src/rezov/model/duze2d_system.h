// Duze2D: the Duze2DModel handle type, the core library bound by name from a
// configured absolute path, the built-in shader archive of the graphics API
// in use and the framework's shared values.
#pragma once

#include <cstdint>

#include "rezov/base/critical_section.h"
#include "rezov/base/handle.h"
#include "rezov/file/archive_reader.h"

class D_csmString;
class D_CubismObject;

struct Duze2DModelHandleData {
    HandleHeader header;
    float values[4];
    int32_t first;
    int32_t second;
    D_CubismObject *model; // owned by the handle
};

constexpr int kCubismCoreFunctionCount = 43;
// The core library's entry points, in lookup order; null when missing.
extern void *CubismCoreFunctions[kCubismCoreFunctionCount];
// The exported name of entry i (0-based).
const char *CubismCoreFunctionName(int index);

struct CubismStringTableBlock {
    D_csmString *strings[65536];
    int32_t count;
    TracedCriticalSection lock;
};
extern CubismStringTableBlock *CubismStringTable;
extern ArchiveState Duze2DShaderArchive;

// Sets the core library's path (UTF-8). Only an absolute path is ever loaded;
// null or "" clears it. -1 when the path is too long (it is then cleared).
int SetDuze2DCoreLibraryPath(const char *path);

int InitializeDuze2D();
int TerminateDuze2D();
int DeleteAllDuze2DModels();
int StartDuze2DForGraphicsApi();
int EndDuze2DPlatform();
int LoadCubismCore();
int UnloadCubismCore();
bool IsCubismCoreLoaded();
int IsDuze2DInitialized();
// Unpacks a built-in blob (one LZ block of an archive image) and opens it as
// Duze2DShaderArchive; 0, or -1 with nothing left allocated.
int OpenDuze2DShaderArchive(int32_t *decoded, const unsigned char *blob, size_t blobSize);
int Duze2DModelInitCallback(HandleHeader *block);
int Duze2DModelTermCallback(HandleHeader *block);

// The built-in shader blobs, made at build time.
extern const unsigned char kDuze2DD3D9ShaderBlob[];
extern const size_t kDuze2DD3D9ShaderBlobSize;
extern const unsigned char kDuze2DD3D11ShaderBlob[];
extern const size_t kDuze2DD3D11ShaderBlobSize;
