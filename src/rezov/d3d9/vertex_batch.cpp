/*
 * Builds the back end's twelve standard vertex formats and the 54 model declarations (two normal
 * kinds, three skinning kinds, zero to eight extra float4 coordinate sets). It collects
 * consecutive 2D vertices in one of six 64 KiB arrays and draws them from that memory with
 * DrawPrimitiveUP. It also turns the per-draw flag bits into cached device state.
 * Graphics_D3D9_CreateVertexDeclarations must run with a valid device before the format setters
 * can bind declarations. Callers get write space from Graphics_D3D9_ReserveBatchVertices, and
 * Graphics_D3D9_PrepareDrawState flushes the batch and leaves the selection flags that make the
 * next Graphics_D3D9_SetupDrawState select shaders again.
 */
#include "rezov/d3d9/vertex_batch.h"

#include <algorithm>
#include <cstring>

#include "rezov/base/async_load.h"
#include "rezov/base/log.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/transforms.h"

// One batch shared by every caller; its arrays are indexed by vertex type and texture kind, and
// cursor and count always refer to the array that BatchStart picks.
D3D9VertexBatch D3D9Batch;
D3D9Declarations D3D9Decls;

namespace {

// Short aliases keep each element row of the tables below on one line; each row reads stream, byte
// offset, type, method, usage, usage index.
constexpr uint8_t F2 = D3DDECLTYPE_FLOAT2;
constexpr uint8_t F3 = D3DDECLTYPE_FLOAT3;
constexpr uint8_t F4 = D3DDECLTYPE_FLOAT4;
constexpr uint8_t CL = D3DDECLTYPE_D3DCOLOR;
constexpr uint8_t UB = D3DDECLTYPE_UBYTE4;
constexpr uint8_t POS = D3DDECLUSAGE_POSITION;
constexpr uint8_t POST = D3DDECLUSAGE_POSITIONT;
constexpr uint8_t NRM = D3DDECLUSAGE_NORMAL;
constexpr uint8_t COL = D3DDECLUSAGE_COLOR;
constexpr uint8_t TEX = D3DDECLUSAGE_TEXCOORD;
constexpr uint8_t TAN = D3DDECLUSAGE_TANGENT;
constexpr uint8_t BIN = 7; // binormal
constexpr uint8_t BWT = D3DDECLUSAGE_BLENDWEIGHT;
constexpr uint8_t BIX = D3DDECLUSAGE_BLENDINDICES;
constexpr D3DVERTEXELEMENT9 END = D3DDECL_END;
// The FVF texture count sits at bit 8 and up, so eight coordinate sets are 8 << 8.
constexpr uint32_t D3DFVF_TEX8 = 0x800;

// 16 bytes of pre-transformed position, 4 of colour and 8 of one coordinate pair make the 28-byte
// stride; standard entries 0 and 2 use it.
constexpr D3D9VertexFormatInfo Fmt2DTex = {
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
    {{0, 0, F4, 0, POST, 0}, {0, 16, CL, 0, COL, 0}, {0, 20, F2, 0, TEX, 0}, END},
    28,
    1};
// 16 + 4 + 4 + 8 + 8 = 40 bytes: two colours and two coordinate pairs; standard entries 3 and 4
// use it.
constexpr D3D9VertexFormatInfo Fmt2DBlend = {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
                                             {{0, 0, F4, 0, POST, 0},
                                              {0, 16, CL, 0, COL, 0},
                                              {0, 20, CL, 0, COL, 1},
                                              {0, 24, F2, 0, TEX, 0},
                                              {0, 32, F2, 0, TEX, 1},
                                              END},
                                             40,
                                             1};
// 12 + 12 + 4 + 4 + 8 + 8 = 48 bytes, the lit 3D layout of entry 7.
constexpr D3D9VertexFormatInfo Fmt3DLit = {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
                                           {{0, 0, F3, 0, POS, 0},
                                            {0, 12, F3, 0, NRM, 0},
                                            {0, 24, CL, 0, COL, 0},
                                            {0, 28, CL, 0, COL, 1},
                                            {0, 32, F2, 0, TEX, 0},
                                            {0, 40, F2, 0, TEX, 1},
                                            END},
                                           48,
                                           0};
// The declaration adds a float4 second position, a tangent and a binormal after the position, so
// its offsets run to 88 bytes while the FVF names only the 48-byte subset.
constexpr D3D9VertexFormatInfo Fmt3DUser = {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
                                            {{0, 0, F3, 0, POS, 0},
                                             {0, 12, F4, 0, POS, 1},
                                             {0, 28, F3, 0, NRM, 0},
                                             {0, 40, F3, 0, TAN, 0},
                                             {0, 52, F3, 0, BIN, 0},
                                             {0, 64, CL, 0, COL, 0},
                                             {0, 68, CL, 0, COL, 1},
                                             {0, 72, F2, 0, TEX, 0},
                                             {0, 80, F2, 0, TEX, 1},
                                             END},
                                            88,
                                            0};

// A declaration's elements up to and including its end marker.
int CountElements(const D3DVERTEXELEMENT9 *elements) {
    // Counts the elements before the end marker, whose stream is 0xFF; the marker itself is not
    // counted, so three elements plus END give 3.
    int n = 0;
    while (elements[n].Stream != 0xFF) {
        ++n;
    }
    return n;
}

// Clamping keeps an out-of-range type or kind inside the arrays; a texture kind of 5, for example,
// uses the kind-2 array.
uint8_t *BatchStart() {
    D3D9VertexBatch &b = D3D9Batch;
    return b.arrays[std::clamp(b.vertexType, 0, 1)][std::clamp(b.textureKind, 0, 2)];
}

// Without a device it returns -1 and leaves the queued vertices in place; otherwise it draws any
// queued vertices unless skip is set, then rewinds.
int Flush(int) {
    D3D9VertexBatch &b = D3D9Batch;
    if (!D3D9_IsDeviceValid()) {
        return -1;
    }
    if (b.count > 0) {
        Graphics_D3D9_BeginScene();
        if (!b.skip) {
            const int format = D3D9BatchFormat(b.vertexType, b.textureKind);
            // The count follows the primitive type, e.g. 6 vertices of a triangle list give 2
            // triangles.
            const uint32_t primitives = D3D9PrimitiveCount(b.primitiveType, b.count);
            Graphics_D3D9_SetVertexFormat(format);
            D3D9Device_DrawPrimitiveUP(b.primitiveType, primitives, BatchStart(), D3D9VertexFormats[format].stride);
            ++b.drawCalls;
        }
    }
    // The rewind also runs when skip is set, which is how skipped vertices are dropped.
    b.count = 0;
    b.cursor = BatchStart();
    return 0;
}

} // namespace

