// The fixed-function values of the Direct3D 11 state (lights, material,
// fog, transforms, colours and the other values the built-in shaders read
// from the constant-buffer images) and the inputs of the draw-state
// selection; the state objects and bindings are in state_objects.cpp.
#include <cmath>
#include <cstring>

#include "rezov/base/vector_math.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/state_common.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/graphics/transforms.h"

namespace {

using d3d11_state::FlushBeforeChange;
using d3d11_state::NoDevice;
using d3d11_state::S;

// The value of kE is written after each fog block, at 768 and 832 of the common constants.
constexpr float kE = 2.7182817f;

// Copies the raw bytes of value to bytes + offset with no bounds check, so each caller's offset
// plus the size of T must stay inside the image.
template <class T> void PutValue(uint8_t *bytes, int offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

// The Put helpers set the image's dirty flag after writing, which marks the image for upload; a
// direct memcpy into an image (as in SetMaterial) relies on another Put call in the same change to
// set the flag.
template <int N> void PutFloat(D3D11ConstantImage<N> &image, int offset, float value) {
    PutValue(image.bytes, offset, value);
    image.dirty = 1;
}

template <int N> void PutInt(D3D11ConstantImage<N> &image, int offset, int32_t value) {
    PutValue(image.bytes, offset, value);
    image.dirty = 1;
}

template <int N> void PutFloats(D3D11ConstantImage<N> &image, int offset, const float *values, int count) {
    std::memcpy(image.bytes + offset, values, sizeof(float) * static_cast<size_t>(count));
    image.dirty = 1;
}

// Row-vector convention: out = in * m with an implicit w of 1, so row 3 (the translation) is
// added. Example: an identity with m[3] = (5, 0, 0) moves (1, 2, 3) to (6, 2, 3).
void TransformPoint(const Matrix4x4F &m, const float in[3], float out[3]) {
    for (int c = 0; c < 3; ++c) {
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + m.m[3][c];
    }
}

// The same product with w of 0: the translation row is left out, so only rotation and scale act on
// a direction.
void TransformDirection(const Matrix4x4F &m, const float in[3], float out[3]) {
    for (int c = 0; c < 3; ++c) {
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c];
    }
}

// Position and direction of a light in view space, into its slot.
void WriteLightPlacement(int index, const Matrix4x4F &view) {
    const D3D11Light &light = S.lights[index];
    // Each light slot is 112 bytes of commonConstants, so slot 2 starts at 224. Position lands at
    // base+16 and direction at base+32, which leaves the floats at base+28 and base+44 free for
    // the range and falloff written by WriteLight.
    const int base = 112 * index;
    float position[3];
    float direction[3];
    TransformPoint(view, light.position, position);
    TransformDirection(view, light.direction, direction);
    PutFloats(S.commonConstants, base + 16, position, 3);
    PutFloats(S.commonConstants, base + 32, direction, 3);
}

// Fills a light's whole slot: type at 0, range squared at 28, falloff 44, diffuse 48, cos(phi/2)
// 60, specular 64, the spot factor 76, ambient 80 and the three attenuation terms at 96. The
// placement uses the current view matrix from Transforms.
void WriteLight(int index) {
    const D3D11Light &light = S.lights[index];
    const int base = 112 * index;
    PutInt(S.commonConstants, base + 0, light.type);
    WriteLightPlacement(index, Transforms.view.f);
    PutFloat(S.commonConstants, base + 28, light.range * light.range);
    PutFloat(S.commonConstants, base + 44, light.falloff);
    PutFloats(S.commonConstants, base + 48, light.diffuse, 3);
    const float cosHalfPhi = std::cos(light.phi / 2.0f);
    PutFloat(S.commonConstants, base + 60, cosHalfPhi);
    PutFloats(S.commonConstants, base + 64, light.specular, 3);
    // The spot factor is 1/(cos(theta/2) - cos(phi/2)). Example: theta 0.5 and phi 1.0 give about
    // 0.9689 - 0.8776, so about 10.95. When the two cosines are within 1e-7 of each other (theta
    // equal to phi), 100000 is stored instead of a division by almost zero.
    const float difference = std::cos(light.theta / 2.0f) - cosHalfPhi;
    PutFloat(S.commonConstants, base + 76, std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference);
    // This raw ambient stays only for disabled slots or slots above highestLight.
    // Graphics_D3D11_UpdateLightColors overwrites it with light ambient times material ambient for
    // the others.
    PutFloats(S.commonConstants, base + 80, light.ambient, 4);
    const float attenuation[3] = {light.attenuation0, light.attenuation1, light.attenuation2};
    PutFloats(S.commonConstants, base + 96, attenuation, 3);
}

// Linear fog is stored as a scale and bias: end/span at 752 and -1/span at 756, so end/span -
// z/span = (end - z)/(end - start). Example: start 10 and end 110 store 1.1 and -0.01, and z 60
// gives 0.5. The mode at 736 is 0 while fog is off, whatever fogMode holds.
void WriteFogConstants() {
    const float span = S.fogEnd - S.fogStart;
    PutInt(S.commonConstants, 736, S.fogEnable != 0 ? S.fogMode : 0);
    PutFloat(S.commonConstants, 752, S.fogEnd / span);
    PutFloat(S.commonConstants, 756, -1.0f / span);
    PutFloat(S.commonConstants, 760, S.fogDensity);
    PutFloat(S.commonConstants, 764, 0.0f);
    PutFloat(S.commonConstants, 768, kE);
}

void WriteFog2Constants() {
    PutInt(S.commonConstants, 800, S.fog2Enable != 0 ? S.fog2Mode : 0);
    // Both branches store the same pair, end/(end - start) and -1/(end - start); the branch only
    // keeps span positive. Example: start 100 and end 0 store 0 and 0.01, so z 50 maps to 0.5, as
    // the other formula would give.
    if (S.fog2End < S.fog2Start) {
        const float span = S.fog2Start - S.fog2End;
        PutFloat(S.commonConstants, 816, -S.fog2End / span);
        PutFloat(S.commonConstants, 820, 1.0f / span);
    } else {
        const float span = S.fog2End - S.fog2Start;
        PutFloat(S.commonConstants, 816, S.fog2End / span);
        PutFloat(S.commonConstants, 820, -1.0f / span);
    }
    // The two extra values go in reverse order: fog2Extra[1] at 824, fog2Extra[0] at 828.
    PutFloat(S.commonConstants, 824, S.fog2Extra[1]);
    PutFloat(S.commonConstants, 828, S.fog2Extra[0]);
    PutFloat(S.commonConstants, 832, kE);
}

// The colour is read as 0xRRGGBB with alpha forced to 1. Example: 0xFF8000 becomes (1, about
// 0.502, 0, 1).
void WriteColour(int offset, uint32_t colour) {
    const float rgba[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
    PutFloats(S.commonConstants, offset, rgba, 4);
}

// A matrix stored transposed (its columns as rows).
void WriteTransposed(int offset, const Matrix4x4F &m, int rows) {
    // Column r goes to offset + 16 * r. With rows 3, only three columns (48 bytes) are written and
    // the fourth is dropped; with rows 4, all 64 bytes are written.
    for (int r = 0; r < rows; ++r) {
        const float column[4] = {m.m[0][r], m.m[1][r], m.m[2][r], m.m[3][r]};
        PutFloats(S.transformConstants, offset + 16 * r, column, 4);
    }
}

// The comparison is bytewise, so for floats 0.0 and -0.0 count as different and a NaN counts equal
// to the same NaN bit pattern.
template <class T> bool Same(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Fixed-function values

namespace {

// The protocol for a plain stored value: compare, flush, store.
template <class T> bool ChangeValue(T &field, const T &value) {
    // With S.force set, every setter stores its value even when unchanged. FlushBeforeChange runs
    // before the field is overwritten, and stateChanged is raised only on a real store. The result
    // tells the caller whether to rewrite the derived constants.
    if (Same(field, value) && S.force == 0) {
        return false;
    }
    FlushBeforeChange();
    field = value;
    S.stateChanged = 1;
    return true;
}

} // namespace

int Graphics_D3D11_SetLightingEnable(int on) {
    if (NoDevice()) {
        return -1;
    }
    ChangeValue(S.lightingEnable, on != 0 ? 1 : 0);
    return 0;
}

int Graphics_D3D11_SetLight(int index, const D3D11Light &light) {
    if (NoDevice() || index < 0 || index >= kD3D11LightSlots) {
        return -1;
    }
    // WriteLight runs only for a real change. UpdateLightColors then replaces the slot's ambient
    // with the material-scaled product.
    if (!ChangeValue(S.lights[index], light)) {
        return 0;
    }
    WriteLight(index);
    return Graphics_D3D11_UpdateLightColors();
}

int Graphics_D3D11_EnableLight(int index, int on) {
    if (NoDevice() || index < 0 || index >= kD3D11LightSlots) {
        return -1;
    }
    if (!ChangeValue(S.lightEnabled[index], on != 0 ? 1 : 0)) {
        return 0;
    }
    // highestLight bounds the loop in UpdateLightColors. Disabling the highest light scans down
    // for the next enabled slot. Example: with slots 0, 3 and 5 on, disabling 5 checks 4 and stops
    // at 3. The scan never tests slot 0 and the result is never below 0, so turning off the only
    // light leaves highestLight at 0.
    if (on != 0) {
        if (S.highestLight < index) {
            S.highestLight = index;
        }
    } else if (index == S.highestLight) {
        int highest = index - 1;
        while (highest > 0 && S.lightEnabled[highest] == 0) {
            --highest;
        }
        S.highestLight = highest < 0 ? 0 : highest;
    }
    return Graphics_D3D11_UpdateLightColors();
}

// Recomputes the material-dependent colours. Each enabled light's ambient times material ambient
// goes to its slot offset 80. Scene ambient times material ambient, plus emissive, goes to 704.
int Graphics_D3D11_UpdateLightColors() {
    const D3D11Material &m = S.material;
    for (int i = 0; i <= S.highestLight && i < kD3D11LightSlots; ++i) {
        if (S.lightEnabled[i] == 0) {
            continue;
        }
        float ambient[4];
        for (int c = 0; c < 4; ++c) {
            ambient[c] = S.lights[i].ambient[c] * m.ambient[c];
        }
        PutFloats(S.commonConstants, 112 * i + 80, ambient, 4);
    }
    float global[4];
    for (int c = 0; c < 4; ++c) {
        global[c] = S.ambient[c] * m.ambient[c] + m.emissive[c];
    }
    PutFloats(S.commonConstants, 704, global, 4);
    return 0;
}

int Graphics_D3D11_SetMaterial(const D3D11Material &material, const uint8_t *colourSource) {
    if (NoDevice()) {
        return -1;
    }
    // A null colour source counts as 16 zero bytes, so null and an all-zero block compare equal.
    // All 16 bytes take part in the comparison, but only the first 12 reach the constants at 724.
    uint8_t block[16] = {};
    if (colourSource != nullptr) {
        std::memcpy(block, colourSource, sizeof block);
    }
    if (std::memcmp(block, S.materialSource, sizeof block) == 0 && Same(material, S.material) && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    std::memcpy(S.materialSource, block, sizeof block);
    S.material = material;
    S.stateChanged = 1;
    PutFloats(S.commonConstants, 672, material.diffuse, 4);
    PutFloats(S.commonConstants, 688, material.specular, 4);
    // Power is clamped to at least 1e-11, so a zero or negative power never reaches the constants.
    PutFloat(S.commonConstants, 720, material.power < 1e-11f ? 1e-11f : material.power);
    std::memcpy(S.commonConstants.bytes + 724, block, 12);
    return Graphics_D3D11_UpdateLightColors();
}

int Graphics_D3D11_SetAmbientColor(const float colour[4]) {
    if (NoDevice()) {
        return -1;
    }
    float value[4] = {colour[0], colour[1], colour[2], colour[3]};
    if (std::memcmp(value, S.ambient, sizeof value) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    std::memcpy(S.ambient, value, sizeof value);
    S.stateChanged = 1;
    return Graphics_D3D11_UpdateLightColors();
}

namespace {

// Any nonzero on counts as 1. The 1.0 or 0.0 float is written into transformConstants only when
// the stored switch actually changes.
int SetTransformSwitch(int32_t &field, int on, int offset) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(field, on != 0 ? 1 : 0)) {
        PutFloat(S.transformConstants, offset, field != 0 ? 1.0f : 0.0f);
    }
    return 0;
}

} // namespace

int Graphics_D3D11_SetSpecularEnable(int on) {
    return SetTransformSwitch(S.specularEnable, on, 248);
}

int Graphics_D3D11_SetUseVertexDiffuseColor(int on) {
    return SetTransformSwitch(S.useVertexDiffuse, on, 240);
}

int Graphics_D3D11_SetUseVertexSpecularColor(int on) {
    return SetTransformSwitch(S.useVertexSpecular, on, 244);
}

int Graphics_D3D11_SetWorldMatrix(const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    // World and view are stored as three transposed columns; projection and viewport as four.
    WriteTransposed(176, matrix, 3);
    return 0;
}

int Graphics_D3D11_SetViewMatrix(const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    WriteTransposed(128, matrix, 3);
    // Light positions and directions are kept in view space, so every slot, enabled or not, is
    // placed again with the new matrix.
    for (int i = 0; i < kD3D11LightSlots; ++i) {
        WriteLightPlacement(i, matrix);
    }
    return 0;
}

int Graphics_D3D11_SetProjectionMatrix(const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    WriteTransposed(64, matrix, 4);
    return 0;
}

int Graphics_D3D11_SetViewportMatrix(const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    WriteTransposed(0, matrix, 4);
    return 0;
}

int Graphics_D3D11_SetTextureTransformMatrix(int enable, const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    // Only a disabled-to-disabled call is skipped; enabling always flushes and rewrites. An enable
    // of exactly 1 uses the matrix, and any other value writes the identity, while
    // textureTransformEnable keeps the value as given.
    if (enable == 0 && S.textureTransformEnable == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.textureTransformEnable = enable;
    Matrix4x4F used{};
    if (enable == 1) {
        used = matrix;
    } else {
        for (int i = 0; i < 4; ++i) {
            used.m[i][i] = 1.0f;
        }
    }
    // Only the first two columns of the chosen matrix are stored, at 192 and 208.
    const float column0[4] = {used.m[0][0], used.m[1][0], used.m[2][0], used.m[3][0]};
    const float column1[4] = {used.m[0][1], used.m[1][1], used.m[2][1], used.m[3][1]};
    PutFloats(S.textureConstants, 192, column0, 4);
    PutFloats(S.textureConstants, 208, column1, 4);
    S.stateChanged = 1;
    return 0;
}

int Graphics_D3D11_SetFogEnableState(int on) {
    if (NoDevice()) {
        return -1;
    }
    ChangeValue(S.fogEnable, on);
    return 0;
}

int Graphics_D3D11_SetFogModeState(int mode) {
    if (NoDevice()) {
        return -1;
    }
    ChangeValue(S.fogMode, mode);
    return 0;
}

int Graphics_D3D11_SetFogColorState(uint32_t colour) {
    if (NoDevice()) {
        return -1;
    }
    // Masking to the low 24 bits before the comparison means a colour that differs only in its top
    // byte counts as unchanged.
    if (ChangeValue(S.fogColour, colour & 0xFFFFFFu)) {
        WriteColour(784, S.fogColour);
    }
    return 0;
}

int Graphics_D3D11_SetFogRangeState(float start, float end) {
    if (NoDevice()) {
        return -1;
    }
    // With force set, both ends count as changed. Otherwise each end is replaced only if it
    // differs, and the fog constants are rewritten once for the pair.
    const bool startChanged = S.fogStart != start || S.force != 0;
    const bool endChanged = S.fogEnd != end || S.force != 0;
    if (!startChanged && !endChanged) {
        return 0;
    }
    FlushBeforeChange();
    if (startChanged) {
        S.fogStart = start;
    }
    if (endChanged) {
        S.fogEnd = end;
    }
    S.stateChanged = 1;
    WriteFogConstants();
    return 0;
}

int Graphics_D3D11_SetFogDensityState(float density) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.fogDensity, density)) {
        WriteFogConstants();
    }
    return 0;
}

int Graphics_D3D11_SetFog2EnableState(int on) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.fog2Enable, on)) {
        WriteFog2Constants();
    }
    return 0;
}

