// The Direct3D 11 back end's copy of the pipeline state: the current sampler,
// rasterizer, depth-stencil and blend descriptions with their state-object
// caches, every binding, the fixed-function values the built-in shaders read
// from the constant-buffer images, and the inputs of the draw-state
// selection. Setters compare first and return at once when nothing changes
// (unless the force flag is set); a real change draws the pending vertex
// batch before it is stored.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d11_face.h"

struct Matrix4x4F;

constexpr int kD3D11SamplerSlots = 16;
constexpr int kD3D11SamplerCacheSize = 11664;
constexpr int kD3D11RasterizerCacheSize = 64;
constexpr int kD3D11DepthStencilCacheSize = 36;
constexpr int kD3D11BlendCacheSize = 76;
constexpr int kD3D11ConstantSlots = 14;
constexpr int kD3D11ResourceSlots = 128;
constexpr int kD3D11LightSlots = 6;

// A light in the fixed-function form (104 bytes).
struct D3D11Light {
    int32_t type;
    float diffuse[4];
    float specular[4];
    float ambient[4];
    float position[3];
    float direction[3];
    float range;
    float falloff;
    float attenuation0;
    float attenuation1;
    float attenuation2;
    float theta;
    float phi;
};

// A material in the fixed-function form.
struct D3D11Material {
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
};

// The system-memory images of the constant buffers the fixed-function values
// are written into; the upload clears dirty.
template <int Size> struct D3D11ConstantImage {
    alignas(16) uint8_t bytes[Size];
    int32_t dirty;
};

struct D3D11SamplerSlotState {
    D3D11_SAMPLER_DESC desc;
    int32_t dirty;
    ID3D11SamplerState *bound;
    int32_t owned; // the bound object is a one-off this slot releases
};

struct D3D11RenderTargetSlot {
    ID3D11Texture2D *texture;
    ID3D11RenderTargetView *view;
    D3D11_TEXTURE2D_DESC desc;
};

struct D3D11DeviceState {
    // Common flags.
    int32_t force;
    int32_t stateChanged;
    int32_t selectionDirty;
    int32_t textureChanged;
    int32_t lastFlags;

    // Samplers.
    D3D11SamplerSlotState samplers[kD3D11SamplerSlots];
    int32_t samplerAnyDirty;
    int32_t samplerDrawMode; // 0 point, 1 bilinear, 2 anisotropic, -1 set slot by slot
    int32_t anisotropyMemo;
    ID3D11SamplerState *samplerCache[kD3D11SamplerCacheSize];

    // Rasterizer.
    D3D11_RASTERIZER_DESC rasterizer;
    int32_t rasterizerDirty;
    ID3D11RasterizerState *rasterizerBound;
    int32_t rasterizerOwned;
    ID3D11RasterizerState *rasterizerCache[kD3D11RasterizerCacheSize];

    // Depth-stencil.
    D3D11_DEPTH_STENCIL_DESC depthStencil;
    int32_t depthStencilDirty;
    ID3D11DepthStencilState *depthStencilBound;
    int32_t depthStencilOwned;
    ID3D11DepthStencilState *depthStencilCache[kD3D11DepthStencilCacheSize];

    // Blend: kind -1 the custom description, 32 the parameter codes, 0-37 a table row.
    int32_t blendKind;
    int32_t blendEnable;
    int32_t blendSourceColour, blendDestColour, blendColourOp;
    int32_t blendSourceAlpha, blendDestAlpha, blendAlphaOp;
    int32_t blendKeepDestAlpha;
    int32_t blendDirty;
    ID3D11BlendState *blendBound;
    int32_t blendOwned;
    D3D11_BLEND_DESC customBlend;
    ID3D11BlendState *blendCache[kD3D11BlendCacheSize];
    float blendFactor[4];

    // Bindings.
    ID3D11VertexShader *vertexShader;
    int32_t vertexShaderChosen;
    ID3D11GeometryShader *geometryShader;
    ID3D11PixelShader *pixelShader;
    int32_t pixelShaderChosen;
    ID3D11InputLayout *inputLayout;
    ID3D11Buffer *vertexBuffer;
    uint32_t vertexStride;
    ID3D11Buffer *indexBuffer;
    int32_t indexFormat;
    int32_t topology;
    ID3D11Buffer *vsConstantBuffers[kD3D11ConstantSlots];
    ID3D11Buffer *psConstantBuffers[kD3D11ConstantSlots];
    ID3D11ShaderResourceView *shaderResources[kD3D11ResourceSlots];
    D3D11RenderTargetSlot targets[8];
    ID3D11Texture2D *depthTexture;
    D3D11_TEXTURE2D_DESC depthDesc;
    ID3D11DepthStencilView *depthView;
    D3D11_VIEWPORT viewport;

