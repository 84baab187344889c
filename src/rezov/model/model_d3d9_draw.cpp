// Model drawing on Direct3D 9: the render set-up around one model, and the
// draw of one mesh. A triangle list is drawn by the built-in model shaders
// from the device buffers (world or bone matrices in vertex constants, many
// pack-draw instances per call), or, without shaders or buffers and always
// for CPU-skinned lists, transformed on the CPU into its vertex image and
// drawn from memory with a fixed vertex format. The toon outline follows as
// a second pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "rezov/base/handle.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/d3d9/model_draw_state.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/user_shader_draw.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_math.h"
#include "rezov/model/model_system.h"

namespace {

// Bone and world matrices live in vertex float registers 94..255, three each.
constexpr int kMatrixRegister = 94;
constexpr int kMatrixSlots = 54;
constexpr int kOutlineWidthRegister = 42;
constexpr int kPixelParamRegister = 22;
constexpr uint32_t kOutlineFvf = 0x42; // position, diffuse
// Texture-set bits of the vertex image's format: n mesh sets plus the two
// toon-ramp sets, every one of four floats.
constexpr uint32_t kImageSetBits[7] = {0xa0200, 0x2a0300, 0xaa0400, 0x2aa0500, 0xaaa0600, 0x2aaa0700, 0xaaaa0800};

// The model system's switch between the built-in model shaders and the
// user's own, shared by both renderers.
bool UserShaderMode() {
    return ModelD3D11UseUserShaders != 0;
}

D3DMATRIX ToDevice(const Matrix4x4F &m) {
    D3DMATRIX out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

Matrix4x4F IdentityF() {
    Matrix4x4F m;
    CreateIdentityMatrixF(&m);
    return m;
}

Matrix4x4F FromRecord(const float record[4][4]) {
    Matrix4x4F m;
    std::memcpy(m.m, record, sizeof m.m);
    return m;
}

uint8_t *Aligned16(void *pointer) {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    return reinterpret_cast<uint8_t *>((address + 15) & ~uintptr_t{15});
}

// Any output row of the 3 x 3 part whose squared length is off 1: the
// software toon lighting must then renormalise its normals.
bool RowsScaled(const double rows[3][3]) {
    for (int r = 0; r < 3; ++r) {
        const double sum = rows[r][0] * rows[r][0] + rows[r][1] * rows[r][1] + rows[r][2] * rows[r][2];
        if (sum < 0.999 || sum > 1.001) {
            return true;
        }
    }
    return false;
}

bool MatrixScaled(const ModelMatrix *m) {
    double rows[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rows[r][c] = ModelDoubleMatrix ? m->d.m[r][c] : m->f.m[r][c];
        }
    }
    return RowsScaled(rows);
}

bool DrawingIntoShadowMap() {
    const DxHandleValue target = GetDrawTarget();
    return target > 0 && HandleTypeOf(target) == kHandleTypeShadowMap;
}

void CountDraw() {
    ++GraphicsScreen.drawCallCount;
}

int NormalMapDigit(int vertexCode) {
    return (vertexCode / 160) % 2;
}
int BoneDigit(int vertexCode) {
    return (vertexCode / 320) % 3;
}

// The state of one mesh draw shared by its lists and both passes.
struct MeshDraw {
    ModelMesh *mesh;
    ModelFrame *frame;
    ModelHandleData *model;
    ModelBaseHandleData *base;
    bool fold; // double matrices combined with the view on the CPU (not with shadow maps in use)
    ModelShaderCodes codes;
    D3D9DrawStateBlock block;
    int specular;
    int mode; // -1 none yet, 0 fixed function, 1 shaders
    bool outline;
    float width;
    uint32_t outlineColour;
};

void SetViewIdentity() {
    Graphics_D3D9_SetViewMatrix(ToDevice(IdentityF()));
}
void RestoreView() {
    Graphics_D3D9_SetViewMatrix(ToDevice(Transforms.view.f));
}

void UploadMatrices(const Matrix3x4F *rows, int count) {
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexFloat, 0, kMatrixRegister, rows, count * 3, 0);
}