int Graphics_D3D11_SetFog2ModeState(int mode) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.fog2Mode, mode)) {
        WriteFog2Constants();
    }
    return 0;
}

int Graphics_D3D11_SetFog2ColorState(uint32_t colour) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.fog2Colour, colour & 0xFFFFFFu)) {
        WriteColour(848, S.fog2Colour);
    }
    return 0;
}

int Graphics_D3D11_SetFog2RangeState(float start, float end) {
    if (NoDevice()) {
        return -1;
    }
    const bool startChanged = S.fog2Start != start || S.force != 0;
    const bool endChanged = S.fog2End != end || S.force != 0;
    if (!startChanged && !endChanged) {
        return 0;
    }
    FlushBeforeChange();
    if (startChanged) {
        S.fog2Start = start;
    }
    if (endChanged) {
        S.fog2End = end;
    }
    S.stateChanged = 1;
    WriteFog2Constants();
    return 0;
}

int Graphics_D3D11_SetFog2ExtraState(float first, float second) {
    if (NoDevice()) {
        return -1;
    }
    const float extra[2] = {first, second};
    if (std::memcmp(extra, S.fog2Extra, sizeof extra) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.fog2Extra[0] = first;
    S.fog2Extra[1] = second;
    S.stateChanged = 1;
    WriteFog2Constants();
    return 0;
}

int Graphics_D3D11_SetAlphaTestFunc(int comparison) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.alphaTestComparison, comparison)) {
        PutInt(S.pixelConstants, 32, comparison);
    }
    return 0;
}