    // Fixed-function values.
    int32_t lightingEnable;
    int32_t specularEnable;
    int32_t useVertexDiffuse;
    int32_t useVertexSpecular;
    D3D11Light lights[kD3D11LightSlots];
    int32_t lightEnabled[kD3D11LightSlots];
    int32_t highestLight;
    D3D11Material material;
    uint8_t materialSource[16];
    float ambient[4];
    int32_t fogEnable, fogMode;
    uint32_t fogColour;
    float fogStart, fogEnd, fogDensity;
    int32_t fog2Enable, fog2Mode;
    uint32_t fog2Colour;
    float fog2Start, fog2End, fog2Extra[2];
    int32_t textureTransformEnable;
    int32_t alphaTestComparison;
    int32_t alphaTestReference;

    // Inputs of the draw-state selection.
    int32_t blendMode;
    int32_t customBlendValues[7];
    int32_t cutOut;
    int32_t alphaMatters;
    int32_t keepDestAlpha;
    int32_t blendVariant;
    int32_t alphaTestFunction; // -1 none
    int32_t alphaTestRef;
    int32_t blendGraphKind;
    int32_t blendGraphParam;
    int32_t borderParam;
    int32_t borderRange;
    ID3D11ShaderResourceView *drawTextureView;
    ID3D11Resource *drawTextureResource;
    ID3D11ShaderResourceView *blendTextureView;
    ID3D11Resource *blendTextureResource;
    int32_t blendTextureWidth, blendTextureHeight;
    float blendTextureInvWidth, blendTextureInvHeight;

    // Constant-buffer images.
    D3D11ConstantImage<864> commonConstants;
    D3D11ConstantImage<256> transformConstants;
    D3D11ConstantImage<288> textureConstants;
    D3D11ConstantImage<80> pixelConstants;
};
extern D3D11DeviceState D3D11State;

// Clears the whole state to cacheable defaults (the device set-up then applies its initial state).
void ResetD3D11DeviceState();

// Cache indices; -1 when the description is not cacheable.
int D3D11SamplerCacheIndex(const D3D11_SAMPLER_DESC &desc);
int D3D11RasterizerCacheIndex(const D3D11_RASTERIZER_DESC &desc);
int D3D11DepthStencilCacheIndex(const D3D11_DEPTH_STENCIL_DESC &desc);

// Samplers.
int Graphics_D3D11_SetSamplerFilter(int filter, int slot);
int Graphics_D3D11_SetSamplerAddressU(int mode, int slot);
int Graphics_D3D11_SetSamplerAddressV(int mode, int slot);
int Graphics_D3D11_SetSamplerAddressW(int mode, int slot);
int Graphics_D3D11_SetSamplerAddressUVW(int mode, int slot);
int Graphics_D3D11_SetSamplerAddress(int modeU, int modeV, int modeW, int slot);
int Graphics_D3D11_SetMaxAnisotropy(int value, int slot);
int Graphics_D3D11_SetSamplerDrawMode(int mode);
int Graphics_D3D11_ApplySamplerStates();
int Graphics_D3D11_ReleaseSamplerStates();

// Rasterizer and depth.
int Graphics_D3D11_SetFillMode(int mode);
int Graphics_D3D11_SetCullMode(int mode);
int Graphics_D3D11_SetDepthBias(int bias);
int Graphics_D3D11_SetDepthEnable(int on);
int Graphics_D3D11_SetDepthWriteEnable(int on);
int Graphics_D3D11_SetDepthFunc(int comparison);
int Graphics_D3D11_ApplyRasterizerState();
int Graphics_D3D11_ReleaseRasterizerStates();
int Graphics_D3D11_ApplyDepthStencilState();
int Graphics_D3D11_ReleaseDepthStencilStates();

// Blend.
int Graphics_D3D11_SetBlendState(int kind, int enable, int sourceColour, int destColour, int colourOp, int sourceAlpha,
                                 int destAlpha, int alphaOp, int keepDestAlpha);
int Graphics_D3D11_ApplyBlendState();
int Graphics_D3D11_ReleaseBlendStates();