// The mesh's draw-state set-up for the pass and path, once per change of path.
void SetupStages(MeshDraw &d, int programmable) {
    if (d.mode == programmable) {
        return;
    }
    if (d.outline) {
        MV1_D3D9_SetupOutlineStages(d.mesh, &d.block, static_cast<uint8_t>(programmable));
    } else {
        MV1_D3D9_SetupMeshTextures(&d.block, d.mesh, static_cast<uint8_t>(programmable), d.specular);
    }
    d.mode = programmable;
}

// Binds the user's or the built-in shaders of the codes; false sends the list to the fixed path.
bool BindShaders(ModelShaderCodes codes) {
    int vertexCode = codes.vertex;
    int pixelCode = codes.pixel;
    if (UserShaderMode()) {
        if (DrawSettings.vertexShader > 0) {
            if (Graphics_D3D9_SetUserVertexShader(DrawSettings.vertexShader) < 0) {
                return false;
            }
            vertexCode = -1;
        }
        if (DrawSettings.pixelShader > 0) {
            if (Graphics_D3D9_SetUserPixelShader(DrawSettings.pixelShader) < 0) {
                return false;
            }
            pixelCode = -1;
        }
    }
    if (Graphics_D3D9_SetupModelShaders(vertexCode, codes.declaration, pixelCode, codes.pixel2) == 0) {
        return false;
    }
    Graphics_D3D9_SetModelVertexDeclaration(NormalMapDigit(codes.vertex), BoneDigit(codes.vertex), 2);
    return true;
}

ModelTriangleList *OwnList(const MeshDraw &d, int index) {
    return d.mesh->firstTriangleList != nullptr ? &d.mesh->firstTriangleList[index] : nullptr;
}

bool HasDeviceBuffers(const ModelTriangleListBase &list) {
    return list.buffer != nullptr && list.buffer->vertexBuffer != nullptr && list.buffer->indexBuffer != nullptr;
}

// The list's index run of the pass: start index and index count.
void IndexRun(const MeshDraw &d, const ModelTriangleListBase &list, int *start, int *count) {
    *start = d.outline ? list.firstOutlineIndex : list.firstIndex;
    *count = d.outline ? list.outlineIndexCount : list.indexCount;
}

// Buffers, stages and index buffer of a shader-path draw; the base vertex of the draw.
int BindBuffers(MeshDraw &d, const ModelTriangleListBase &list, ModelTriangleList *own) {
    auto *ownBuffer = own != nullptr ? static_cast<IDirect3DVertexBuffer9 *>(own->device.vertexBuffer) : nullptr;
    Graphics_D3D9_SetVertexBuffer(
        ownBuffer != nullptr ? ownBuffer : static_cast<IDirect3DVertexBuffer9 *>(list.buffer->vertexBuffer),
        static_cast<uint32_t>(list.buffer->vertexStride));
    SetupStages(d, 1);
    Graphics_D3D9_SetIndexBuffer(static_cast<IDirect3DIndexBuffer9 *>(list.buffer->indexBuffer));
    return ownBuffer != nullptr ? 0 : list.firstVertex;
}

void DrawIndexed(int baseVertex, const ModelTriangleListBase &list, int start, int count, int copies) {
    D3D9Device_DrawIndexedPrimitive(baseVertex, static_cast<uint32_t>(list.vertexCount * copies),
                                    static_cast<uint32_t>(start), static_cast<uint32_t>(count / 3 * copies));
    CountDraw();
}

// A bone of the list's palette as the frame's skinning matrix, or null when out of range.
const ModelMatrix *PaletteMatrix(const MeshDraw &d, const ModelTriangleListBase &list, int i) {
    const int at = list.bonePalette != nullptr ? list.bonePalette[i] : -1;
    if (at < 0 || at >= d.frame->base->usedMatrixCount || d.frame->usedMatrices == nullptr) {
        return nullptr;
    }
    return static_cast<const ModelMatrix *>(d.frame->usedMatrices[at]);
}

