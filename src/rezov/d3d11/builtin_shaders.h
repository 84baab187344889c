// The back end's built-in shaders: the base code set (stored as an LZ block,
// laid out into {code, size} entries), the base shader objects made at start,
// the rectangle copy with its own state objects, and the RGB-to-maximum-
// brightness volume texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/d3d11_face.h"

struct D3D11ShaderCode {
    const void *code;
    int32_t size;
};

constexpr int kBaseVertexShaders = 8;
constexpr int kNoTexturePixelShaders = 14;
constexpr int kTexturePixelShaders = 224; // one texture, then blend graphs of kind 0, 1, 2 (56 each)
constexpr int kBaseShaderEntries = 259;
constexpr int kNormal3DEntries = 2822;
constexpr int kNormal3DGroupSizes[8] = {8, 2352, 2, 4, 160, 2, 14, 280};
constexpr int kModelShaderEntries = 2476;
constexpr int kModelGroupSizes[18] = {2, 48, 192, 72, 240, 18, 6, 24, 6, 24, 960, 24, 2, 8, 10, 320, 120, 400};
// The model input layouts are validated against this group (vertex lighting).
constexpr int kModelLayoutGroup = 11;
constexpr int kSecondShaderEntries = 512;

struct D3D11BuiltinShaders {
    // The unpacked base set and its entries in group order.
    uint8_t *baseBlock;
    int32_t baseUnpacked;
    D3D11ShaderCode base[kBaseShaderEntries];
    // Light-combination numbers: six lights (84), three lights (20), three reduced (10).
    int16_t lightIndex6[4096];
    int8_t lightKinds6[84][6];
    int16_t lightIndex3[64];
    int8_t lightKinds3[20][3];
    int16_t lightIndexReduced3[27];
    int8_t lightKindsReduced3[10][3];
    // Base objects.
    ID3D11VertexShader *vertexShaders[kBaseVertexShaders];
    ID3D11PixelShader *noTexturePixelShaders[kNoTexturePixelShaders];
    ID3D11PixelShader *texturePixelShaders[kTexturePixelShaders];
    ID3D11PixelShader *maskPixelShader;
    ID3D11PixelShader *invertedMaskPixelShader;
    ID3D11PixelShader *maskPixelShaders4[4];
    ID3D11PixelShader *invertedMaskPixelShaders4[4];
    // The simple copy.
    ID3D11SamplerState *copySamplers[3]; // point, bilinear, point with wrap
    ID3D11RasterizerState *copyRasterizer;
    ID3D11DepthStencilState *copyDepthStencil;
    ID3D11BlendState *copyBlend;
    ID3D11BlendState *copyAlphaBlend;
    ID3D11VertexShader *copyVertexShader;
    ID3D11VertexShader *copy8VertexShader;
    ID3D11PixelShader *copyPixelShader;
    // The 3D standard set: code and objects, made on first use.
    uint8_t *normal3DBlock;
    int32_t normal3DUnpacked;
    D3D11ShaderCode normal3D[kNormal3DEntries];
    ID3D11VertexShader *perPixelVertexShaders[8];
    ID3D11PixelShader *perPixelPixelShaders[2352];
    ID3D11VertexShader *shadowVertexShaders[2];
    ID3D11VertexShader *unlitVertexShaders[4];
    ID3D11VertexShader *perVertexVertexShaders[160];
    ID3D11PixelShader *shadowPixelShaders[2];
    ID3D11PixelShader *unlitPixelShaders[14];
    ID3D11PixelShader *perVertexPixelShaders[280];
    int32_t shadowMapDraw; // set while a shadow map is being drawn
    // The model set, unpacked when the model layer asks for it.
    uint8_t *modelBlock;
    int32_t modelUnpacked;
    D3D11ShaderCode model[kModelShaderEntries];
    // The model shader objects, made by the model renderer on first use; an
    // entry is a vertex or a pixel shader by its group.
    ID3D11VertexShader *modelVertexShaders[kModelShaderEntries];
    ID3D11PixelShader *modelPixelShaders[kModelShaderEntries];
    // A second set unpacked with the base set; nothing reads it.
    uint8_t *secondBlock;
    D3D11ShaderCode second[kSecondShaderEntries];
};
extern D3D11BuiltinShaders D3D11Shaders;