// Bindings.
int Graphics_D3D11_SetViewport(const D3D11_VIEWPORT &viewport);
int Graphics_D3D11_SetViewportRect(float x, float y, float width, float height);
int Graphics_D3D11_SetRenderTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view, int slot);
int Graphics_D3D11_SetDepthTarget(ID3D11Texture2D *texture, ID3D11DepthStencilView *view);
int Graphics_D3D11_BindRenderTargets();
int Graphics_D3D11_SetVertexShader(ID3D11VertexShader *shader, int chosen);
int Graphics_D3D11_SetPixelShader(ID3D11PixelShader *shader, int chosen);
int Graphics_D3D11_SetGeometryShader(ID3D11GeometryShader *shader);
int Graphics_D3D11_ResetVertexShader();
int Graphics_D3D11_ResetPixelShader();
int Graphics_D3D11_ResetGeometryShader();
// The shader of a "Shader" handle of that kind, bound as not chosen by the back end; -1 for any other handle.
int Graphics_D3D11_SetUserVertexShader(int handle);
int Graphics_D3D11_SetUserPixelShader(int handle);
int Graphics_D3D11_SetUserGeometryShader(int handle);
int Graphics_D3D11_SetInputLayout(ID3D11InputLayout *layout);
int Graphics_D3D11_SetVertexBuffer(ID3D11Buffer *buffer, uint32_t stride);
int Graphics_D3D11_SetIndexBuffer(ID3D11Buffer *buffer, int format);
int Graphics_D3D11_SetPrimitiveTopology(int topology);
int Graphics_D3D11_SetVSConstantBuffer(int slot, ID3D11Buffer *buffer);
int Graphics_D3D11_SetPSConstantBuffer(int slot, ID3D11Buffer *buffer);
int Graphics_D3D11_SetShaderResources(int first, int count, ID3D11ShaderResourceView *const *views);

// Fixed-function values.
int Graphics_D3D11_SetLightingEnable(int on);
int Graphics_D3D11_SetLight(int index, const D3D11Light &light);
int Graphics_D3D11_EnableLight(int index, int on);
int Graphics_D3D11_UpdateLightColors();
// colourSource: the draw state's 16-byte material colour-source block (null: zeros).
int Graphics_D3D11_SetMaterial(const D3D11Material &material, const uint8_t *colourSource);
int Graphics_D3D11_SetAmbientColor(const float colour[4]);
int Graphics_D3D11_SetSpecularEnable(int on);
int Graphics_D3D11_SetUseVertexDiffuseColor(int on);
int Graphics_D3D11_SetUseVertexSpecularColor(int on);
int Graphics_D3D11_SetWorldMatrix(const Matrix4x4F &matrix);
int Graphics_D3D11_SetViewMatrix(const Matrix4x4F &matrix);
int Graphics_D3D11_SetProjectionMatrix(const Matrix4x4F &matrix);
int Graphics_D3D11_SetViewportMatrix(const Matrix4x4F &matrix);
int Graphics_D3D11_SetTextureTransformMatrix(int enable, const Matrix4x4F &matrix);
int Graphics_D3D11_SetFogEnableState(int on);
int Graphics_D3D11_SetFogModeState(int mode);
int Graphics_D3D11_SetFogColorState(uint32_t colour);
int Graphics_D3D11_SetFogRangeState(float start, float end);
int Graphics_D3D11_SetFogDensityState(float density);
int Graphics_D3D11_SetFog2EnableState(int on);
int Graphics_D3D11_SetFog2ModeState(int mode);
int Graphics_D3D11_SetFog2ColorState(uint32_t colour);
int Graphics_D3D11_SetFog2RangeState(float start, float end);
int Graphics_D3D11_SetFog2ExtraState(float first, float second);
int Graphics_D3D11_SetAlphaTestFunc(int comparison);
int Graphics_D3D11_SetAlphaTestRef(int reference);
int Graphics_D3D11_SetFactorColor(const float colour[4]);

// Selection inputs.
int Graphics_D3D11_SetBlendSettings(int blendMode, const int customBlend[7], int cutOut, int alphaMatters);
int Graphics_D3D11_SetKeepDestAlpha(int on);
int Graphics_D3D11_SetAlphaTest(int function, int reference);
int Graphics_D3D11_SetBlendGraphMode(int kind, int param, int range);
int Graphics_D3D11_SetDrawTexture(ID3D11ShaderResourceView *view, ID3D11Resource *resource);
int Graphics_D3D11_SetBlendTexture(ID3D11ShaderResourceView *view, ID3D11Resource *resource, int width, int height);
int Graphics_D3D11_SetBlendVariantFlag(int on);
int Graphics_D3D11_SetPixelParamFlag36(int on);
int Graphics_D3D11_SetPixelParamFlag40(int on);
int Graphics_D3D11_SetPixelParamFlag60(int on);
int Graphics_D3D11_SetPixelParamFlag16(int on);
int Graphics_D3D11_SetTransformParam224(float value);