// Pack drawing: the model's instances in batches of at most the list's copy count.
bool DrawPack(MeshDraw &d, const ModelTriangleListBase &list, int baseVertex, int start, int count) {
    const bool rigid = list.vertexKind == 0;
    const int perInstance = d.base->packMatrixCount;
    const int bones = rigid ? 1 : list.matrixCount;
    if (d.model->packMatrices == nullptr || bones <= 0 || perInstance <= 0) {
        return true;
    }
    // Pack-matrix slots of every matrix an instance uploads, checked first.
    int slots[kMatrixSlots];
    if (rigid) {
        slots[0] = static_cast<int>(d.frame - d.model->frames) + d.base->firstPackMatrix;
        if (slots[0] < 0 || slots[0] >= perInstance) {
            return false;
        }
    } else {
        if (bones > kMatrixSlots) {
            return false;
        }
        for (int i = 0; i < bones; ++i) {
            const ModelMatrix *m = PaletteMatrix(d, list, i);
            if (m == nullptr) {
                return false;
            }
            slots[i] = static_cast<int>(m - d.model->matrices);
            if (slots[i] < 0 || slots[i] >= perInstance) {
                return false;
            }
        }
    }
    // The device buffers hold the copy count's copies; the constants bound a batch too.
    const int batchLimit = std::min(list.packCopyCount, kMatrixSlots / bones);
    if (batchLimit <= 0) {
        return false;
    }
    Matrix3x4F rows[kMatrixSlots];
    const Matrix3x4F *instance = d.model->packMatrices;
    int remaining = d.model->packInstanceCount;
    while (remaining > 0) {
        const int n = std::min(batchLimit, remaining);
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < bones; ++i) {
                rows[k * bones + i] = instance[slots[i]];
            }
            instance += perInstance;
        }
        UploadMatrices(rows, n * bones);
        DrawIndexed(baseVertex, list, start, count, n);
        remaining -= n;
    }
    return true;
}

// Shader path of a list; false when it cannot be taken (the fixed path runs then).
bool DrawWithShaders(MeshDraw &d, int index) {
    const ModelTriangleListBase &list = d.mesh->base->triangleLists[index];
    if (!MV1_D3D9_ShadersInUse() || !HasDeviceBuffers(list)) {
        return false;
    }
    const bool skinned = list.vertexKind != 0 || d.base->packDraw != 0;
    ModelShaderCodes codes = d.codes;
    if (skinned) {
        const bool eight = list.vertexKind == 2;
        codes.vertex += eight ? 640 : 320;
        codes.declaration += eight ? 16 : 8;
    }
    if (skinned && list.vertexKind != 0 && d.base->packDraw == 0) {
        if (list.matrixCount <= 0 || list.matrixCount > kMatrixSlots) {
            return true; // nothing to draw with; not a case for the fixed path either
        }
    }
    if (!BindShaders(codes)) {
        return false;
    }
    ModelTriangleList *own = OwnList(d, index);
    const int baseVertex = BindBuffers(d, list, own);
    int start = 0, count = 0;
    IndexRun(d, list, &start, &count);

    if (d.base->packDraw != 0) {
        DrawPack(d, list, baseVertex, start, count);
        return true;
    }
    if (!skinned) {
        const Matrix3x4F rows = ModelMatrixRows(&d.frame->localToWorld, d.fold);
        UploadMatrices(&rows, 1);
    } else {
        Matrix3x4F rows[kMatrixSlots];
        for (int i = 0; i < list.matrixCount; ++i) {
            const ModelMatrix *m = PaletteMatrix(d, list, i);
            if (m == nullptr) {
                return true; // a bone past the frame's matrices: the list is not drawn
            }
            rows[i] = ModelMatrixRows(m, d.fold);
        }
        UploadMatrices(rows, list.matrixCount);
    }
    if (d.fold) {
        SetViewIdentity();
    }
    DrawIndexed(baseVertex, list, start, count, 1);
    if (d.fold) {
        RestoreView();
    }
    return true;
}

// ---------------------------------------------------------------------------
// CPU paths