int Graphics_D3D11_SetAlphaTestRef(int reference) {
    if (NoDevice()) {
        return -1;
    }
    // -1 passes through unclamped; any other reference is clamped to 0..255. The value is stored
    // as reference/255. Example: 128 gives about 0.502, 300 gives 1.0, and -1 gives about -0.0039.
    if (reference != -1) {
        reference = reference < 0 ? 0 : (reference > 255 ? 255 : reference);
    }
    if (ChangeValue(S.alphaTestReference, reference)) {
        PutFloat(S.pixelConstants, 20, static_cast<float>(reference) / 255.0f);
    }
    return 0;
}

int Graphics_D3D11_SetFactorColor(const float colour[4]) {
    if (NoDevice()) {
        return -1;
    }
    // The first 16 bytes of the pixel constants are themselves the stored factor colour, so the
    // comparison is against the image and not a separate field.
    if (std::memcmp(S.pixelConstants.bytes, colour, sizeof(float) * 4) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    PutFloats(S.pixelConstants, 0, colour, 4);
    S.stateChanged = 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Selection inputs

namespace {

// Raises both the general change flag and the selection flag, which Graphics_D3D11_SetupDrawState
// checks before choosing draw shaders.
void SelectionChanged() {
    S.stateChanged = 1;
    S.selectionDirty = 1;
}

} // namespace

int Graphics_D3D11_SetBlendSettings(int blendMode, const int customBlend[7], int cutOut, int alphaMatters) {
    if (NoDevice()) {
        return -1;
    }
    // The request is packed into ten ints (mode, seven custom values, cut-out, alpha flag), and
    // the current state is built in the same layout, so one memcmp decides. A null customBlend
    // counts as seven zeros.
    int32_t values[10] = {blendMode, 0, 0, 0, 0, 0, 0, 0, cutOut, alphaMatters};
    for (int i = 0; i < 7; ++i) {
        values[1 + i] = customBlend != nullptr ? customBlend[i] : 0;
    }
    int32_t current[10] = {S.blendMode, 0, 0, 0, 0, 0, 0, 0, S.cutOut, S.alphaMatters};
    std::memcpy(current + 1, S.customBlendValues, sizeof S.customBlendValues);
    if (std::memcmp(values, current, sizeof values) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.blendMode = values[0];
    std::memcpy(S.customBlendValues, values + 1, sizeof S.customBlendValues);
    S.cutOut = cutOut;
    S.alphaMatters = alphaMatters;
    SelectionChanged();
    return 0;
}

int Graphics_D3D11_SetKeepDestAlpha(int on) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.keepDestAlpha, on)) {
        S.selectionDirty = 1;
    }
    return 0;
}