// Group indices into the base entries.
constexpr int kBaseGroupSizes[10] = {8, 14, 224, 1, 1, 4, 4, 1, 1, 1};
int D3D11BaseEntryIndex(int group, int index);

// Walks a block's size table group by group; entries with size 0 stay empty.
// The end of the block, or null when the sizes run past it.
const uint8_t *Graphics_D3D11_LayoutShaderCode(const uint8_t *block, size_t blockSize, const int *groupSizes,
                                               int groupCount, D3D11ShaderCode *entries);
int Graphics_D3D11_ShaderCode_Base_Initialize();
int Graphics_D3D11_ShaderCode_Base_Terminate();
int Graphics_D3D11_CreateVertexShaders(const D3D11ShaderCode *entries, ID3D11VertexShader **out, int count);
int Graphics_D3D11_CreatePixelShaders(const D3D11ShaderCode *entries, ID3D11PixelShader **out, int count);
int Graphics_D3D11_ReleaseVertexShaders(int count, ID3D11VertexShader **shaders);
int Graphics_D3D11_ReleasePixelShaders(int count, ID3D11PixelShader **shaders);
int Graphics_D3D11_Shader_Initialize();
int Graphics_D3D11_ShaderCode_Normal3D_Initialize();
int Graphics_D3D11_ShaderCode_Normal3D_Terminate();
// The model set: 1 unpacked (or already), 0 failed.
int Graphics_D3D11_ShaderCode_Model_Initialize();
int Graphics_D3D11_ShaderCode_Model_Terminate();
// The LZ block of the filters' shader-file archive (in the layer's archive
// format); the base unpacking opens it from memory and its end closes it.
// Null or size 0: no archive.
void SetD3D11ShaderArchiveBlob(const unsigned char *block, size_t size);
// The open shader-file archive, or null.
struct ArchiveState;
ArchiveState *D3D11ShaderArchive();
// Chooses, makes on first use and binds the 3D standard shaders: 1 bound, 0 failed.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();
// The vertex shader a model input layout is made against: the model set's
// vertex-lighting entry of the layout, made on first use; null on failure.
ID3D11VertexShader *Graphics_D3D11_ModelLayoutVertexShader(int normalMapping, int skinning, D3D11ShaderCode *code);
int Graphics_D3D11_Shader_Terminate();

int Graphics_D3D11_StretchRect_Initialize();
int Graphics_D3D11_StretchRect_Terminate();

struct D3D11StretchSource {
    ID3D11Texture2D *texture;
    ID3D11ShaderResourceView *view;
    const FaceRect *rect; // null: the whole texture
};
// Caller-built vertices: a pixel position and eight texture-coordinate pairs each.
struct D3D11StretchVertex {
    float x, y;
    float uv[8][2];
};
int Graphics_D3D11_StretchRect(ID3D11Texture2D *sourceTexture, ID3D11ShaderResourceView *sourceView,
                               const FaceRect *sourceRect, ID3D11Texture2D *destTexture,
                               ID3D11RenderTargetView *destView, const FaceRect *destRect, int bilinear, int alphaBlend,
                               ID3D11PixelShader *pixelShader = nullptr, const D3D11StretchSource *second = nullptr,
                               ID3D11ShaderResourceView *thirdView = nullptr, int thirdSampler = 0,
                               const D3D11StretchVertex *vertices = nullptr);

int Graphics_D3D11_CreateBrightnessVolumeTexture();
// The brightness volume's view, built when a draw first needs it (8 MB made
// texel by texel, which no frame without a toon model needs); null when it
// cannot be built, which is tried once per device.
ID3D11ShaderResourceView *Graphics_D3D11_BrightnessVolumeView();
// The brightness volume's value for a colour: R, G, B with the largest channel raised to 255.
void D3D11MaxBrightnessColour(int r, int g, int b, uint8_t rgb[3]);