// A weighted sum of bone matrices, in doubles.
struct Blend {
    double m[3][4];
    void Set(const ModelMatrix *matrix, double weight) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                m[r][c] = weight * (ModelDoubleMatrix ? matrix->d.m[r][c] : matrix->f.m[r][c]);
            }
        }
    }
    void Add(const ModelMatrix *matrix, double weight) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                m[r][c] += weight * (ModelDoubleMatrix ? matrix->d.m[r][c] : matrix->f.m[r][c]);
            }
        }
    }
    // Position (with the offset) and normal (3 x 3 part only, not renormalised) into the image.
    void Apply(const float position[3], const float normal[3], uint8_t *out) const {
        float result[6];
        for (int r = 0; r < 3; ++r) {
            result[r] =
                static_cast<float>(m[r][0] * position[0] + m[r][1] * position[1] + m[r][2] * position[2] + m[r][3]);
            result[3 + r] = static_cast<float>(m[r][0] * normal[0] + m[r][1] * normal[1] + m[r][2] * normal[2]);
        }
        std::memcpy(out, result, sizeof result);
    }
};

// The device's world becomes the identity for vertices already in world space, once per run of such lists.
void UseIdentityWorld() {
    if (ModelDrawIdentityWorld == 0) {
        ApplyWorldMatrixRecord(IdentityF());
        ModelDrawIdentityWorld = 1;
    }
}

// The frame's world record (row vectors), made once per change of the frame matrix.
const float (*WorldRecord(ModelFrame *frame))[4] {
    if (frame->worldMatrixValid == 0) {
        ConvertModelMatrixTo4x4F(frame->worldMatrix, &frame->localToWorld);
        frame->worldMatrixValid = 1;
    }
    return frame->worldMatrix;
}

bool ToonMaterial(const MeshDraw &d) {
    const ModelMaterialBase *material = d.mesh->base->material;
    return material != nullptr && (material->type == 1 || material->type == 2);
}

// Rigid list: the image holds the list's own positions (those of the
// model's shape-deformed copy when it has one), the world goes to the device.
bool TransformRigid(MeshDraw &d, ModelTriangleListBase &list, ModelTriangleList *own) {
    const float(*record)[4] = WorldRecord(d.frame);
    ApplyWorldMatrixRecord(FromRecord(record));
    ModelDrawIdentityWorld = 0;
    if (!MV1_D3D9_SetupVertexImage(&list)) {
        return false;
    }
    uint8_t *image = MV1_D3D9_VertexImage(&list);
    if (own != nullptr && own->positions != nullptr) {
        const uint8_t *entries = Aligned16(own->positions);
        for (int v = 0; v < list.vertexCount; ++v) {
            std::memcpy(image + static_cast<size_t>(v) * list.systemVertexStride, entries + static_cast<size_t>(v) * 32,
                        12);
        }
    }
    if (!d.outline && ToonMaterial(d)) {
        double rows[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                rows[r][c] = record[c][r];
            }
        }
        const Matrix4x4F matrix = FromRecord(record);
        MV1_D3D9_LightVertexImage(&list, RowsScaled(rows) ? 1 : 0, &matrix);
    }
    return true;
}

// Four- and eight-bone lists blended on the CPU into world space.
bool TransformSkinned(MeshDraw &d, ModelTriangleListBase &list, ModelTriangleList *own) {
    UseIdentityWorld();
    const int bones = list.matrixCount;
    if (bones <= 0 || bones > 256 || !MV1_D3D9_SetupVertexImage(&list)) {
        return false;
    }
    const ModelMatrix *table[256];
    for (int i = 0; i < bones; ++i) {
        table[i] = PaletteMatrix(d, list, i);
        if (table[i] == nullptr) {
            return false;
        }
    }
    const bool eight = list.vertexKind == 2;
    const int entrySize = eight ? 64 : 48;
    const int positionAt = eight ? 48 : 16;
    uint8_t *source = Aligned16(own != nullptr && own->positions != nullptr ? own->positions : list.positions);
    uint8_t *image = MV1_D3D9_VertexImage(&list);
    // Every bone byte is checked before anything is written.
    for (int v = 0; v < list.vertexCount; ++v) {
        const uint8_t *entry = source + static_cast<size_t>(v) * entrySize;
        for (int k = 0; k < (eight ? 8 : 4); ++k) {
            if (entry[k < 4 ? 44 + k : 56 + k] >= bones) {
                return false;
            }
        }
    }
    for (int v = 0; v < list.vertexCount; ++v) {
        const uint8_t *entry = source + static_cast<size_t>(v) * entrySize;
        float weights[8] = {};
        std::memcpy(weights, entry, eight ? 32 : 16);
        uint8_t index[8];
        std::memcpy(index, entry + 44, 4);
        if (eight) {
            std::memcpy(index + 4, entry + 60, 4);
        }
        float position[3], normal[3];
        std::memcpy(position, entry + positionAt, 12);
        std::memcpy(normal, entry + 32, 12);
        Blend blend;
        blend.Set(table[index[0]], weights[0] == 1.0f ? 1.0 : weights[0]);
        if (weights[0] != 1.0f) {
            for (int k = 1; k < (eight ? 8 : 4); ++k) {
                if (weights[k] != 0.0f) {
                    blend.Add(table[index[k]], weights[k]);
                }
            }
        }
        blend.Apply(position, normal, image + static_cast<size_t>(v) * list.systemVertexStride);
    }
    if (!d.outline && ToonMaterial(d)) {
        bool scaled = false;
        for (int i = 0; i < bones && !scaled; ++i) {
            scaled = MatrixScaled(table[i]);
        }
        MV1_D3D9_LightVertexImage(&list, scaled ? 1 : 0, nullptr);
    }
    return true;
}