int Graphics_D3D11_SetAlphaTest(int function, int reference) {
    if (NoDevice()) {
        return -1;
    }
    // Unlike SetAlphaTestRef, -1 is not kept here: every reference is clamped to 0..255 before the
    // comparison.
    reference = reference < 0 ? 0 : (reference > 255 ? 255 : reference);
    if (S.alphaTestFunction == function && S.alphaTestRef == reference && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.alphaTestFunction = function;
    S.alphaTestRef = reference;
    SelectionChanged();
    return 0;
}

int Graphics_D3D11_SetBlendGraphMode(int kind, int param, int range) {
    if (NoDevice()) {
        return -1;
    }
    // A kind outside 0..2 is stored at once, with no flush and no dirty flags. For kind 0 only the
    // param is compared; for kind 2 any param and range count as the same. Under force, the flush
    // is skipped but the values and flags are still written.
    if (kind < 0 || kind > 2) {
        S.blendGraphKind = kind;
        return 0;
    }
    bool same = false;
    if (kind == 0) {
        same = S.blendGraphKind == 0 && S.blendGraphParam == param;
    } else if (kind == 1) {
        same = S.blendGraphKind == 1 && S.borderParam == param && S.borderRange == range;
    } else {
        same = S.blendGraphKind == 2;
    }
    if (same && S.force == 0) {
        return 0;
    }
    if (S.force == 0) {
        FlushBeforeChange();
    }
    S.blendGraphKind = kind;
    if (kind == 0) {
        S.blendGraphParam = param;
    } else if (kind == 1) {
        S.borderParam = param;
        S.borderRange = range;
    }
    SelectionChanged();
    return 0;
}

int Graphics_D3D11_SetDrawTexture(ID3D11ShaderResourceView *view, ID3D11Resource *resource) {
    if (NoDevice()) {
        return -1;
    }
    // Only the view is compared, so a new resource with the same view is ignored. The selection is
    // marked dirty only when a texture appears or disappears, not when one view replaces another.
    if (S.drawTextureView == view && S.force == 0) {
        return 0;
    }
    if (S.force == 0) {
        FlushBeforeChange();
    }
    S.textureChanged = 1;
    if ((S.drawTextureView == nullptr) != (view == nullptr)) {
        S.selectionDirty = 1;
    }
    S.drawTextureView = view;
    S.drawTextureResource = resource;
    S.stateChanged = 1;
    return 0;
}

int Graphics_D3D11_SetBlendTexture(ID3D11ShaderResourceView *view, ID3D11Resource *resource, int width, int height) {
    if (NoDevice()) {
        return -1;
    }
    // With no view before or after, only the resource pointer changes and no flag is raised. The
    // size and its reciprocals are kept from earlier calls unless a view and two dimensions above
    // 0 are given. Example: 256 by 128 stores 0.00390625 and 0.0078125.
    if (S.blendTextureView == nullptr && view == nullptr) {
        S.blendTextureResource = resource;
        return 0;
    }
    if (S.blendTextureView == view && S.force == 0) {
        return 0;
    }
    if (S.force == 0) {
        FlushBeforeChange();
    }
    S.textureChanged = 1;
    if ((S.blendTextureView == nullptr) != (view == nullptr)) {
        S.selectionDirty = 1;
    }
    S.blendTextureView = view;
    S.blendTextureResource = resource;
    if (view != nullptr && width > 0 && height > 0) {
        S.blendTextureWidth = width;
        S.blendTextureHeight = height;
        S.blendTextureInvWidth = 1.0f / static_cast<float>(width);
        S.blendTextureInvHeight = 1.0f / static_cast<float>(height);
    }
    S.stateChanged = 1;
    return 0;
}

namespace {

// A 0/1 switch of the pixel-parameter constants, as an integer or a float.
int SetPixelSwitch(int on, int offset, bool asFloat) {
    if (NoDevice()) {
        return -1;
    }
    uint8_t value[4];
    const int32_t integer = on != 0 ? 1 : 0;
    const float real = on != 0 ? 1.0f : 0.0f;
    // The 4-byte pattern is what is compared and stored, so asFloat matters: integer 1 and float
    // 1.0 have different bytes and would not compare equal.
    std::memcpy(value, asFloat ? static_cast<const void *>(&real) : static_cast<const void *>(&integer), 4);
    if (std::memcmp(S.pixelConstants.bytes + offset, value, 4) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    std::memcpy(S.pixelConstants.bytes + offset, value, 4);
    S.pixelConstants.dirty = 1;
    SelectionChanged();
    return 0;
}

} // namespace

int Graphics_D3D11_SetBlendVariantFlag(int on) {
    if (NoDevice()) {
        return -1;
    }
    const int value = on != 0 ? 1 : 0;
    if (S.blendVariant == value && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.blendVariant = value;
    // The same 1.0 or 0.0 float is written to all three offsets 48, 52 and 56.
    for (int offset : {48, 52, 56}) {
        PutFloat(S.pixelConstants, offset, value != 0 ? 1.0f : 0.0f);
    }
    SelectionChanged();
    return 0;
}

int Graphics_D3D11_SetPixelParamFlag36(int on) {
    return SetPixelSwitch(on, 36, false);
}

int Graphics_D3D11_SetPixelParamFlag40(int on) {
    return SetPixelSwitch(on, 40, false);
}

int Graphics_D3D11_SetPixelParamFlag60(int on) {
    return SetPixelSwitch(on, 60, true);
}

int Graphics_D3D11_SetPixelParamFlag16(int on) {
    return SetPixelSwitch(on, 16, true);
}

int Graphics_D3D11_SetTransformParam224(float value) {
    if (NoDevice()) {
        return -1;
    }
    // The value is repeated into all four components at 224. A change marks the selection dirty as
    // well as the state.
    const float four[4] = {value, value, value, value};
    if (std::memcmp(S.transformConstants.bytes + 224, four, sizeof four) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    PutFloats(S.transformConstants, 224, four, 4);
    S.selectionDirty = 1;
    S.stateChanged = 1;
    return 0;
}
