/*
 * Creates the input layouts for the fixed vertex formats in D3D11VertexFormats and for the model
 * vertices, and owns the standard batch vertex buffer plus the growable general vertex and index
 * buffers held in D3D11Draw. Small primitives are batched: Graphics_D3D11_ReserveBatchVertices
 * hands out space in the mapped standard buffer and flushes when vertex type, topology or capacity
 * changes. Graphics_D3D11_FlushVertexBuffer unmaps, binds layout, shader and buffer, applies the
 * device states, draws, and maps again with discard. The user-vertex draws fill the general
 * buffers and draw at once. Graphics_D3D11_SetupDrawState turns draw flags and the Transforms and
 * DrawSettings values into state setter calls.
 */
#include "rezov/d3d11/vertex_batch.h"

#include <cstdio>
#include <cstring>

#include "rezov/base/async_load.h"
#include "rezov/base/log.h"
#include "rezov/base/system_flags.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/constant_buffers.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/draw_shaders.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/transforms.h"

D3D11DrawBuffers D3D11Draw{};

namespace {

// Short aliases for the DXGI formats in the tables below: C is four normalised bytes, and the
// others are two to four 32-bit floats.
constexpr int F4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr int F3 = DXGI_FORMAT_R32G32B32_FLOAT;
constexpr int F2 = DXGI_FORMAT_R32G32_FLOAT;
constexpr int C = DXGI_FORMAT_R8G8B8A8_UNORM;

} // namespace

// Each entry gives the input elements, the stride in bytes, a shader file name and perBuffer, the
// vertex limit that Graphics_D3D11_ReserveBatchVertices uses. The stride is the last element's
// offset plus its size. Example: in entry 0, a 16-byte float4 position plus a 4-byte colour gives
// 20. Element arrays shorter than the row are zero-filled, and that zero ends CountElements.
const D3D11VertexFormatInfo D3D11VertexFormats[kD3D11VertexFormatCount] = {
    {{{"POSITION", 0, F4, 0, 0, 0, 0}, {"COLOR", 0, C, 0, 16, 0, 0}}, 20, "Base_VERTEX_NOTEX_2D.vso", 3276},
    {{{"POSITION", 0, F4, 0, 0, 0, 0}, {"COLOR", 0, C, 0, 16, 0, 0}, {"TEXCOORD", 0, F2, 0, 20, 0, 0}},
     28,
     "Base_VERTEX2D.vso",
     2340},
    {{{"POSITION", 0, F4, 0, 0, 0, 0},
      {"COLOR", 0, C, 0, 16, 0, 0},
      {"COLOR", 1, C, 0, 20, 0, 0},
      {"TEXCOORD", 0, F2, 0, 24, 0, 0},
      {"TEXCOORD", 1, F2, 0, 32, 0, 0}},
     40,
     "Base_VERTEX_BLENDTEX_2D.vso",
     1638},
    {{{"POSITION", 0, F3, 0, 0, 0, 0}, {"COLOR", 0, C, 0, 12, 0, 0}}, 16, "Base_VERTEX_NOTEX_3D.vso", 4096},
    {{{"POSITION", 0, F3, 0, 0, 0, 0}, {"COLOR", 0, C, 0, 12, 0, 0}, {"TEXCOORD", 0, F2, 0, 16, 0, 0}},
     24,
     "Base_VERTEX_3D.vso",
     2730},
    {{{"POSITION", 0, F3, 0, 0, 0, 0},
      {"NORMAL", 0, F3, 0, 12, 0, 0},
      {"COLOR", 0, C, 0, 24, 0, 0},
      {"COLOR", 1, C, 0, 28, 0, 0},
      {"TEXCOORD", 0, F2, 0, 32, 0, 0},
      {"TEXCOORD", 1, F2, 0, 40, 0, 0}},
     48,
     "Base_VERTEX3D.vso",
     1365},
    {{{"POSITION", 0, F3, 0, 0, 0, 0},
      {"POSITION", 1, F4, 0, 12, 0, 0},
      {"NORMAL", 0, F3, 0, 28, 0, 0},
      {"TANGENT", 0, F3, 0, 40, 0, 0},
      {"BINORMAL", 0, F3, 0, 52, 0, 0},
      {"COLOR", 0, C, 0, 64, 0, 0},
      {"COLOR", 1, C, 0, 68, 0, 0},
      {"TEXCOORD", 0, F2, 0, 72, 0, 0},
      {"TEXCOORD", 1, F2, 0, 80, 0, 0}},
     88,
     "Base_VERTEX3DSHADER.vso",
     744},
    {{{"POSITION", 0, F4, 0, 0, 0, 0},
      {"COLOR", 0, C, 0, 16, 0, 0},
      {"COLOR", 1, C, 0, 20, 0, 0},
      {"TEXCOORD", 0, F2, 0, 24, 0, 0},
      {"TEXCOORD", 1, F2, 0, 32, 0, 0}},
     40,
     "Base_VERTEX2DSHADER.vso",
     1638},
};

