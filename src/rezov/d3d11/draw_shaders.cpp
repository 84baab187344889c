/*
 * Chooses the pixel shader, bound textures, alpha test, factor colour and blend state for the next
 * batched draw from the cached device state in D3D11State and the draw settings.
 * Graphics_D3D11_ApplyDrawShaders picks a row of D3D11BlendTable from the blend mode, then indexes
 * the built-in shader arrays by alpha-test kind, texture variant, blend variant and the row's
 * shader variant. Its choices are kept in D3D11Selection and in the vertex batch's texture kind
 * and skip flag, and each setting is passed on through the call layer. SetSubtractionSteps flushes
 * the pending batch before it changes a pixel constant, so geometry already batched keeps the old
 * value.
 */
#include "rezov/d3d11/draw_shaders.h"

#include "rezov/d3d11/blend_table.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/handle_resources.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"

// Holds the last selection: whether the alpha test is on, its kind and the blend row, written on
// each call that finds a device.
D3D11SelectionRecord D3D11Selection{};

namespace {

// Subtraction takes its amount from the textured pixel shaders in the
// software renderer's integer steps (offset 64 of the pixel parameters, past
// the documented slots): 1.0 for a subtracting row, else 0.0. The pending
// batch is drawn first, as it was drawn under the old value.
void SetSubtractionSteps(bool on) {
    float *slot = reinterpret_cast<float *>(D3D11State.pixelConstants.bytes + 64);
    const float value = on ? 1.0f : 0.0f;
    // An unchanged value returns early, so repeated calls in the same mode cause no flush.
    if (*slot == value) {
        return;
    }
    Graphics_Platform_FlushVertexBatch(0);
    *slot = value;
    D3D11State.pixelConstants.dirty = 1;
}

} // namespace