// Index 0 and 2 share the textured 2D layout, 1 is untextured 2D (20 bytes), 3 and 4 carry the
// blend layout, 5 and 6 are untextured and textured 3D, 7 is lit, 8 is user, and 9 carries eight
// coordinate pairs (16 + 4 + 8 × 8 = 84 bytes). Entries 10 and 11 have no FVF and no elements,
// only the strides of 7 and 8.
const D3D9VertexFormatInfo D3D9VertexFormats[kD3D9StandardFormats] = {
    Fmt2DTex,
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, {{0, 0, F4, 0, POST, 0}, {0, 16, CL, 0, COL, 0}, END}, 20, 1},
    Fmt2DTex,
    Fmt2DBlend,
    Fmt2DBlend,
    {D3DFVF_XYZ | D3DFVF_DIFFUSE, {{0, 0, F3, 0, POS, 0}, {0, 12, CL, 0, COL, 0}, END}, 16, 0},
    {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
     {{0, 0, F3, 0, POS, 0}, {0, 12, CL, 0, COL, 0}, {0, 16, F2, 0, TEX, 0}, END},
     24,
     0},
    Fmt3DLit,
    Fmt3DUser,
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8,
     {{0, 0, F4, 0, POST, 0},
      {0, 16, CL, 0, COL, 0},
      {0, 20, F2, 0, TEX, 0},
      {0, 28, F2, 0, TEX, 1},
      {0, 36, F2, 0, TEX, 2},
      {0, 44, F2, 0, TEX, 3},
      {0, 52, F2, 0, TEX, 4},
      {0, 60, F2, 0, TEX, 5},
      {0, 68, F2, 0, TEX, 6},
      {0, 76, F2, 0, TEX, 7},
      END},
     84,
     1},
    {0, {}, 48, 0},
    {0, {}, 88, 0},
};