namespace {

// B is the alias used throughout for D3D11Draw, the layouts and buffers this code owns.
D3D11DrawBuffers &B = D3D11Draw;

bool NoDevice() {
    return D3DObjects.device == nullptr;
}

// Input layouts are created against a vertex shader's bytecode; each format uses its base entry
// with 0 as the first index.
const D3D11ShaderCode &VertexCode(int format) {
    return D3D11Shaders.base[D3D11BaseEntryIndex(0, format)];
}

// keepColours: the vertices hold their colours as R, G, B, A bytes (the model layouts).
int CreateLayout(const D3D11_INPUT_ELEMENT_DESC *elements, int count, const D3D11ShaderCode &code,
                 ID3D11InputLayout **out, bool keepColours = false) {
    D3D11_INPUT_ELEMENT_DESC copy[16];
    // At most 16 elements are accepted; more fails before anything is copied. The copy lets the
    // colour format be rewritten without touching the caller's table.
    if (count > 16) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        copy[i] = elements[i];
        // From feature level 10_0 the colours are read in BGRA order.
        if (!keepColours && D3DObjects.featureLevel >= D3D_FEATURE_LEVEL_10_0 &&
            copy[i].Format == DXGI_FORMAT_R8G8B8A8_UNORM) {
            copy[i].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        }
    }
    return D3D11Device_CreateInputLayout(copy, static_cast<uint32_t>(count), code.code, static_cast<size_t>(code.size),
                                         out) == S_OK
               ? 0
               : -1;
}

int CountElements(const D3D11VertexFormatInfo &format) {
    int count = 0;
    // Counts elements up to the first null semantic name, stopping at 10.
    while (count < 10 && format.elements[count].SemanticName != nullptr) {
        ++count;
    }
    return count;
}

int ReserveBuffer(ID3D11Buffer *&buffer, uint32_t &size, uint32_t bytes, uint32_t bind, const char *failure) {
    // A buffer that is already at least bytes large is kept. Otherwise it is unbound if it is the
    // current vertex or index buffer, released, and recreated as dynamic and CPU-writable.
    if (size >= bytes && buffer != nullptr) {
        return 0;
    }
    if (buffer != nullptr) {
        if (D3D11State.vertexBuffer == buffer) {
            Graphics_D3D11_SetVertexBuffer(nullptr, 0);
        }
        if (D3D11State.indexBuffer == buffer) {
            Graphics_D3D11_SetIndexBuffer(nullptr, D3D11State.indexFormat);
        }
        D3D11_ReleaseBuffer(buffer);
    }
    size = 0;
    // The new size adds 16384 bytes of headroom and rounds up to a multiple of 16, so a slightly
    // larger later request needs no new buffer. Example: 100 bytes gives (100 + 16399) / 16 * 16 =
    // 16496.
    const uint32_t newSize = (bytes + 16399) / 16 * 16;
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = newSize;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    // On failure the size stays 0, and the message, which must hold one %d, is logged with the
    // size that was tried.
    if (D3D11Device_CreateBuffer(&desc, nullptr, &buffer) != S_OK) {
        char text[160];
        std::snprintf(text, sizeof text, failure, static_cast<int>(newSize));
        WriteLogUtf8(text);
        return -1;
    }
    size = newSize;
    return 0;
}