// Bone-list lists: (bone, weight) pairs naming the frame's skinning matrices directly.
bool TransformBoneList(MeshDraw &d, ModelTriangleListBase &list, ModelTriangleList *own) {
    UseIdentityWorld();
    const int stride = list.cpuPositionSize;
    const int pairs = list.maxBonePairs;
    const int matrices = d.frame->base->usedMatrixCount;
    if (stride < 40 || pairs < 1 || 32 + pairs * 8 > stride || d.frame->usedMatrices == nullptr ||
        !MV1_D3D9_SetupVertexImage(&list)) {
        return false;
    }
    auto matrixAt = [&](int bone) { return static_cast<const ModelMatrix *>(d.frame->usedMatrices[bone]); };
    uint8_t *source = Aligned16(own != nullptr && own->positions != nullptr ? own->positions : list.positions);
    // Every bone the sums read is checked before anything is written.
    for (int v = 0; v < list.vertexCount; ++v) {
        const uint8_t *entry = source + static_cast<size_t>(v) * stride;
        for (int p = 0; p < pairs; ++p) {
            int32_t bone;
            std::memcpy(&bone, entry + 32 + p * 8, 4);
            if (bone == -1 && p > 0) {
                break;
            }
            if (bone < 0 || bone >= matrices) {
                return false;
            }
        }
    }
    uint8_t *image = MV1_D3D9_VertexImage(&list);
    for (int v = 0; v < list.vertexCount; ++v) {
        const uint8_t *entry = source + static_cast<size_t>(v) * stride;
        float position[3], normal[3];
        std::memcpy(position, entry, 12);
        std::memcpy(normal, entry + 16, 12);
        int32_t bone;
        float weight;
        std::memcpy(&bone, entry + 32, 4);
        std::memcpy(&weight, entry + 36, 4);
        Blend blend;
        blend.Set(matrixAt(bone), weight == 1.0f ? 1.0 : weight);
        if (weight != 1.0f) {
            for (int p = 1; p < pairs; ++p) {
                std::memcpy(&bone, entry + 32 + p * 8, 4);
                std::memcpy(&weight, entry + 36 + p * 8, 4);
                if (bone == -1) {
                    break;
                }
                if (weight != 0.0f) {
                    blend.Add(matrixAt(bone), weight);
                }
            }
        }
        blend.Apply(position, normal, image + static_cast<size_t>(v) * list.systemVertexStride);
    }
    if (!d.outline && ToonMaterial(d)) {
        bool scaled = false;
        for (int i = 0; i < matrices && !scaled; ++i) {
            scaled = MatrixScaled(matrixAt(i));
        }
        MV1_D3D9_LightVertexImage(&list, scaled ? 1 : 0, nullptr);
    }
    return true;
}

void ClearShadersAndBuffers() {
    Graphics_D3D9_SetVertexShader(nullptr, 0);
    Graphics_D3D9_SetPixelShader(nullptr, 0);
    Graphics_D3D9_SetIndexBuffer(nullptr);
    Graphics_D3D9_SetVertexBuffer(nullptr, 0);
}