int Graphics_D3D11_ApplyDrawShaders() {
    // Without a device nothing is chosen and -1 is returned, and the flags below stay as they
    // were.
    if (D3DObjects.device == nullptr) {
        return -1;
    }
    D3D11DeviceState &S = D3D11State;
    D3D11VertexBatch &batch = D3D11Draw.batch;
    S.selectionDirty = 0;
    S.textureChanged = 0;
    S.stateChanged = 1;
    // Sixteen slots, all null at the start, so gaps between the bound textures (slots 2 to 7 when
    // shadow maps are used) are bound as null.
    ID3D11ShaderResourceView *textures[16] = {};
    int textureCount = 0;
    bool factorPending = false;
    float factor[4] = {0, 0, 0, 0};

    // The row: a mode outside the table draws as mode 0.
    const int mode = BlendModeRow(S.blendMode);
    int row = mode;
    // Mode 3 takes the subtracting row 16. Mode 0 uses row 14 when the target keeps alpha, or row
    // 1 when the draw texture's alpha has to blend; a draw texture without a blend texture but
    // with alphaMatters set gives row 1.
    if (mode == 3) {
        row = 16;
    } else if (mode == 0) {
        row = DrawSettings.targetAlpha != 0 ? 14 : 0;
        if (S.drawTextureView != nullptr) {
            if (S.blendTextureView != nullptr) {
                if (S.blendGraphKind == 1 || S.cutOut != 0 || S.alphaMatters != 0) {
                    row = 1;
                }
            } else if (S.alphaMatters != 0) {
                row = 1;
            }
        }
    }
    SetSubtractionSteps(row == 16);
    const D3D11BlendRow &entry = D3D11BlendTable[row];
    const int variant = entry.pixelShaderVariant;
    // v is 1 only when alpha neither matters nor cuts out and either a blend texture is bound or
    // depth is off; with b and the row's variant it forms the shader index.
    const int v =
        S.alphaMatters == 0 && S.cutOut == 0 && (S.blendTextureView != nullptr || S.depthStencil.DepthEnable == 0) ? 1
                                                                                                                   : 0;
    const int b = S.blendVariant != 0 ? 1 : 0;
    int blendRow = row;
    bool testActive = false;
    int testFunction = D3D11_COMPARISON_GREATER;
    int testRef = 0;
    // An explicit alpha-test function (anything but -1) comes first; the lambda records it and
    // returns true, so the fallback tests below are skipped.
    auto drawStateTest = [&] {
        if (S.alphaTestFunction != -1) {
            testActive = true;
            testFunction = S.alphaTestFunction;
            testRef = S.alphaTestRef;
            return true;
        }
        return false;
    };
    ID3D11PixelShader *shader = nullptr;
    // Kind is 1 only for an active test whose function is not GREATER; it is the lowest step of
    // every shader index.
    auto kindOf = [&] { return testActive && testFunction != D3D11_COMPARISON_GREATER ? 1 : 0; };

    if (S.drawTextureView == nullptr) {
        batch.skip = 0;
        drawStateTest();
        shader = D3D11Shaders.noTexturePixelShaders[kindOf() + 2 * variant];
        batch.textureKind = 0;
        Graphics_D3D11_MapStandardVertexBuffer();
    } else if (S.blendTextureView == nullptr) {
        batch.skip = 0;
        batch.textureKind = 1;
        Graphics_D3D11_MapStandardVertexBuffer();
        if (!drawStateTest()) {
            // Cut-out tests against reference 16 under the default GREATER function; a blending
            // row that discards zero alpha uses reference 0.
            if (S.cutOut != 0) {
                testActive = true;
                testRef = 16;
            } else if (entry.target.BlendEnable != 0 && entry.alphaZeroDiscard != 0) {
                testActive = true;
                testRef = 0;
            }
        }
        // With kind 0, v 1, b 0 and variant 1 the index is 0 + 2 * (1 + 0 + 4) = 10.
        shader = D3D11Shaders.texturePixelShaders[kindOf() + 2 * (v + 2 * b + 4 * variant)];
        textures[0] = S.drawTextureView;
        textureCount = 1;
    } else {
        batch.textureKind = 2;
        Graphics_D3D11_MapStandardVertexBuffer();
        textures[0] = S.drawTextureView;
        textures[1] = S.blendTextureView;
        textureCount = 2;
        // Each blend kind has a block of 56 shaders after the single-texture block: kind 0 starts
        // at 56, kind 1 at 112, any other kind at 168.
        int table = 56 * (1 + S.blendGraphKind);
        if (S.blendGraphKind == 0) {
            batch.skip = 0;
            if (!drawStateTest() && (S.cutOut != 0 || entry.target.BlendEnable != 0 || S.alphaMatters != 0)) {
                testActive = true;
                testRef = 0;
            }
            factor[0] = factor[1] = factor[2] = 1.0f;
            // The factor's alpha is the blend parameter scaled to 0..1; a parameter of 128 gives
            // about 0.502.
            factor[3] = static_cast<float>(S.blendGraphParam) / 255.0f;
            factorPending = true;
        } else if (S.blendGraphKind == 1) {
            // The shader turns the blend image's grey into alpha through the
            // software renderer's border table, so border and range go to the
            // factor colour as they are. At border 255 the table leaves at
            // most 1 / 256 of the drawn pixel, so the draw is dropped.
            const int p = S.borderParam;
            batch.skip = p == 255 ? 1 : 0;
            factorPending = true;
            factor[0] = static_cast<float>(p) / 255.0f;
            factor[1] = static_cast<float>(S.borderRange) / 255.0f;
            factor[2] = factor[3] = 0.0f;
        } else {
            table = 56 * 3;
            batch.skip = 0;
            if (!drawStateTest() && entry.target.BlendEnable != 0) {
                testActive = true;
                testRef = 0;
            }
        }
        shader = D3D11Shaders.texturePixelShaders[table + kindOf() + 2 * (v + 2 * b + 4 * variant)];
    }
    D3D11Selection.alphaTestActive = testActive ? 1 : 0;
    D3D11Selection.alphaTestKind = kindOf();
    D3D11Selection.row = blendRow;

    // Shadow maps go to slots 8-10, sampled clamped and linear.
    if (DrawSettings.shadowMapCount > 0) {
        // A handle of 0 or less, or a map without device objects, leaves its slot unbound;
        // textureCount ends one past the last bound shadow slot, so a map only in slot 1 gives
        // unit 9 and a count of 10.
        for (int slot = 0; slot < kShadowMapSlots; ++slot) {
            const DxHandleValue handle = DrawSettings.shadowMaps[slot];
            ShadowMapData *map = handle > 0 ? GetShadowMapData(handle) : nullptr;
            const D3D11ShadowMapRecord *objects = D3D11ShadowMapObjects(map);
            if (objects == nullptr) {
                continue;
            }
            const int unit = 8 + slot;
            textures[unit] = objects->resource;
            Graphics_D3D11_SetSamplerAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, unit);
            Graphics_D3D11_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, unit);
            textureCount = unit + 1;
        }
    }
    if (textureCount > 0) {
        Graphics_D3D11_SetShaderResources(0, textureCount, textures);
    }
    if (testActive) {
        Graphics_D3D11_SetAlphaTestRef(testRef);
        Graphics_D3D11_SetAlphaTestFunc(testFunction);
    } else {
        // With no test, reference -1 and GREATER are set as the off setting.
        Graphics_D3D11_SetAlphaTestRef(-1);
        Graphics_D3D11_SetAlphaTestFunc(D3D11_COMPARISON_GREATER);
    }
    // The factor colour is only sent for blend kinds 0 and 1, so other draws leave the previous
    // factor in place.
    if (factorPending) {
        Graphics_D3D11_SetFactorColor(factor);
    }
    const int *custom = S.customBlendValues;
    Graphics_D3D11_SetBlendState(blendRow, custom[0], custom[1], custom[2], custom[3], custom[4], custom[5], custom[6],
                                 S.keepDestAlpha);
    // The pixel shader is set only when it differs from the one cached in D3D11State.
    if (shader != S.pixelShader) {
        Graphics_D3D11_SetPixelShader(shader, 1);
    }
    return 0;
}
