// The Direct3D 9 back end's built-in shaders: the packed shader code (an
// archive of named files, the model shaders' code table and a second
// archive), the base shaders of the 2D draws made by file name, the variant
// index tables and shader selection of the 3D path, and the volume texture
// that maps a colour to the same hue at full brightness.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"
#include "rezov/file/archive_reader.h"

constexpr int kD3D9NoTexturePixelShaders = 14; // [type 0-6][alpha-channel switch 0-1]
constexpr int kD3D9TexturePixelShaders = 224;  // [blend 0-3][type 0-6][igcolor][igtalpha][ach]
constexpr int kD3D9ShaderCodeEntries = 512;    // vertex shaders 0-255, pixel shaders 256-511
constexpr int kD3D9BrightnessVolumeSize = 128;

struct D3D9ShaderCode {
    const uint8_t *code; // zero-terminated text; null for an empty entry
    uint16_t size;
};

struct D3D9BuiltinShaders {
    // The unpacked code.
    int32_t ready;
    uint8_t *blocks[3];
    ArchiveState archives[2]; // the named shader files, the second archive
    D3D9ShaderCode codeTable[kD3D9ShaderCodeEntries];
    // Variant index tables of the 3D path and their records.
    int16_t index6[4096];
    uint8_t records6[84][6];
    int16_t index3[64];
    uint8_t records3[20][3];
    int16_t indexReduced3[27];
    uint8_t recordsReduced3[10][3];
    // Base shaders.
    IDirect3DVertexShader9 *base2DVertexShader;
    IDirect3DPixelShader9 *noTexturePixelShaders[kD3D9NoTexturePixelShaders];
    IDirect3DPixelShader9 *texturePixelShaders[kD3D9TexturePixelShaders];
    IDirect3DPixelShader9 *maskPixelShader;
    IDirect3DPixelShader9 *maskChannelPixelShaders[4];        // a, r, g, b
    IDirect3DPixelShader9 *maskChannelReversePixelShaders[4]; // a, r, g, b
    // Model shader variants, made on first use from the code table.
    IDirect3DVertexShader9 *modelVertexShaders[256];
    IDirect3DPixelShader9 *modelPixelShaders[256];
    // The 3D path's variant indices: light combination, specular, shadow maps, fog.
    int32_t lightingIndex[4];
    IDirect3DVolumeTexture9 *brightnessVolume;
};
extern D3D9BuiltinShaders D3D9Shaders;

// Slots of the base pixel shaders.
constexpr int D3D9NoTextureShaderSlot(int type, int ach) {
    return 2 * type + ach;
}
constexpr int D3D9TextureShaderSlot(int blend, int type, int igcolor, int igtalpha, int ach) {
    return 56 * blend + 8 * type + 4 * igcolor + 2 * igtalpha + ach;
}

// 1 ready (also on later calls), 0 when a block cannot be unpacked or opened.
int Graphics_D3D9_ExpandShaderCode();
int Graphics_D3D9_ReleaseShaderCode();
// The zero-terminated code of a named file of the unpacked archive, or null
// when the archive does not hold it.
const char *Graphics_D3D9_FindShaderFile(const char *name);
using D3D9ShaderLookup = const char *(*)(const char *name);
// Makes every base shader whose file the lookup finds (a missing file leaves
// its slot empty); -1 after its log line when the device refuses one.
int Graphics_D3D9_CreateBaseShaderObjects(D3D9ShaderLookup lookup);
// Always 1; the programmable-shaders flag of the core says whether the base shaders exist.
int Graphics_D3D9_CreateBaseShaders();
int Graphics_D3D9_ReleaseBaseShaders();
int Graphics_D3D9_CreateBrightnessVolumeTexture();
// The texel of the brightness volume at (x, y, z), 0..127 each: red, green, blue.
void Graphics_D3D9_BrightnessTexel(int x, int y, int z, uint8_t rgb[3]);
// The model shader of a code-table slot (0-255), made on first use; null
// without programmable shaders or when the slot is empty or refused.
IDirect3DVertexShader9 *Graphics_D3D9_ModelVertexShader(int slot);
IDirect3DPixelShader9 *Graphics_D3D9_ModelPixelShader(int slot);
// Codes and indices 0-15 each (slot 16 x code + index): 1 when both shaders
// are bound, 0 when one cannot be had.
int Graphics_D3D9_SelectModelShaders(int vertexCode, int vertexIndex, int pixelCode, int pixelIndex);
// Kinds (0 none, 1 directional, 2 point, 3 spot) and shadow-map counts (0-2)
// of the first three enabled lights, each list largest first; specular (may be
// null): whether any of them has a specular colour.
void Graphics_D3D9_EnabledLightKinds(int kinds[3], int shadows[3], bool *specular);
void Graphics_D3D9_UpdateLightingShaderIndex();