void MemoryDraw(const MeshDraw &d, const ModelTriangleListBase &list) {
    const int sets = d.mesh->base->uvSetCount;
    ClearShadersAndBuffers();
    Graphics_D3D9_SetFVF(kModelD3D9FvfBase | kImageSetBits[sets]);
    D3D9Device_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(list.vertexCount),
                                      static_cast<uint32_t>(list.indexCount / 3), list.indices, D3DFMT_INDEX16,
                                      MV1_D3D9_VertexImage(&list), static_cast<uint32_t>(list.systemVertexStride));
    CountDraw();
}

// The outline shell from the vertex image: positions pushed out along the
// normals by the width, in the outline colour.
void OutlineMemoryDraw(const MeshDraw &d, ModelTriangleListBase &list) {
    if (!MV1_D3D9_SetupOutlinePositions(&list) || list.outlineIndices == nullptr) {
        return;
    }
    const uint8_t *image = MV1_D3D9_VertexImage(&list);
    uint8_t *out = Aligned16(MV1_D3D9_OutlinePositions(&list));
    for (int v = 0; v < list.vertexCount; ++v) {
        float pn[6];
        std::memcpy(pn, image + static_cast<size_t>(v) * list.systemVertexStride, sizeof pn);
        const float position[3] = {pn[0] + d.width * pn[3], pn[1] + d.width * pn[4], pn[2] + d.width * pn[5]};
        std::memcpy(out + static_cast<size_t>(v) * 16, position, 12);
        std::memcpy(out + static_cast<size_t>(v) * 16 + 12, &d.outlineColour, 4);
    }
    ClearShadersAndBuffers();
    Graphics_D3D9_SetFVF(kOutlineFvf);
    D3D9Device_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(list.vertexCount),
                                      static_cast<uint32_t>(list.outlineIndexCount / 3), list.outlineIndices,
                                      D3DFMT_INDEX16, out, 16);
    CountDraw();
}

void DrawOnCpu(MeshDraw &d, int index) {
    ModelTriangleListBase &list = d.mesh->base->triangleLists[index];
    ModelTriangleList *own = OwnList(d, index);
    SetupStages(d, 0);
    Graphics_D3D9_ResetVertexShader(0);
    Graphics_D3D9_ResetPixelShader(0);
    bool ready = false;
    // The outline reuses the vertices its main pass transformed; without a
    // main pass on the CPU (main pass off, or drawn by shaders) they are made here.
    const bool transform = !d.outline || list.transformed == 0;
    switch (list.vertexKind) {
    case 0:
        ready = TransformRigid(d, list, own);
        break;
    case 1:
    case 2:
        ready = transform ? TransformSkinned(d, list, own) : (UseIdentityWorld(), true);
        break;
    default:
        ready = transform ? TransformBoneList(d, list, own) : (UseIdentityWorld(), true);
        break;
    }
    if (!ready || MV1_D3D9_VertexImage(&list) == nullptr) {
        return;
    }
    list.transformed = 1;
    if (d.outline) {
        OutlineMemoryDraw(d, list);
    } else {
        MemoryDraw(d, list);
    }
}

// One list in the current pass.
void DrawList(MeshDraw &d, int index) {
    const ModelTriangleListBase &list = d.mesh->base->triangleLists[index];
    const int count = d.outline ? list.outlineIndexCount : list.indexCount;
    if (list.vertexKind < 0 || list.vertexKind > 3 || count <= 0) {
        return;
    }
    // The vertex image's format has room for at most six mesh coordinate sets.
    const int sets = d.mesh->base->uvSetCount;
    const bool imageDrawable = sets >= 0 && sets <= 6;
    if (list.vertexKind != 3 && DrawWithShaders(d, index)) {
        return;
    }
    if (imageDrawable) {
        DrawOnCpu(d, index);
    }
}