// Copies data into a dynamic buffer through a WRITE_DISCARD map.
int FillBuffer(ID3D11Buffer *buffer, const void *data, size_t bytes) {
    // WRITE_DISCARD drops the old contents, so each call must write everything the next draw
    // reads. bytes must not exceed the buffer size; callers reserve the buffer first.
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (D3D11DeviceContext_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) {
        return -1;
    }
    std::memcpy(mapped.pData, data, bytes);
    D3D11DeviceContext_Unmap(buffer, 0);
    return 0;
}

// Binds the topology, the format's input layout and its vertex shader, so the layouts must already
// exist.
void UseFormat(int format, int topology) {
    Graphics_D3D11_SetPrimitiveTopology(topology);
    Graphics_D3D11_SetInputLayout(B.layouts[format]);
    Graphics_D3D11_SetVertexShader(D3D11Shaders.vertexShaders[format], 1);
}

} // namespace

// Only vertex type 0 picks its format by texture kind 0, 1 or 2; any other type or kind gives
// format 0. Example: type 0 with kind 2 gives format 2, and type 1 with kind 2 gives 0.
int D3D11BatchFormat(int vertexType, int textureKind) {
    return vertexType == 0 && textureKind >= 0 && textureKind <= 2 ? textureKind : 0;
}