// Type 1 picks the 3D formats 5 or 6; any other type maps kind 0, 1 and 2 to formats 1, 2 and 3.
// Kind 2, for example, gives the 40-byte blend format.
int D3D9BatchFormat(int vertexType, int textureKind) {
    if (vertexType == 1) {
        return textureKind == 0 ? 5 : 6;
    }
    return std::clamp(textureKind, 0, 2) + 1;
}

// Each limit keeps the vertices inside one 65536-byte array at that format's stride, e.g. 2340 ×
// 28 = 65520 and 1638 × 40 = 65520.
int D3D9BatchVertexLimit(int vertexType, int textureKind) {
    if (vertexType == 1) {
        return textureKind == 0 ? 4096 : 2730;
    }
    static const int kLimits[3] = {3225, 2340, 1638};
    return kLimits[std::clamp(textureKind, 0, 2)];
}

// Fewer vertices than one primitive needs give 0 through the max, e.g. a strip of 1 vertex; a
// strip of 5 gives 3. Case 6 is the triangle fan, and unknown types give 0.
uint32_t D3D9PrimitiveCount(int primitiveType, int n) {
    switch (primitiveType) {
    case D3DPT_POINTLIST:
        return static_cast<uint32_t>(n);
    case D3DPT_LINELIST:
        return static_cast<uint32_t>(n / 2);
    case D3DPT_LINESTRIP:
        return static_cast<uint32_t>(std::max(n - 1, 0));
    case D3DPT_TRIANGLELIST:
        return static_cast<uint32_t>(n / 3);
    case D3DPT_TRIANGLESTRIP:
    case 6: // fan
        return static_cast<uint32_t>(std::max(n - 2, 0));
    default:
        return 0;
    }
}