// The outline's draw-state block: alpha test and factor colour from the
// material, blending by the mesh's mode where the outline has a rule for it.
void OutlineBlock(MeshDraw &d) {
    const ModelMesh *mesh = d.mesh;
    const ModelMaterial *material = mesh->material;
    D3D9DrawStateBlock &block = d.block;
    block.alphaTestEnable = material->alphaTest;
    block.alphaRef = material->alphaRef;
    block.alphaFunc = material->alphaFunction;
    const int param = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
    block.textureFactor =
        static_cast<uint32_t>(static_cast<int>(static_cast<float>(param) * mesh->inherited.opacity)) << 24 | 0xffffffu;
    const int mode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
    int source = -1, destination = -1;
    switch (mode) {
    case 0:
        block.alphaBlendEnable = 0;
        block.srcBlend = kD3DBlendOne;
        block.destBlend = kD3DBlendZero;
        block.blendOp = kD3DBlendOpAdd;
        break;
    case 1:
    case 10:
        source = kD3DBlendSrcAlpha;
        destination = kD3DBlendInvSrcAlpha;
        break;
    case 2:
        source = kD3DBlendSrcAlpha;
        destination = kD3DBlendOne;
        break;
    case 4:
    case 11:
        source = kD3DBlendZero;
        destination = kD3DBlendSrcColor;
        break;
    default:
        break;
    }
    if (source >= 0) {
        block.alphaBlendEnable = 1;
        block.srcBlend = source;
        block.destBlend = destination;
        block.blendOp = kD3DBlendOpAdd;
    }
    block.stageCount = 1;
}

bool OutlinePassWanted(const MeshDraw &d) {
    const bool allowed = UserShaderMode() ? d.model->outlineOffUser == 0 : d.model->outlineOffBuiltIn == 0;
    return allowed && ToonMaterial(d) && !DrawingIntoShadowMap();
}

void OutlinePass(MeshDraw &d, int listIndex) {
    const ModelMaterial *material = d.mesh->material;
    float width = material->outlineWidth;
    if (width > 1e-6f || material->outlineDotWidth > 1e-6f) {
        const ModelMatrix &world = d.frame->localToWorld;
        const Vector3D position = ModelDoubleMatrix ? Vector3D{world.d.m[0][3], world.d.m[1][3], world.d.m[2][3]}
                                                    : Vector3D{world.f.m[0][3], world.f.m[1][3], world.f.m[2][3]};
        width = ModelOutlineWorldWidth(width, material->outlineDotWidth, position);

        const int fogMode = Transforms.fogEnable != 0 && D3D9Cache.renderKnown[D3DRS_FOGVERTEXMODE]
                                ? static_cast<int>(D3D9Cache.renderStates[D3DRS_FOGVERTEXMODE] & 3)
                                : 0;
        d.codes = ModelShaderCodes{(fogMode + 192) * 40, 0, 0, 0};
        const ModelColour &colour = material->outlineColour;
        D3DMATERIAL9 outlineMaterial{};
        outlineMaterial.Diffuse = {colour.r, colour.g, colour.b, 1.0f};
        Transforms.materialChanged = 1;
        D3D9Cache.stateChanged = 1;
        Graphics_D3D9_SetMaterial(outlineMaterial);
        const float widths[4] = {width, width, width, width};
        Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexFloat, 2, kOutlineWidthRegister, widths, 1, 0);
        Graphics_D3D9_SetCullMode(2);
        SetDrawSecondColour(material->secondColour[0], material->secondColour[1], material->secondColour[2]);
        OutlineBlock(d);
        Graphics_D3D9_SetSpecularEnable(0);
        Graphics_D3D9_SetLightingEnable(0);
        d.mode = -1;
        d.outline = true;
        d.width = width;
        auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int>(v * 255.0f)) & 0xFF; };
        d.outlineColour = 0xff000000u | byte(colour.r) << 16 | byte(colour.g) << 8 | byte(colour.b);
        const ModelMeshBase *meshBase = d.mesh->base;
        for (int l = 0; l < meshBase->triangleListCount; ++l) {
            if ((listIndex < 0 || listIndex == l) && meshBase->triangleLists[l].outlineIndexCount != 0) {
                DrawList(d, l);
            }
        }
    }
    Graphics_D3D9_SetLightingEnable(Transforms.lightingOff == 0 ? 1 : 0);
}

} // namespace