int Graphics_D3D11_CreateInputLayouts() {
    if (NoDevice()) {
        return -1;
    }
    // Earlier layouts are released first, so repeated calls do not keep old ones. A failure
    // returns at once and leaves the layouts made so far in place.
    Graphics_D3D11_ReleaseInputLayouts();
    WriteLogUtf8("各種 ID3D11InputLayout の作成.... ");
    for (int format = 0; format < kD3D11VertexFormatCount; ++format) {
        const D3D11VertexFormatInfo &info = D3D11VertexFormats[format];
        if (CreateLayout(info.elements, CountElements(info), VertexCode(format), &B.layouts[format]) != 0) {
            WriteLogUtf8("標準描画用の ID3D11InputLayout の作成に失敗\n");
            return -1;
        }
    }
    // The copy layout has three float2 elements, 24 bytes per vertex. The eight-coordinate layout
    // has a position and eight texcoords at 8, 16 ... 64, 72 bytes per vertex.
    const D3D11_INPUT_ELEMENT_DESC copy[3] = {
        {"POSITION", 0, F2, 0, 0, 0, 0}, {"TEXCOORD", 0, F2, 0, 8, 0, 0}, {"TEXCOORD", 1, F2, 0, 16, 0, 0}};
    if (CreateLayout(copy, 3, D3D11Shaders.base[D3D11BaseEntryIndex(7, 0)], &B.copyLayout) != 0) {
        WriteLogUtf8("単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    D3D11_INPUT_ELEMENT_DESC copy8[9];
    copy8[0] = {"POSITION", 0, F2, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) {
        copy8[i + 1] = {"TEXCOORD", i, F2, 0, 8 + 8 * i, 0, 0};
    }
    if (CreateLayout(copy8, 9, D3D11Shaders.base[D3D11BaseEntryIndex(8, 0)], &B.copy8Layout) != 0) {
        WriteLogUtf8("テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    WriteLogUtf8("成功\n");
    return 0;
}

int Graphics_D3D11_ReleaseInputLayouts() {
    for (ID3D11InputLayout *&layout : B.layouts) {
        D3D11_ReleaseInputLayout(layout);
    }
    D3D11_ReleaseInputLayout(B.copyLayout);
    D3D11_ReleaseInputLayout(B.copy8Layout);
    // Model layouts are released here too, so one call clears every layout.
    return Graphics_D3D11_ReleaseModelInputLayouts();
}

int Graphics_D3D11_ReleaseModelInputLayouts() {
    for (auto &row : B.modelLayouts) {
        for (ID3D11InputLayout *&layout : row) {
            D3D11_ReleaseInputLayout(layout);
        }
    }
    return 0;
}

int Graphics_D3D11_InputLayout_Model_Create(int normalMapping, int skinning) {
    if (NoDevice() || normalMapping < 0 || normalMapping > 1 || skinning < 0 || skinning > 2) {
        return -1;
    }
    // Layouts are cached per normal-mapping and skinning pair, so a repeated call returns 0
    // without work.
    if (B.modelLayouts[normalMapping][skinning] != nullptr) {
        return 0;
    }
    D3D11_INPUT_ELEMENT_DESC elements[12] = {
        {"POSITION", 0, F3, 0, 0, 0, 0}, {"NORMAL", 0, F3, 0, 12, 0, 0},   {"COLOR", 0, C, 0, 24, 0, 0},
        {"COLOR", 1, C, 0, 28, 0, 0},    {"TEXCOORD", 0, F4, 0, 32, 0, 0}, {"TEXCOORD", 1, F4, 0, 48, 0, 0},
    };
    // The base model vertex is 64 bytes. Normal mapping adds tangent and binormal to reach 88, and
    // each skinning set adds 4 bytes of indices and 16 of weights. Example: normal mapping with
    // two sets puts indices at 88 and 108 and weights at 92 and 112, ends at 128 bytes and fills
    // all 12 elements.
    int count = 6;
    uint32_t offset = 64;
    if (normalMapping == 1) {
        elements[count++] = {"TANGENT", 0, F3, 0, 64, 0, 0};
        elements[count++] = {"BINORMAL", 0, F3, 0, 76, 0, 0};
        offset = 88;
    }
    for (uint32_t set = 0; set < static_cast<uint32_t>(skinning); ++set) {
        elements[count++] = {"BLENDINDICES", set, DXGI_FORMAT_R8G8B8A8_UINT, 0, offset, 0, 0};
        elements[count++] = {"BLENDWEIGHT", set, F4, 0, offset + 4, 0, 0};
        offset += 20;
    }
    D3D11ShaderCode code{};
    if (Graphics_D3D11_ModelLayoutVertexShader(normalMapping, skinning, &code) == nullptr) {
        WriteLogUtf8("Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
        return -1;
    }
    // Model colours keep RGBA byte order, so keepColours is true.
    return CreateLayout(elements, count, code, &B.modelLayouts[normalMapping][skinning], true);
}

int Graphics_D3D11_CreateStandardVertexBuffer() {
    if (NoDevice()) {
        return -1;
    }
    WriteLogUtf8("標準描画用の頂点バッファの作成.... ");
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = kD3D11StandardVertexBufferSize;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (D3D11Device_CreateBuffer(&desc, nullptr, &B.standardVertexBuffer) != S_OK) {
        WriteLogUtf8("失敗\n");
        return -1;
    }
    WriteLogUtf8("成功\n");
    // The batch starts empty with vertex type 0 and texture kind 1, which D3D11BatchFormat maps to
    // format 1. Mapping is left to Graphics_D3D11_MapStandardVertexBuffer.
    B.batch.count = 0;
    B.batch.vertexType = 0;
    B.batch.textureKind = 1;
    B.batch.skip = 0;
    return 0;
}

int Graphics_D3D11_ReleaseStandardVertexBuffer() {
    // The buffer is unmapped before release and unbound if current. The batch pointers are cleared
    // so that no later write goes through a stale mapping.
    if (B.batch.mapped != nullptr) {
        D3D11DeviceContext_Unmap(B.standardVertexBuffer, 0);
    }
    if (D3D11State.vertexBuffer == B.standardVertexBuffer && B.standardVertexBuffer != nullptr) {
        Graphics_D3D11_SetVertexBuffer(nullptr, 0);
    }
    D3D11_ReleaseBuffer(B.standardVertexBuffer);
    B.batch.mapped = nullptr;
    B.batch.cursor = nullptr;
    B.batch.count = 0;
    return 0;
}

int Graphics_D3D11_ReserveGeneralVertexBuffer(uint32_t bytes) {
    if (NoDevice()) {
        return -1;
    }
    return ReserveBuffer(B.generalVertexBuffer, B.generalVertexSize, bytes, D3D11_BIND_VERTEX_BUFFER,
                         "汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n");
}

int Graphics_D3D11_ReserveGeneralIndexBuffer(uint32_t bytes, int format) {
    if (NoDevice()) {
        return -1;
    }
    // Each index width has its own buffer and size: R16_UINT uses the 16-bit pair, and any other
    // format the 32-bit pair.
    const bool narrow = format == DXGI_FORMAT_R16_UINT;
    return ReserveBuffer(narrow ? B.generalIndexBuffer16 : B.generalIndexBuffer32,
                         narrow ? B.generalIndexSize16 : B.generalIndexSize32, bytes, D3D11_BIND_INDEX_BUFFER,
                         "汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n");
}

int Graphics_D3D11_ReleaseGeneralVertexBuffer() {
    if (D3D11State.vertexBuffer == B.generalVertexBuffer && B.generalVertexBuffer != nullptr) {
        Graphics_D3D11_SetVertexBuffer(nullptr, 0);
    }
    D3D11_ReleaseBuffer(B.generalVertexBuffer);
    B.generalVertexSize = 0;
    return 0;
}

int Graphics_D3D11_ReleaseGeneralIndexBuffer(int format) {
    ID3D11Buffer *&buffer = format == DXGI_FORMAT_R16_UINT ? B.generalIndexBuffer16 : B.generalIndexBuffer32;
    if (D3D11State.indexBuffer == buffer && buffer != nullptr) {
        Graphics_D3D11_SetIndexBuffer(nullptr, D3D11State.indexFormat);
    }
    D3D11_ReleaseBuffer(buffer);
    (format == DXGI_FORMAT_R16_UINT ? B.generalIndexSize16 : B.generalIndexSize32) = 0;
    return 0;
}

int Graphics_D3D11_MapStandardVertexBuffer() {
    if (B.standardVertexBuffer == nullptr) {
        return -1;
    }
    // Maps only when not already mapped, but the cursor always returns to the start of the
    // mapping.
    if (B.batch.mapped == nullptr) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (D3D11DeviceContext_Map(B.standardVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) {
            return -1;
        }
        B.batch.mapped = static_cast<uint8_t *>(mapped.pData);
    }
    B.batch.cursor = B.batch.mapped;
    return 0;
}

int Graphics_D3D11_ApplyDeviceStates() {
    if (NoDevice()) {
        return -1;
    }
    // Samplers, rasterizer, depth-stencil and blend states are applied first, then every non-null
    // constant buffer is updated, so values from the setters reach the device before the draw.
    Graphics_D3D11_ApplySamplerStates();
    Graphics_D3D11_ApplyRasterizerState();
    Graphics_D3D11_ApplyDepthStencilState();
    Graphics_D3D11_ApplyBlendState();
    for (D3D11ConstantBuffer *buffer : D3D11ConstantBuffers.buffers) {
        if (buffer != nullptr) {
            Graphics_D3D11_UpdateConstantBuffer(buffer);
        }
    }
    return 0;
}

int Graphics_D3D11_FlushVertexBuffer(int nextVertexType, int async) {
    // With async set, the call is posted as a main-thread request whose callback runs this
    // function again with async 0 and the same next vertex type.
    if (async != 0) {
        struct Request {
            MainThreadRequest head;
            int nextVertexType;
        } request{{[](MainThreadRequest *head) {
                       return Graphics_D3D11_FlushVertexBuffer(reinterpret_cast<Request *>(head)->nextVertexType, 0);
                   },
                   0, 0},
                  nextVertexType};
        return RequestMainThreadCall(&request.head);
    }
    if (NoDevice()) {
        return -1;
    }
    D3D11VertexBatch &batch = B.batch;
    // A batch is drawn only when it has vertices, the library is not ending, skip is 0 and the
    // buffer exists; otherwise its vertices are dropped.
    if (batch.count > 0 && GetLibraryEndFlag() == 0 && batch.skip == 0 && B.standardVertexBuffer != nullptr) {
        const int format = D3D11BatchFormat(batch.vertexType, batch.textureKind);
        // The buffer is unmapped before it is bound and drawn, as Direct3D 11 requires for a
        // resource the GPU reads.
        if (batch.mapped != nullptr) {
            D3D11DeviceContext_Unmap(B.standardVertexBuffer, 0);
            batch.mapped = nullptr;
        }
        UseFormat(format, batch.topology);
        Graphics_D3D11_ResetGeometryShader();
        Graphics_D3D11_SetVertexBuffer(B.standardVertexBuffer, D3D11VertexFormats[format].stride);
        Graphics_D3D11_ApplyDeviceStates();
        D3D11DeviceContext_Draw(static_cast<uint32_t>(batch.count));
        ++GraphicsScreen.drawCallCount;
    }
    // A negative next type keeps the current one. The count is cleared and the buffer is mapped
    // again with discard whether or not anything was drawn, so the next batch starts at the
    // beginning.
    if (nextVertexType >= 0) {
        batch.vertexType = nextVertexType;
    }
    batch.count = 0;
    Graphics_D3D11_MapStandardVertexBuffer();
    return 0;
}

uint8_t *Graphics_D3D11_ReserveBatchVertices(int vertexType, int topology, int count) {
    D3D11VertexBatch &batch = B.batch;
    const int format = D3D11BatchFormat(vertexType, batch.textureKind);
    const int limit = D3D11VertexFormats[format].perBuffer;
    // count must be below the limit, so a single call never takes a whole buffer.
    if (NoDevice() || count <= 0 || count >= limit) {
        return nullptr; // never more than limit - 1 vertices in a batch
    }
    // A change of vertex type or topology, or a batch that would reach the limit, flushes first.
    // The pending vertices are drawn with the old topology, and the new one is stored afterwards.
    if (batch.vertexType != vertexType || batch.topology != topology || batch.count + count >= limit) {
        Graphics_D3D11_FlushVertexBuffer(vertexType, 0);
        batch.topology = topology;
    }
    if (batch.mapped == nullptr && Graphics_D3D11_MapStandardVertexBuffer() != 0) {
        return nullptr;
    }
    // Example: with format 1 (stride 28), 10 vertices pending and 4 requested, this returns mapped
    // + 280, the count becomes 14 and the cursor is left at mapped + 392.
    uint8_t *at = batch.mapped + static_cast<size_t>(batch.count) * D3D11VertexFormats[format].stride;
    batch.count += count;
    batch.cursor = at + static_cast<size_t>(count) * D3D11VertexFormats[format].stride;
    return at;
}

int Graphics_D3D11_DrawUserVertices(int format, int topology, const void *vertices, int count) {
    if (NoDevice() || format < 0 || format >= kD3D11VertexFormatCount || vertices == nullptr || count <= 0) {
        return -1;
    }
    // Data above 1 GiB (0x40000000 bytes) is refused before the general buffer is grown. The
    // vertices are copied in and drawn at once.
    const size_t bytes = static_cast<size_t>(count) * D3D11VertexFormats[format].stride;
    if (bytes > 0x40000000u || Graphics_D3D11_ReserveGeneralVertexBuffer(static_cast<uint32_t>(bytes)) != 0 ||
        FillBuffer(B.generalVertexBuffer, vertices, bytes) != 0) {
        return -1;
    }
    UseFormat(format, topology);
    Graphics_D3D11_SetVertexBuffer(B.generalVertexBuffer, D3D11VertexFormats[format].stride);
    Graphics_D3D11_ApplyDeviceStates();
    D3D11DeviceContext_Draw(static_cast<uint32_t>(count));
    ++GraphicsScreen.drawCallCount;
    return 0;
}

int Graphics_D3D11_DrawUserIndexedVertices(const void *vertices, int vertexCount, const uint16_t *indices,
                                           int indexCount) {
    if (NoDevice() || vertices == nullptr || indices == nullptr || vertexCount <= 0 || indexCount <= 0 ||
        vertexCount > 0x1000000 || indexCount > 0x10000000) {
        return -1;
    }
    // These vertices always use format 1's 28-byte stride and 16-bit indices, and are drawn as a
    // triangle strip from index 0. The caps keep both byte counts within 32 bits.
    const size_t vertexBytes = static_cast<size_t>(vertexCount) * 28;
    const size_t indexBytes = static_cast<size_t>(indexCount) * 2;
    if (Graphics_D3D11_ReserveGeneralVertexBuffer(static_cast<uint32_t>(vertexBytes)) != 0 ||
        Graphics_D3D11_ReserveGeneralIndexBuffer(static_cast<uint32_t>(indexBytes), DXGI_FORMAT_R16_UINT) != 0 ||
        FillBuffer(B.generalVertexBuffer, vertices, vertexBytes) != 0 ||
        FillBuffer(B.generalIndexBuffer16, indices, indexBytes) != 0) {
        return -1;
    }
    UseFormat(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    Graphics_D3D11_ResetGeometryShader();
    Graphics_D3D11_SetVertexBuffer(B.generalVertexBuffer, 28);
    Graphics_D3D11_SetIndexBuffer(B.generalIndexBuffer16, DXGI_FORMAT_R16_UINT);
    Graphics_D3D11_ApplyDeviceStates();
    D3D11DeviceContext_DrawIndexed(static_cast<uint32_t>(indexCount), 0, 0);
    ++GraphicsScreen.drawCallCount;
    return 0;
}

int Graphics_D3D11_SetupDrawState(int flags) {
    if (NoDevice()) {
        return -1;
    }
    D3D11DeviceState &S = D3D11State;
    S.stateChanged = 0;
    DrawSettings.stateChanged = 0;
    const auto f = static_cast<uint32_t>(flags);

    // Lighting and material.
    if ((f & kDrawFlagLighting) != 0 && Transforms.lightingOff == 0) {
        // Changed lights are reapplied through ApplyLights; otherwise lighting is only switched on
        // if it is off. Without the lighting flag, or with lightingOff set, lighting is switched
        // off.
        if (Transforms.lightsChanged != 0) {
            ApplyLights();
        } else if (S.lightingEnable == 0) {
            Graphics_D3D11_SetLightingEnable(1);
        }
    } else if (S.lightingEnable != 0) {
        Graphics_D3D11_SetLightingEnable(0);
    }
    if (Transforms.materialChanged != 0) {
        Transforms.materialChanged = 0;
        D3D11Material material;
        // The material is copied bytewise, so Transforms.material must share D3D11Material's
        // layout. The null colour source gives a zero block.
        std::memcpy(&material, &Transforms.material, sizeof material);
        Graphics_D3D11_SetMaterial(material, nullptr);
    }
    // The colour-source block of the core is all zero: both vertex colours are used.
    Graphics_D3D11_SetUseVertexDiffuseColor(1);
    Graphics_D3D11_SetUseVertexSpecularColor(1);
    Graphics_D3D11_SetSpecularEnable((f & kDrawFlagSpecular) != 0 ? 1 : 0);

    // Depth: the 2D set with 0x800, else the 3D set.
    const bool second = (f & kDrawFlagSecondDepth) != 0;
    // When depth is disabled, writes are turned off too, and the compare and bias settings are
    // left as they were.
    const int depthEnable = second ? DrawSettings.depth2DEnable : Transforms.depthEnable;
    if (depthEnable != 0) {
        Graphics_D3D11_SetDepthEnable(1);
        Graphics_D3D11_SetDepthWriteEnable(second ? DrawSettings.depth2DWrite : Transforms.depthWrite);
        Graphics_D3D11_SetDepthFunc(second ? DrawSettings.depth2DCompare : Transforms.depthCompare);
        Graphics_D3D11_SetDepthBias(second ? DrawSettings.depth2DBias : Transforms.depthBias);
    } else {
        Graphics_D3D11_SetDepthEnable(0);
        Graphics_D3D11_SetDepthWriteEnable(0);
    }
    Graphics_D3D11_SetFillMode(Transforms.fillMode);
    // Fog follows Transforms.fogEnable only when the fog flag is set.
    Graphics_D3D11_SetFogEnableState((f & kDrawFlagFog) != 0 ? Transforms.fogEnable : 0);

    // Blend and shader selection.
    if ((f & kDrawFlagOwnBlend) == 0) {
        int alphaMatters = 0;
        int cutOut = 0;
        // alphaMatters and cutOut are set only for textured image draws that ask for image alpha
        // or cut-out. A blend row other than 0 and 8, or samplingMode 1 without the point-sampled
        // flag, forces alphaMatters with cutOut 0; otherwise each follows its own flag.
        if ((f & (kDrawFlagImage | kDrawFlagTextured)) == (kDrawFlagImage | kDrawFlagTextured) &&
            (f & (kDrawFlagImageAlpha | kDrawFlagImageCutOut)) != 0) {
            const int mode = BlendModeRow(DrawSettings.blendMode);
            if ((mode != 0 && mode != 8) || ((f & kDrawFlagPointSampled) == 0 && DrawSettings.samplingMode == 1)) {
                alphaMatters = 1;
            } else {
                alphaMatters = (f & kDrawFlagImageAlpha) != 0 ? 1 : 0;
                cutOut = (f & kDrawFlagImageCutOut) != 0 ? 1 : 0;
            }
        }
        Graphics_D3D11_SetBlendVariantFlag(DrawSettings.blendVariant);
        Graphics_D3D11_SetKeepDestAlpha(DrawSettings.keepDestAlpha);
        Graphics_D3D11_SetBlendSettings(DrawSettings.blendMode, DrawSettings.customBlend, cutOut, alphaMatters);
        Graphics_D3D11_SetAlphaTest(DrawSettings.alphaTestMode, DrawSettings.alphaTestRef);
        // Shaders are chosen again only when the selection or texture changed, or when hardware is
        // in use and no pixel shader has been chosen.
        if (S.selectionDirty != 0 || S.textureChanged != 0 || (IsHardwareInUse() && S.pixelShaderChosen == 0)) {
            Graphics_D3D11_ApplyDrawShaders();
        }
    }

    Graphics_D3D11_SetSamplerDrawMode(DrawSettings.samplingMode);
    // anisotropyMemo keeps the maximum anisotropy from being set again on every draw.
    if (S.anisotropyMemo != DrawSettings.maxAnisotropy) {
        Graphics_D3D11_SetMaxAnisotropy(DrawSettings.maxAnisotropy, -1);
    }

    if ((f & kDrawFlagCull) != 0) {
        Graphics_D3D11_SetCullMode(Transforms.cullMode);
    } else {
        // Without the cull flag, cull mode 0 is set.
        Graphics_D3D11_SetCullMode(0);
    }

    if ((f & kDrawFlagAddressModes) != 0) {
        for (int i = 0; i < kD3D11SamplerSlots; ++i) {
            const int u = Transforms.addressU[i];
            const int v = Transforms.addressV[i];
            // When U and V match, one UVW call is made, and only if the sampler differs. When they
            // differ, U and V are set separately on every call.
            if (u == v) {
                if (S.samplers[i].desc.AddressU != u || S.samplers[i].desc.AddressV != u) {
                    Graphics_D3D11_SetSamplerAddressUVW(u, i);
                }
            } else {
                Graphics_D3D11_SetSamplerAddressU(u, i);
                Graphics_D3D11_SetSamplerAddressV(v, i);
            }
        }
    } else {
        // Without the address-mode flag, only sampler slots 0 to 3 are forced to clamp, and only
        // when they are not already clamped.
        for (int i = 0; i < 4; ++i) {
            if (S.samplers[i].desc.AddressU != D3D11_TEXTURE_ADDRESS_CLAMP ||
                S.samplers[i].desc.AddressV != D3D11_TEXTURE_ADDRESS_CLAMP) {
                Graphics_D3D11_SetSamplerAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, i);
            }
        }
    }
    // The flags are stored in lastFlags and returned unchanged.
    S.lastFlags = flags;
    return flags;
}