// Normal kind 1 inserts tangent and binormal before the normal. Skinning kind 1 adds one UBYTE4
// index set and one float4 weight set, kind 2 adds two of each. The extra float4 coordinates
// follow the base size 16 bytes apart. The result counts END as well, e.g. (0, 0, 2) gives 4 + 2 +
// 1 = 7 with coordinates at 32 and 48. The largest layout needs 10 + 8 + 1 = 19 entries in out.
int D3D9ModelDeclarationElements(int normalKind, int skinningKind, int extra, D3DVERTEXELEMENT9 *out) {
    struct Base {
        D3DVERTEXELEMENT9 elements[11];
        uint16_t size;
    };
    static const Base kBases[2][3] = {
        {{{{0, 0, F3, 0, POS, 0}, {0, 12, F3, 0, NRM, 0}, {0, 24, CL, 0, COL, 0}, {0, 28, CL, 0, COL, 1}, END}, 32},
         {{{0, 0, F3, 0, POS, 0},
           {0, 12, UB, 0, BIX, 0},
           {0, 16, F4, 0, BWT, 0},
           {0, 32, F3, 0, NRM, 0},
           {0, 44, CL, 0, COL, 0},
           {0, 48, CL, 0, COL, 1},
           END},
          52},
         {{{0, 0, F3, 0, POS, 0},
           {0, 12, UB, 0, BIX, 0},
           {0, 16, UB, 0, BIX, 1},
           {0, 20, F4, 0, BWT, 0},
           {0, 36, F4, 0, BWT, 1},
           {0, 52, F3, 0, NRM, 0},
           {0, 64, CL, 0, COL, 0},
           {0, 68, CL, 0, COL, 1},
           END},
          72}},
        {{{{0, 0, F3, 0, POS, 0},
           {0, 12, F3, 0, TAN, 0},
           {0, 24, F3, 0, BIN, 0},
           {0, 36, F3, 0, NRM, 0},
           {0, 48, CL, 0, COL, 0},
           {0, 52, CL, 0, COL, 1},
           END},
          56},
         {{{0, 0, F3, 0, POS, 0},
           {0, 12, UB, 0, BIX, 0},
           {0, 16, F4, 0, BWT, 0},
           {0, 32, F3, 0, TAN, 0},
           {0, 44, F3, 0, BIN, 0},
           {0, 56, F3, 0, NRM, 0},
           {0, 68, CL, 0, COL, 0},
           {0, 72, CL, 0, COL, 1},
           END},
          76},
         {{{0, 0, F3, 0, POS, 0},
           {0, 12, UB, 0, BIX, 0},
           {0, 16, UB, 0, BIX, 1},
           {0, 20, F4, 0, BWT, 0},
           {0, 36, F4, 0, BWT, 1},
           {0, 52, F3, 0, TAN, 0},
           {0, 64, F3, 0, BIN, 0},
           {0, 76, F3, 0, NRM, 0},
           {0, 88, CL, 0, COL, 0},
           {0, 92, CL, 0, COL, 1},
           END},
          96}}};
    // Out-of-range kinds return -1 before anything is written to out.
    if (normalKind < 0 || normalKind > 1 || skinningKind < 0 || skinningKind > 2 || extra < 0 || extra > 8) {
        return -1;
    }
    const Base &base = kBases[normalKind][skinningKind];
    int n = CountElements(base.elements);
    // Only the elements before END are copied, so the extra coordinates land after them and a
    // single END is appended at the close.
    std::copy(base.elements, base.elements + n, out);
    for (int k = 0; k < extra; ++k) {
        out[n++] = {0, static_cast<uint16_t>(base.size + 16 * k), F4, 0, TEX, static_cast<uint8_t>(k)};
    }
    out[n++] = END;
    return n;
}

int Graphics_D3D9_ReleaseVertexDeclarations() {
    for (IDirect3DVertexDeclaration9 *&d : D3D9Decls.standard) {
        D3D_ReleaseObject(d);
    }
    for (IDirect3DVertexDeclaration9 *&d : D3D9Decls.model) {
        D3D_ReleaseObject(d);
    }
    return 0;
}

// Existing declarations and shaders are dropped first, so a second call after a device reset
// starts from empty slots. Without a device it stops there with -1.
int Graphics_D3D9_CreateVertexDeclarations() {
    Graphics_D3D9_ReleaseVertexDeclarations();
    Graphics_D3D9_ResetVertexShader(0);
    Graphics_D3D9_ResetPixelShader(0);
    if (!D3D9_IsDeviceValid()) {
        return -1;
    }
    for (int normal = 0; normal < 2; ++normal) {
        for (int skinning = 0; skinning < 3; ++skinning) {
            for (int extra = 0; extra <= 8; ++extra) {
                D3DVERTEXELEMENT9 elements[24];
                D3D9ModelDeclarationElements(normal, skinning, extra, elements);
                // Slot (normal × 3 + skinning) × 9 + extra covers 0 to 53, e.g. (1, 2, 8) gives 5
                // × 9 + 8 = 53.
                D3D9Device_CreateVertexDeclaration(elements, &D3D9Decls.model[(normal * 3 + skinning) * 9 + extra]);
            }
        }
    }
    for (int i = 0; i < kD3D9StandardFormats; ++i) {
        const int index = i >= 10 ? i - 3 : i; // 10 and 11 are the declarations of 7 and 8
        D3D9Device_CreateVertexDeclaration(D3D9VertexFormats[index].elements, &D3D9Decls.standard[i]);
    }
    return 0;
}