int MV1_D3D9_BeginModelRender(ModelHandleData *model) {
    Graphics_D3D9_ShaderConstant_SetUseMask(&D3D9Constants, UserShaderMode() && MV1_D3D9_ShadersInUse() ? 13u : 5u);
    if (DrawSettings.maskInUse != 0 && MaskScreen.openRect == 0) {
        const IntRect &area = DrawSettings.drawArea;
        BeginMaskedDraw(area.left, area.top, area.right, area.bottom);
        MaskScreen.openRect = 1;
    }
    FlushDrawBatch();
    ApplyLights();
    PendingModelDraw = nullptr; // this draw is under way; a later flush must not start it again
    ModelDrawIdentityWorld = 0;
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_SetZEnable(model->zBuffer == 1 ? 1 : 0);
    Graphics_D3D9_SetZWriteEnable(model->zWrite);
    Graphics_D3D9_SetZFunc(model->zFunction);
    Graphics_D3D9_SetDepthBias(model->depthBias);
    Graphics_D3D9_SetShadeMode(2);
    for (int sampler = 0; sampler < 3; ++sampler) {
        Graphics_D3D9_SetMaxAnisotropyState(model->maxAnisotropy, sampler);
    }
    Graphics_D3D9_SetFillMode(model->wireframe != 0 ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    if (!Transforms.transforms3DApplied && IsHardwareInUse()) {
        Begin3DProjection();
    }
    // The next core draw applies its own world matrix and 3D matrices again.
    Transforms.transforms3DApplied = 0;
    Transforms.worldApplied = 0;
    // The next 2D draw applies its own filtering and states again.
    D3D9Cache.samplerDrawMode = 3;
    D3D9Cache.lastFlags = 0xFFFFFFFFu;
    D3D9Cache.stateChanged = 1;
    const float param[4] = {model->premultipliedAlpha != 0 ? 1.0f : 0.0f, DrawSettings.secondColourF[0],
                            DrawSettings.secondColourF[1], DrawSettings.secondColourF[2]};
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9PixelFloat, 0, kPixelParamRegister, param, 1, 1);
    return 0;
}

int MV1_D3D9_DrawMesh(ModelMesh *mesh, int listIndex) {
    if (mesh == nullptr || mesh->frame == nullptr || mesh->frame->model == nullptr ||
        mesh->frame->model->base == nullptr || mesh->base == nullptr || mesh->material == nullptr) {
        return -1;
    }
    if (Graphics_Platform_IsDeviceReady() == 0) {
        return 0;
    }
    MeshDraw d{};
    // Stage fields a material leaves alone keep the device's values.
    for (D3D9TextureStage &stage : d.block.stages) {
        stage.texCoordIndex = -1;
        stage.alphaArg1 = stage.alphaArg2 = stage.alphaOp = -1;
        stage.colorArg1 = stage.colorArg2 = stage.colorOp = -1;
    }
    d.mesh = mesh;
    d.frame = mesh->frame;
    d.model = d.frame->model;
    d.base = d.model->base;
    const bool shadowMaps =
        DrawSettings.shadowMaps[0] != 0 || DrawSettings.shadowMaps[1] != 0 || DrawSettings.shadowMaps[2] != 0;
    d.fold = ModelDoubleMatrix != 0 && !shadowMaps;
    d.codes = Graphics_D3D9_BaseModelShaderCodes();
    d.mode = -1;
    if (!MV1_D3D9_SetupMeshMaterial(&d.codes.vertex, &d.codes.pixel, &d.codes.declaration, &d.codes.pixel2, &d.block,
                                    mesh, &d.specular)) {
        return 0;
    }
    ModelMeshBase *meshBase = mesh->base;
    if (listIndex >= meshBase->triangleListCount || meshBase->triangleLists == nullptr) {
        return 0;
    }
    for (int l = 0; l < meshBase->triangleListCount; ++l) {
        meshBase->triangleLists[l].transformed = 0;
    }
    if (d.model->meshesOff == 0) {
        for (int l = 0; l < meshBase->triangleListCount; ++l) {
            if (listIndex < 0 || listIndex == l) {
                DrawList(d, l);
            }
        }
    }
    if (OutlinePassWanted(d)) {
        OutlinePass(d, listIndex);
    }
    return 0;
}