// Out-of-range indices give -1 and change nothing.
int Graphics_D3D9_SetVertexFormat(int index) {
    if (index < 0 || index >= kD3D9StandardFormats) {
        return -1;
    }
    const D3D9VertexFormatInfo &format = D3D9VertexFormats[index];
    // The built-in pixel shaders read what the built-in 2D vertex shader
    // writes, so the programmable path draws 2D formats through their
    // declaration; the fixed path takes the format's FVF.
    if (format.is2D && D3D9Cache.pixelShaderChosen && D3D9Cache.pixelShader != nullptr &&
        D3D9Shaders.base2DVertexShader != nullptr && D3D9Decls.standard[index] != nullptr) {
        Graphics_D3D9_SetVertexShader(D3D9Shaders.base2DVertexShader, 1);
        return Graphics_D3D9_SetVertexDeclaration(D3D9Decls.standard[index]);
    }
    // A chosen vertex shader would take over vertex processing, so it is dropped before the FVF
    // path.
    if (D3D9Cache.vertexShaderChosen && D3D9Cache.vertexShader != nullptr) {
        Graphics_D3D9_ResetVertexShader(0);
    }
    return Graphics_D3D9_SetFVF(format.fvf);
}

// Uses the same slot formula as the creation loop, so the arguments must be in range before
// indexing.
int Graphics_D3D9_SetModelVertexDeclaration(int normalKind, int skinningKind, int extra) {
    if (normalKind < 0 || normalKind > 1 || skinningKind < 0 || skinningKind > 2 || extra < 0 || extra > 8) {
        return -1;
    }
    return Graphics_D3D9_SetVertexDeclaration(D3D9Decls.model[(normalKind * 3 + skinningKind) * 9 + extra]);
}

// With async set off the main thread, Flush is handed to RunOnMainThread; otherwise it runs on the
// calling thread.
int Graphics_D3D9_FlushVertexBuffer(int async) {
    if (async != 0 && !IsMainThread()) {
        return RunOnMainThread<Flush>(0);
    }
    return Flush(0);
}

// A count of 0 or below, or one above the format's limit, gives null without touching the batch.
uint8_t *Graphics_D3D9_ReserveBatchVertices(int primitiveType, int count) {
    D3D9VertexBatch &b = D3D9Batch;
    const int limit = D3D9BatchVertexLimit(b.vertexType, b.textureKind);
    if (count <= 0 || count > limit) {
        return nullptr;
    }
    if (b.cursor == nullptr) {
        b.cursor = BatchStart();
        b.count = 0;
    }
    // The test is >=, so a batch already holding vertices never reaches the limit. With limit 2340
    // and 2000 queued, a request of 340 flushes first and then starts at the array's beginning.
    if (b.count > 0 && (b.primitiveType != primitiveType || b.vertexType != 0 || b.count + count >= limit)) {
        Flush(0);
    }
    b.vertexType = 0;
    b.primitiveType = primitiveType;
    uint8_t *at = b.cursor;
    // The cursor advances by the stride of the type-0 format of the current texture kind, e.g. 28
    // bytes per vertex for kind 1.
    b.cursor += static_cast<size_t>(count) * D3D9VertexFormats[D3D9BatchFormat(0, b.textureKind)].stride;
    b.count += count;
    return at;
}

// Returns -1 without a device. Otherwise it clears the change flags, unbinds the buffers and sets
// every render and sampler state the flags and settings select. It then stores the flags in
// lastFlags.
int Graphics_D3D9_SetupDrawState(int flags) {
    if (!D3D9_IsDeviceValid()) {
        return -1;
    }
    D3D9StateCache &C = D3D9Cache;
    const auto f = static_cast<uint32_t>(flags);
    C.stateChanged = 0;
    DrawSettings.stateChanged = 0;
    // User shaders do not outlive their draw.
    if ((f & kD3D9DrawKeepUserShaders) == 0) {
        // Only shaders that the draw selection did not choose are reset, so the selected built-in
        // shaders stay bound.
        if (C.vertexShader != nullptr && !C.vertexShaderChosen) {
            Graphics_D3D9_ResetVertexShader(0);
        }
        if (C.pixelShader != nullptr && !C.pixelShaderChosen) {
            Graphics_D3D9_ResetPixelShader(0);
        }
    }
    Graphics_D3D9_SetIndexBuffer(nullptr);
    Graphics_D3D9_SetVertexBuffer(nullptr, 0);

    // Lighting needs both the flag and Transforms.lightingOff of 0.
    Graphics_D3D9_SetLightingEnable((f & kD3D9DrawLighting) != 0 && Transforms.lightingOff == 0 ? 1 : 0);
    Graphics_D3D9_SetSpecularEnable((f & kD3D9DrawSpecular) != 0 ? 1 : 0);

    // The second-depth flag takes the depth settings from DrawSettings instead of Transforms; with
    // depth off in that case the z-write state is left unchanged.
    const bool second = (f & kD3D9DrawSecondDepth) != 0;
    const int depthEnable = second ? DrawSettings.depth2DEnable : Transforms.depthEnable;
    if (depthEnable != 0) {
        Graphics_D3D9_SetZEnable(1);
        Graphics_D3D9_SetZWriteEnable(second ? DrawSettings.depth2DWrite : Transforms.depthWrite);
        Graphics_D3D9_SetZFunc(second ? DrawSettings.depth2DCompare : Transforms.depthCompare);
        Graphics_D3D9_SetDepthBias(second ? DrawSettings.depth2DBias : Transforms.depthBias);
    } else {
        Graphics_D3D9_SetZEnable(0);
        if (!second) {
            Graphics_D3D9_SetZWriteEnable(0);
        }
    }
    // Only fillMode 2 draws wireframe; every other value draws solid.
    Graphics_D3D9_SetFillMode(Transforms.fillMode == 2 ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    Graphics_D3D9_SetFogEnableState((f & kD3D9DrawFog) != 0 ? Transforms.fogEnable : 0);

    // Built-in pixel shaders are disallowed only when both the second-depth and specular flags are
    // set.
    const int allowed = second && (f & kD3D9DrawSpecular) != 0 ? 0 : 1;
    auto reselect = [&] {
        if (!DeviceCaps.programmableShaders) {
            return;
        }
        const bool chosenBound = C.pixelShaderChosen && C.pixelShader != nullptr;
        // It selects again only on a mismatch: a chosen shader bound though disallowed, or none
        // bound though allowed while no blend texture is selected.
        if ((chosenBound && !allowed) || (!chosenBound && allowed && D3D9Selection.blendTexture == nullptr)) {
            Graphics_D3D9_SelectDrawShaders(nullptr, 0, allowed);
        }
    };
    // Draws that set their own blend state skip all blend and alpha settings and only check the
    // shader selection.
    if ((f & kD3D9DrawOwnBlend) != 0) {
        reselect();
    } else {
        int alphaMatters = 0;
        int cutOut = 0;
        if ((f & (kD3D9DrawImage | kD3D9DrawTextured)) == (kD3D9DrawImage | kD3D9DrawTextured) &&
            (f & (kD3D9DrawImageAlpha | kD3D9DrawImageCutOut)) != 0) {
            // Blend rows other than 0 and 8, or linear sampling (samplingMode 1) on a draw that is
            // not point-sampled, force alphaMatters and leave cutOut at 0. Otherwise the flags
            // decide: row 0 with sampling 0 and only ImageCutOut gives alphaMatters 0, cutOut 1.
            const int mode = BlendModeRow(DrawSettings.blendMode);
            if ((mode != 0 && mode != 8) || ((f & kD3D9DrawPointSampled) == 0 && DrawSettings.samplingMode == 1)) {
                alphaMatters = 1;
            } else {
                alphaMatters = (f & kD3D9DrawImageAlpha) != 0 ? 1 : 0;
                cutOut = (f & kD3D9DrawImageCutOut) != 0 ? 1 : 0;
            }
        }
        // Vertex colour is also needed when bright is not full white, and alpha when any blend
        // mode is set.
        Graphics_D3D9_SetVertexColorNeeded((f & kD3D9DrawVertexColour) != 0 || DrawSettings.bright != 0xFFFFFF ? 1 : 0);
        Graphics_D3D9_SetAlphaNeeded((f & kD3D9DrawAlpha) != 0 || DrawSettings.blendMode != 0 ? 1 : 0);
        Graphics_D3D9_SetBlendVariantFlag(DrawSettings.blendVariant);
        Graphics_D3D9_SetKeepDestAlpha(DrawSettings.keepDestAlpha);
        Graphics_D3D9_SetBlendSettings(DrawSettings.blendMode, DrawSettings.customBlend, cutOut, alphaMatters);
        Graphics_D3D9_SetAlphaTest(DrawSettings.alphaTestMode, DrawSettings.alphaTestRef);
        // After Graphics_D3D9_PrepareDrawState or a texture change the selection is redone in
        // full; otherwise it is redone only on a mismatch.
        if (C.selectionDirty || C.textureChanged) {
            Graphics_D3D9_SelectDrawShaders(nullptr, 0, allowed);
        } else {
            reselect();
        }
    }

    // 2 and 1 are the Gouraud and flat shade modes.
    Graphics_D3D9_SetShadeMode((f & kD3D9DrawGouraud) != 0 ? 2 : 1);
    Graphics_D3D9_SetSamplerDrawMode(std::clamp(DrawSettings.samplingMode, 0, 2));
    // The anisotropy is set only when the cached value differs.
    if (C.anisotropy != DrawSettings.maxAnisotropy) {
        Graphics_D3D9_SetMaxAnisotropyState(DrawSettings.maxAnisotropy, -1);
    }
    Graphics_D3D9_ApplyShadowMapSamplers();
    // Without the flag, culling is turned off with 0.
    Graphics_D3D9_SetCullMode((f & kD3D9DrawCull) != 0 ? Transforms.cullMode : 0);
    if ((f & kD3D9DrawAddressModes) != 0) {
        for (int s = 0; s < 8; ++s) {
            Graphics_D3D9_SetSamplerAddressU(Transforms.addressU[s], s);
            Graphics_D3D9_SetSamplerAddressV(Transforms.addressV[s], s);
        }
    } else {
        // Without the flag the first four samplers are forced to clamp. The test reads only the
        // cached U and V, and it also runs when their states were never recorded.
        for (int s = 0; s < 4; ++s) {
            if (C.samplerStates[s][D3DSAMP_ADDRESSU] != D3DTADDRESS_CLAMP ||
                C.samplerStates[s][D3DSAMP_ADDRESSV] != D3DTADDRESS_CLAMP || !C.samplerKnown[s][D3DSAMP_ADDRESSU] ||
                !C.samplerKnown[s][D3DSAMP_ADDRESSV]) {
                Graphics_D3D9_SetSamplerAddressUVW3(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, s);
            }
        }
    }
    C.lastFlags = f;
    return 0;
}

// The batch and any pending model draw are flushed before selecting, so vertices already queued
// are drawn with the old shaders and textures. The three flags set afterwards make the next
// Graphics_D3D9_SetupDrawState take its full selection branch.
int Graphics_D3D9_PrepareDrawState(const D3D9UserDrawTextures *description, int wait) {
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    const int result = Graphics_D3D9_SelectDrawShaders(description, wait, 1);
    D3D9Cache.stateChanged = 1;
    D3D9Cache.selectionDirty = 1;
    D3D9Cache.textureChanged = 1;
    return result;
}
