// The GPU core's Direct3D 9-shaped face: the Direct3D object (and its Ex
// variant), the device with its presentation parameters, caps, surfaces and
// textures in the three pools, render, sampler and texture-stage states,
// fixed-function lighting, texture transforms and stages turned into
// generated GLSL, FVF and vertex declarations, DrawPrimitiveUP, StretchRect,
// swap chain 0 and Present.
//
// It is built on the Direct3D 11-shaped face and shares its OpenGL context:
// a device here owns a device, context and swap chain of that face.
// - Shaders are GLSL 3.30 text as on the other face. Vertex inputs are named
//   after their usage and index (POSITION0, POSITIONT0, COLOR0, TEXCOORD0);
//   the float constants are `vec4 vc[256]` in block vs_cb0 and `vec4 pc[256]`
//   in block ps_cb0 (block members share one name space); block vs_cb1 is
//   the face's own and put in front of every vertex shader, so its member
//   `d3d9_face_viewport` (x, y, width, height) can be read; sampler uniforms
//   ending in N read stage N.
// - Pixel centres sit at whole coordinates: the face shifts every position
//   by half a pixel after the vertex stage, so a vertex at x - 0.5 covers the
//   pixels that x covers on the Direct3D 11 face.
// - System-memory surfaces are CPU memory; LockRect/UnlockRect of the other
//   pools read back and upload.
// - DXT1, DXT3 and DXT5 exist where the context has S3TC: textures and
//   system-memory surfaces, sampled only, locked and copied in whole 4 x 4
//   blocks (a lock's pitch is a block row). They are never read back from
//   the GPU: a managed texture keeps a CPU copy that its locks read, and a
//   default-pool one is only written.
// - Device loss never happens in OpenGL; a test hook makes it happen.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/d3d11_face.h"

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = static_cast<HRESULT>(0x88760818u);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr uint32_t D3D_SDK_VERSION = 32;
constexpr uint32_t D3DADAPTER_DEFAULT = 0;
constexpr int D3DDEVTYPE_HAL = 1;

// Formats (the D3DFORMAT numbers).
constexpr uint32_t D3DFmtFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}
constexpr int D3DFMT_UNKNOWN = 0;
constexpr int D3DFMT_R8G8B8 = 20;
constexpr int D3DFMT_A8R8G8B8 = 21;
constexpr int D3DFMT_X8R8G8B8 = 22;
constexpr int D3DFMT_R5G6B5 = 23;
constexpr int D3DFMT_X1R5G5B5 = 24;
constexpr int D3DFMT_A1R5G5B5 = 25;
constexpr int D3DFMT_A4R4G4B4 = 26;
constexpr int D3DFMT_A8 = 28;
constexpr int D3DFMT_A2B10G10R10 = 31;
constexpr int D3DFMT_A8B8G8R8 = 32;
constexpr int D3DFMT_G16R16 = 34;
constexpr int D3DFMT_A16B16G16R16 = 36;
constexpr int D3DFMT_L8 = 50;
constexpr int D3DFMT_D24S8 = 75;
constexpr int D3DFMT_D24X8 = 77;
constexpr int D3DFMT_D16 = 80;
constexpr int D3DFMT_D32F_LOCKABLE = 82;
constexpr int D3DFMT_R16F = 111;
constexpr int D3DFMT_G16R16F = 112;
constexpr int D3DFMT_A16B16G16R16F = 113;
constexpr int D3DFMT_R32F = 114;
constexpr int D3DFMT_G32R32F = 115;
constexpr int D3DFMT_A32B32G32R32F = 116;
constexpr int D3DFMT_DXT1 = static_cast<int>(D3DFmtFourCC('D', 'X', 'T', '1'));
constexpr int D3DFMT_DXT3 = static_cast<int>(D3DFmtFourCC('D', 'X', 'T', '3'));
constexpr int D3DFMT_DXT5 = static_cast<int>(D3DFmtFourCC('D', 'X', 'T', '5'));
// Video formats of plain surfaces: packed 4:2:2 (YUY2: Y0 U Y1 V; UYVY: U Y0
// V Y1) and planar 4:2:0 (YV12: the Y rows, then the V plane, then the U
// plane, the chroma planes at half the pitch). They live in CPU memory in
// every pool, lock whole or by rectangle, and StretchRect turns them into
// 32-bit colour (video-range BT.601) on an X8R8G8B8 or A8R8G8B8 destination.
constexpr int D3DFMT_YUY2 = static_cast<int>(D3DFmtFourCC('Y', 'U', 'Y', '2'));
constexpr int D3DFMT_UYVY = static_cast<int>(D3DFmtFourCC('U', 'Y', 'V', 'Y'));
constexpr int D3DFMT_YV12 = static_cast<int>(D3DFmtFourCC('Y', 'V', '1', '2'));

constexpr int D3DPOOL_DEFAULT = 0;
constexpr int D3DPOOL_MANAGED = 1;
constexpr int D3DPOOL_SYSTEMMEM = 2;
constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
constexpr int D3DRTYPE_SURFACE = 1;
constexpr int D3DRTYPE_TEXTURE = 3;
constexpr uint32_t D3DLOCK_READONLY = 0x10;
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;

constexpr int D3DMULTISAMPLE_NONE = 0;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x2;
constexpr int D3DSWAPEFFECT_DISCARD = 1;
constexpr int D3DSWAPEFFECT_COPY = 3;
constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1;
constexpr int D3DSCANLINEORDERING_PROGRESSIVE = 1;
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 1;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
constexpr int D3DBACKBUFFER_TYPE_MONO = 0;
constexpr uint32_t D3DCLEAR_TARGET = 1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 2;
constexpr uint32_t D3DCLEAR_STENCIL = 4;
constexpr int D3DTEXF_NONE = 0;
constexpr int D3DTEXF_POINT = 1;
constexpr int D3DTEXF_LINEAR = 2;
constexpr int D3DTEXF_ANISOTROPIC = 3;

// Shader versions as the caps give them.
constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}

// Caps bits the back end reads.
constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x2;
constexpr uint32_t D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr uint32_t D3DPTEXTURECAPS_CUBEMAP = 0x800;
constexpr uint32_t D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
constexpr uint32_t D3DPTEXTURECAPS_MIPMAP = 0x4000;
// D3DTA_TEMP as a stage argument and result.
constexpr uint32_t D3DPMISCCAPS_TSSARGTEMP = 0x400;
constexpr uint32_t D3DPMISCCAPS_BLENDOP = 0x800;
constexpr uint32_t D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
constexpr uint32_t D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;
constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr uint32_t D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr uint32_t D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;

struct D3DCAPS9 {
    int DeviceType = D3DDEVTYPE_HAL;
    uint32_t AdapterOrdinal = 0;
    uint32_t DevCaps = 0;
    uint32_t PrimitiveMiscCaps = 0;
    uint32_t RasterCaps = 0;
    uint32_t ZCmpCaps = 0;
    uint32_t SrcBlendCaps = 0;
    uint32_t DestBlendCaps = 0;
    uint32_t AlphaCmpCaps = 0;
    uint32_t TextureCaps = 0;
    uint32_t TextureFilterCaps = 0;
    uint32_t StretchRectFilterCaps = 0;
    uint32_t MaxTextureWidth = 0;
    uint32_t MaxTextureHeight = 0;
    uint32_t MaxVolumeExtent = 0;
    uint32_t MaxAnisotropy = 0;
    uint32_t MaxTextureBlendStages = 0;
    uint32_t MaxSimultaneousTextures = 0;
    uint32_t MaxPrimitiveCount = 0;
    uint32_t MaxVertexIndex = 0;
    uint32_t MaxStreams = 0;
    uint32_t VertexShaderVersion = 0;
    uint32_t MaxVertexShaderConst = 0;
    uint32_t PixelShaderVersion = 0;
    uint32_t NumSimultaneousRTs = 0;
};

struct D3DDISPLAYMODE {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshRate = 0;
    int Format = D3DFMT_UNKNOWN;
};

// The full-screen mode of an Ex device.
struct D3DDISPLAYMODEEX {
    uint32_t Size = 24;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshRate = 0;
    int Format = D3DFMT_UNKNOWN;
    int ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
};

struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    int BackBufferFormat = D3DFMT_UNKNOWN;
    uint32_t BackBufferCount = 0;
    int MultiSampleType = D3DMULTISAMPLE_NONE;
    uint32_t MultiSampleQuality = 0;
    int SwapEffect = D3DSWAPEFFECT_DISCARD;
    PlatformWindow *hDeviceWindow = nullptr;
    int32_t Windowed = 1;
    int32_t EnableAutoDepthStencil = 0;
    int AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    uint32_t Flags = 0;
    uint32_t FullScreen_RefreshRateInHz = 0;
    uint32_t PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

struct D3DSURFACE_DESC {
    int Format = D3DFMT_UNKNOWN;
    int Type = D3DRTYPE_SURFACE;
    uint32_t Usage = 0;
    int Pool = D3DPOOL_DEFAULT;
    int MultiSampleType = D3DMULTISAMPLE_NONE;
    uint32_t MultiSampleQuality = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
};

struct D3DLOCKED_RECT {
    int32_t Pitch = 0;
    void *pBits = nullptr;
};

struct D3DVIEWPORT9 {
    uint32_t X = 0;
    uint32_t Y = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    float MinZ = 0;
    float MaxZ = 1;
};

struct D3DMATRIX {
    float m[4][4];
};

// Render states the face applies (the rest are stored and read back).
constexpr int D3DRS_ZENABLE = 7;
constexpr int D3DRS_FILLMODE = 8;
constexpr int D3DRS_ZWRITEENABLE = 14;
constexpr int D3DRS_ALPHATESTENABLE = 15;
constexpr int D3DRS_SRCBLEND = 19;
constexpr int D3DRS_DESTBLEND = 20;
constexpr int D3DRS_CULLMODE = 22;
constexpr int D3DRS_ZFUNC = 23;
constexpr int D3DRS_ALPHAREF = 24;
constexpr int D3DRS_ALPHAFUNC = 25;
constexpr int D3DRS_ALPHABLENDENABLE = 27;
constexpr int D3DRS_SPECULARENABLE = 29;
constexpr int D3DRS_LIGHTING = 137;
// Global ambient light, an ARGB colour.
constexpr int D3DRS_AMBIENT = 139;
// Where lighting takes the diffuse and specular colours from (D3DMCS_*);
// by default the vertex's first and second colour.
constexpr int D3DRS_DIFFUSEMATERIALSOURCE = 145;
constexpr int D3DRS_SPECULARMATERIALSOURCE = 146;
constexpr int D3DMCS_MATERIAL = 0;
constexpr int D3DMCS_COLOR1 = 1;
constexpr int D3DMCS_COLOR2 = 2;
constexpr int D3DRS_TEXTUREFACTOR = 60;
constexpr int D3DRS_COLORWRITEENABLE = 168;
constexpr int D3DRS_BLENDOP = 171;
constexpr int D3DRS_SCISSORTESTENABLE = 174;
constexpr int D3DRS_BLENDFACTOR = 193;
constexpr int D3DRS_SEPARATEALPHABLENDENABLE = 206;
constexpr int D3DRS_SRCBLENDALPHA = 207;
constexpr int D3DRS_DESTBLENDALPHA = 208;
constexpr int D3DRS_BLENDOPALPHA = 209;
constexpr int kD3D9RenderStateCount = 210;
// Blend factors, operations, comparisons and cull modes use the numbers of
// the Direct3D 11 face (D3D11_BLEND_*, D3D11_BLEND_OP_*, D3D11_COMPARISON_*).
constexpr int D3DCULL_NONE = 1;
constexpr int D3DCULL_CW = 2;
constexpr int D3DCULL_CCW = 3;
constexpr int D3DFILL_WIREFRAME = 2;
constexpr int D3DFILL_SOLID = 3;

// Sampler states.
constexpr int D3DSAMP_ADDRESSU = 1;
constexpr int D3DSAMP_ADDRESSV = 2;
constexpr int D3DSAMP_ADDRESSW = 3;
constexpr int D3DSAMP_BORDERCOLOR = 4;
constexpr int D3DSAMP_MAGFILTER = 5;
constexpr int D3DSAMP_MINFILTER = 6;
constexpr int D3DSAMP_MIPFILTER = 7;
constexpr int D3DSAMP_MAXANISOTROPY = 10;
constexpr int kD3D9SamplerStateCount = 14;
constexpr int D3DTADDRESS_WRAP = 1;
constexpr int D3DTADDRESS_CLAMP = 3;

// Texture-stage states of the fixed-function stages.
constexpr int D3DTSS_COLOROP = 1;
constexpr int D3DTSS_COLORARG1 = 2;
constexpr int D3DTSS_COLORARG2 = 3;
constexpr int D3DTSS_ALPHAOP = 4;
constexpr int D3DTSS_ALPHAARG1 = 5;
constexpr int D3DTSS_ALPHAARG2 = 6;
constexpr int D3DTSS_TEXCOORDINDEX = 11;
// Nonzero: the stage's coordinates go through D3DTS_TEXTURE0 + stage first
// (D3DTTFF_COUNTn, plus D3DTTFF_PROJECTED to divide by the last one).
constexpr int D3DTSS_TEXTURETRANSFORMFLAGS = 24;
// Where the stage writes its result: D3DTA_CURRENT (default) or D3DTA_TEMP.
constexpr int D3DTSS_RESULTARG = 26;
constexpr uint32_t D3DTTFF_DISABLE = 0;
constexpr uint32_t D3DTTFF_COUNT1 = 1;
constexpr uint32_t D3DTTFF_COUNT2 = 2;
constexpr uint32_t D3DTTFF_COUNT3 = 3;
constexpr uint32_t D3DTTFF_COUNT4 = 4;
constexpr uint32_t D3DTTFF_PROJECTED = 256;
constexpr int kD3D9StageStateCount = 33;
constexpr int D3DTOP_DISABLE = 1;
constexpr int D3DTOP_SELECTARG1 = 2;
constexpr int D3DTOP_SELECTARG2 = 3;
constexpr int D3DTOP_MODULATE = 4;
constexpr int D3DTOP_MODULATE2X = 5;
constexpr int D3DTOP_MODULATE4X = 6;
constexpr int D3DTOP_ADD = 7;
constexpr int D3DTOP_ADDSIGNED = 8;
constexpr int D3DTOP_SUBTRACT = 10;
// Arg1 x alpha + Arg2 x (1 - alpha), the alpha taken from the diffuse colour,
// the stage's texel, the texture factor or the current colour.
constexpr int D3DTOP_BLENDDIFFUSEALPHA = 12;
constexpr int D3DTOP_BLENDTEXTUREALPHA = 13;
constexpr int D3DTOP_BLENDFACTORALPHA = 14;
// Arg1 + Arg2 x (1 - texel alpha): Arg1 already premultiplied.
constexpr int D3DTOP_BLENDTEXTUREALPHAPM = 15;
constexpr int D3DTOP_BLENDCURRENTALPHA = 16;
constexpr int D3DTA_DIFFUSE = 0;
constexpr int D3DTA_CURRENT = 1;
constexpr int D3DTA_TEXTURE = 2;
constexpr int D3DTA_TFACTOR = 3;
// The vertex's second colour; transparent black when the vertex has none.
constexpr int D3DTA_SPECULAR = 4;
// A register of the stages that starts at transparent black each pixel.
constexpr int D3DTA_TEMP = 5;
constexpr int D3DTA_COMPLEMENT = 0x10;
constexpr int D3DTA_ALPHAREPLICATE = 0x20;
constexpr int kD3D9Stages = 8;
// Samplers: 16 of the pixel stage (textures set on stages 0-15), then the
// four of the vertex stage. In GLSL a sampler uniform ending in N reads
// sampler N; the vertex samplers are N = 16-19.
constexpr int kD3D9PixelSamplers = 16;
constexpr uint32_t D3DVERTEXTEXTURESAMPLER0 = 257;
constexpr int kD3D9VertexSamplers = 4;
constexpr int kD3D9Samplers = kD3D9PixelSamplers + kD3D9VertexSamplers;

constexpr int D3DTS_VIEW = 2;
constexpr int D3DTS_PROJECTION = 3;
constexpr int D3DTS_TEXTURE0 = 16; // + stage, 0-7
constexpr int D3DTS_WORLD = 256;

// Flexible vertex formats.
constexpr uint32_t D3DFVF_XYZ = 0x002;
constexpr uint32_t D3DFVF_XYZRHW = 0x004;
constexpr uint32_t D3DFVF_NORMAL = 0x010;
constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
constexpr uint32_t D3DFVF_SPECULAR = 0x080;
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t D3DFVF_TEX1 = 0x100;
constexpr uint32_t D3DFVF_TEX2 = 0x200;
// The size of texture-coordinate set `set`: bits 16 + 2 x set hold 0 for two
// floats, 1 for three, 2 for four and 3 for one.
constexpr uint32_t D3DFVF_TEXTUREFORMAT1 = 3;
constexpr uint32_t D3DFVF_TEXTUREFORMAT2 = 0;
constexpr uint32_t D3DFVF_TEXTUREFORMAT3 = 1;
constexpr uint32_t D3DFVF_TEXTUREFORMAT4 = 2;
constexpr uint32_t D3DFVF_TEXCOORDSIZE1(uint32_t set) {
    return D3DFVF_TEXTUREFORMAT1 << (set * 2 + 16);
}
constexpr uint32_t D3DFVF_TEXCOORDSIZE2(uint32_t set) {
    return D3DFVF_TEXTUREFORMAT2 << (set * 2 + 16);
}
constexpr uint32_t D3DFVF_TEXCOORDSIZE3(uint32_t set) {
    return D3DFVF_TEXTUREFORMAT3 << (set * 2 + 16);
}
constexpr uint32_t D3DFVF_TEXCOORDSIZE4(uint32_t set) {
    return D3DFVF_TEXTUREFORMAT4 << (set * 2 + 16);
}

constexpr int D3DPT_POINTLIST = 1;
constexpr int D3DPT_LINELIST = 2;
constexpr int D3DPT_LINESTRIP = 3;
constexpr int D3DPT_TRIANGLELIST = 4;
constexpr int D3DPT_TRIANGLESTRIP = 5;

// Vertex declarations.
constexpr int D3DDECLTYPE_FLOAT1 = 0;
constexpr int D3DDECLTYPE_FLOAT2 = 1;
constexpr int D3DDECLTYPE_FLOAT3 = 2;
constexpr int D3DDECLTYPE_FLOAT4 = 3;
constexpr int D3DDECLTYPE_D3DCOLOR = 4;
constexpr int D3DDECLTYPE_UBYTE4 = 5;
constexpr int D3DDECLTYPE_UNUSED = 17;
constexpr int D3DDECLUSAGE_POSITION = 0;
constexpr int D3DDECLUSAGE_BLENDWEIGHT = 1;
constexpr int D3DDECLUSAGE_BLENDINDICES = 2;
constexpr int D3DDECLUSAGE_NORMAL = 3;
constexpr int D3DDECLUSAGE_TEXCOORD = 5;
constexpr int D3DDECLUSAGE_TANGENT = 6;
constexpr int D3DDECLUSAGE_POSITIONT = 9;
constexpr int D3DDECLUSAGE_COLOR = 10;

struct D3DVERTEXELEMENT9 {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
// The terminator of a declaration.
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

struct IDirect3DDevice9;

class IDirect3DResource9 : public GpuObject {
public:
    using GpuObject::GpuObject;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    using IDirect3DResource9::IDirect3DResource9;
    HRESULT GetDesc(D3DSURFACE_DESC *desc);
    // The lock covers the whole surface or the rectangle, which must lie inside it.
    HRESULT LockRect(D3DLOCKED_RECT *locked, const FaceRect *rect, uint32_t flags);
    HRESULT UnlockRect();
};

class IDirect3DTexture9 : public IDirect3DResource9 {
public:
    using IDirect3DResource9::IDirect3DResource9;
    uint32_t GetLevelCount();
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC *desc);
    // Adds a reference to the level's surface.
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9 **out);
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT *locked, const FaceRect *rect, uint32_t flags);
    HRESULT UnlockRect(uint32_t level);
};

constexpr int D3DRTYPE_CUBETEXTURE = 5;
constexpr int D3DCUBEMAP_FACE_POSITIVE_X = 0;
constexpr int D3DCUBEMAP_FACE_NEGATIVE_X = 1;
constexpr int D3DCUBEMAP_FACE_POSITIVE_Y = 2;
constexpr int D3DCUBEMAP_FACE_NEGATIVE_Y = 3;
constexpr int D3DCUBEMAP_FACE_POSITIVE_Z = 4;
constexpr int D3DCUBEMAP_FACE_NEGATIVE_Z = 5;

// A cube texture: six square faces, each a chain of levels as a 2D
// texture's. Its faces' surfaces lock, take UpdateTexture from a
// system-memory cube, and are drawn into as render targets. Outside system
// memory the six faces live on one cube map of the GPU core, so a cube texture
// set on a stage is sampled with a direction.
class IDirect3DCubeTexture9 : public IDirect3DResource9 {
public:
    using IDirect3DResource9::IDirect3DResource9;
    uint32_t GetLevelCount();
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC *desc);
    // Adds a reference to the face's level surface.
    HRESULT GetCubeMapSurface(int face, uint32_t level, IDirect3DSurface9 **out);
    // The face's level chain as a 2D texture (borrowed: the cube keeps it), or
    // null for a face outside the cube. Set on a stage, it binds the whole cube.
    IDirect3DTexture9 *FaceTexture(int face);
    HRESULT LockRect(int face, uint32_t level, D3DLOCKED_RECT *locked, const FaceRect *rect, uint32_t flags);
    HRESULT UnlockRect(int face, uint32_t level);
};

struct D3DBOX {
    uint32_t Left, Top, Right, Bottom, Front, Back;
};
struct D3DLOCKED_BOX {
    int32_t RowPitch = 0;
    int32_t SlicePitch = 0;
    void *pBits = nullptr;
};

// A volume texture of one level: CPU memory in the system-memory pool, a 3D
// texture of the other face in the default pool (filled by UpdateTexture).
class IDirect3DVolumeTexture9 : public IDirect3DResource9 {
public:
    using IDirect3DResource9::IDirect3DResource9;
    // Only system-memory volumes lock; the box must lie inside the volume.
    HRESULT LockBox(uint32_t level, D3DLOCKED_BOX *locked, const D3DBOX *box, uint32_t flags);
    HRESULT UnlockBox(uint32_t level);
};

// The adapter's identity as the caps report it.
struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    uint32_t VendorId;
    uint32_t DeviceId;
};

constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
constexpr int D3DFMT_INDEX16 = 101;
constexpr int D3DFMT_INDEX32 = 102;

// A vertex or index buffer: CPU memory that draws read from.
class IDirect3DBuffer9 : public IDirect3DResource9 {
public:
    using IDirect3DResource9::IDirect3DResource9;
    // The range must lie inside the buffer (size 0: to its end).
    HRESULT Lock(uint32_t offset, uint32_t size, void **data, uint32_t flags);
    HRESULT Unlock();
};
using IDirect3DVertexBuffer9 = IDirect3DBuffer9;
using IDirect3DIndexBuffer9 = IDirect3DBuffer9;

struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};
struct D3DVECTOR {
    float x, y, z;
};
constexpr int D3DLIGHT_POINT = 1;
constexpr int D3DLIGHT_SPOT = 2;
constexpr int D3DLIGHT_DIRECTIONAL = 3;
struct D3DLIGHT9 {
    int Type;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

class IDirect3DVertexDeclaration9 : public GpuObject {
public:
    using GpuObject::GpuObject;
};
class IDirect3DVertexShader9 : public GpuObject {
public:
    using GpuObject::GpuObject;
};
class IDirect3DPixelShader9 : public GpuObject {
public:
    using GpuObject::GpuObject;
};

struct IDirect3DSwapChain9;

struct IDirect3DDevice9 : GpuObject {
    using GpuObject::GpuObject;
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS *parameters);
    HRESULT Present(const FaceRect *source, const FaceRect *destination, PlatformWindow *window, const void *dirty);
    HRESULT GetDeviceCaps(D3DCAPS9 *caps);
    HRESULT GetBackBuffer(uint32_t chain, uint32_t index, int type, IDirect3DSurface9 **out);
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, int format, int pool,
                          IDirect3DTexture9 **out, void *shared);
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, int format, int multiSample, uint32_t quality,
                               int32_t lockable, IDirect3DSurface9 **out, void *shared);
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, int format, int multiSample, uint32_t quality,
                                      int32_t discard, IDirect3DSurface9 **out, void *shared);
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, int format, int pool, IDirect3DSurface9 **out,
                                        void *shared);
    // Six faces of edge x edge; levels as CreateTexture counts them.
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, int format, int pool,
                              IDirect3DCubeTexture9 **out, void *shared);
    // 128 x 128 x 128 and similar: one level, X8R8G8B8 or A8R8G8B8.
    HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                int format, int pool, IDirect3DVolumeTexture9 **out, void *shared);
    // A system-memory texture into a default-pool texture of the same size and
    // format (both 2D, both cubes, or both volumes).
    HRESULT UpdateTexture(IDirect3DResource9 *source, IDirect3DResource9 *destination);
    // Fills a rectangle (or the whole) of a render-target or plain surface with an A8R8G8B8 colour.
    HRESULT ColorFill(IDirect3DSurface9 *surface, const FaceRect *rect, uint32_t colour);
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, int pool, IDirect3DVertexBuffer9 **out,
                               void *shared);
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, int format, int pool, IDirect3DIndexBuffer9 **out,
                              void *shared);
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9 *buffer, uint32_t offset, uint32_t stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9 *buffer);
    // Indexed draws gather their vertices on the processor and draw them as a list.
    HRESULT DrawIndexedPrimitive(int type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t primitives);
    HRESULT DrawIndexedPrimitiveUP(int type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitives,
                                   const void *indices, int indexFormat, const void *vertices, uint32_t stride);
    // Fixed-function lighting (D3DRS_LIGHTING with positions and normals)
    // uses the material and the first 8 enabled lights in index order;
    // enabling a light never set gives a white directional light along +z.
    HRESULT SetMaterial(const D3DMATERIAL9 *material);
    HRESULT GetMaterial(D3DMATERIAL9 *material);
    HRESULT SetLight(uint32_t index, const D3DLIGHT9 *light);
    HRESULT LightEnable(uint32_t index, int32_t enable);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **out);
    HRESULT SetDialogBoxMode(int32_t enable);
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9 *surface);
    HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9 **out);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface);
    HRESULT GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *destination);
    HRESULT UpdateSurface(IDirect3DSurface9 *source, const FaceRect *sourceRect, IDirect3DSurface9 *destination,
                          const FaceRect *destinationRect);
    HRESULT StretchRect(IDirect3DSurface9 *source, const FaceRect *sourceRect, IDirect3DSurface9 *destination,
                        const FaceRect *destinationRect, int filter);
    HRESULT Clear(uint32_t count, const FaceRect *rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil);
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport);
    HRESULT GetViewport(D3DVIEWPORT9 *viewport);
    HRESULT SetScissorRect(const FaceRect *rect);
    HRESULT SetTransform(int which, const D3DMATRIX *matrix);
    HRESULT SetRenderState(int state, uint32_t value);
    HRESULT GetRenderState(int state, uint32_t *value);
    // Samplers 0-15 and D3DVERTEXTEXTURESAMPLER0 + 0-3.
    HRESULT SetSamplerState(uint32_t sampler, int state, uint32_t value);
    HRESULT GetSamplerState(uint32_t sampler, int state, uint32_t *value);
    HRESULT SetTextureStageState(uint32_t stage, int state, uint32_t value);
    HRESULT GetTextureStageState(uint32_t stage, int state, uint32_t *value);
    // A 2D or a cube texture (a cube samples by direction), or null, on
    // stages 0-15 or D3DVERTEXTEXTURESAMPLER0 + 0-3.
    HRESULT SetTexture(uint32_t stage, IDirect3DResource9 *texture);
    // Adds a reference; a cube set on the stage reads back as its first face.
    HRESULT GetTexture(uint32_t stage, IDirect3DResource9 **out);
    HRESULT SetFVF(uint32_t fvf);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **out);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration);
    HRESULT CreateVertexShader(const char *code, IDirect3DVertexShader9 **out);
    HRESULT CreatePixelShader(const char *code, IDirect3DPixelShader9 **out);
    HRESULT SetVertexShader(IDirect3DVertexShader9 *shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9 *shader);
    HRESULT SetVertexShaderConstantF(uint32_t start, const float *data, uint32_t count);
    HRESULT SetPixelShaderConstantF(uint32_t start, const float *data, uint32_t count);
    // Integer and boolean registers (16 each) are kept for the shaders of the
    // back end's caches; the face's GLSL shaders read only the float registers.
    HRESULT SetVertexShaderConstantI(uint32_t start, const int32_t *data, uint32_t count);
    HRESULT SetVertexShaderConstantB(uint32_t start, const int32_t *data, uint32_t count);
    HRESULT SetPixelShaderConstantI(uint32_t start, const int32_t *data, uint32_t count);
    HRESULT SetPixelShaderConstantB(uint32_t start, const int32_t *data, uint32_t count);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT DrawPrimitiveUP(int type, uint32_t primitives, const void *vertices, uint32_t stride);
    // Swap chain 0 only; adds a reference.
    HRESULT GetSwapChain(uint32_t index, IDirect3DSwapChain9 **out);
};

struct IDirect3DDevice9Ex : IDirect3DDevice9 {
    using IDirect3DDevice9::IDirect3DDevice9;
    HRESULT SetMaximumFrameLatency(uint32_t frames);
};

// The device's implicit swap chain.
struct IDirect3DSwapChain9 : GpuObject {
    using GpuObject::GpuObject;
    HRESULT Present(const FaceRect *source, const FaceRect *destination, PlatformWindow *window, const void *dirty,
                    uint32_t flags);
    HRESULT GetBackBuffer(uint32_t index, int type, IDirect3DSurface9 **out);
};

struct IDirect3D9 : GpuObject {
    IDirect3D9();
    uint32_t GetAdapterCount();
    // The display modes of the adapter with the format's colour bits.
    uint32_t GetAdapterModeCount(uint32_t adapter, int format);
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE *mode);
    HRESULT GetDeviceCaps(uint32_t adapter, int type, D3DCAPS9 *caps);
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9 *out);
    HRESULT CheckDeviceType(uint32_t adapter, int type, int displayFormat, int backBufferFormat, int32_t windowed);
    HRESULT CheckDeviceFormat(uint32_t adapter, int type, int adapterFormat, uint32_t usage, int resourceType,
                              int format);
    HRESULT CheckDepthStencilMatch(uint32_t adapter, int type, int adapterFormat, int renderTargetFormat,
                                   int depthFormat);
    // The display of the adapter (the SDL display index), or -1.
    int GetAdapterMonitor(uint32_t adapter);
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, int type, int format, int32_t windowed, int multiSample,
                                       uint32_t *qualityLevels);
    HRESULT CreateDevice(uint32_t adapter, int type, PlatformWindow *focus, uint32_t flags,
                         D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **out);
};

struct IDirect3D9Ex : IDirect3D9 {
    using IDirect3D9::IDirect3D9;
    HRESULT CreateDeviceEx(uint32_t adapter, int type, PlatformWindow *focus, uint32_t flags,
                           D3DPRESENT_PARAMETERS *parameters, D3DDISPLAYMODEEX *fullscreenMode,
                           IDirect3DDevice9Ex **out);
};

// Fills rectangles of the window that swap chain 0 presents into (client
// coordinates) with an 0x00RRGGBB colour at once: the window painter's fill
// beside the presented image. D3DERR_INVALIDCALL without a window.
HRESULT GpuD3D9FillWindowRects(IDirect3DSwapChain9 *chain, const FaceRect *rects, uint32_t count, uint32_t colour);

using Direct3DCreate9Function = IDirect3D9 *(*)(uint32_t sdkVersion);
using Direct3DCreate9ExFunction = HRESULT (*)(uint32_t sdkVersion, IDirect3D9Ex **out);

// "Direct3DCreate9" or "Direct3DCreate9Ex" while the core is open; null otherwise.
void *GetGpuCoreD3D9Entry(const char *name);

// Test hooks.
// Device loss: the next TestCooperativeLevel (and Present) reports a lost
// device `lostCalls` times, then a device that is not reset until Reset.
void GpuD3D9SimulateDeviceLoss(int lostCalls);
// Narrowed caps: shader versions below 2.0 (vertex 1.1, pixel 1.4 unless
// set), no A4R4G4B4, no DXT1, at most `maxSamples` samples, optionally no
// hardware vertex processing, another desktop format, or no device at all.
// Off restores the full set.
struct GpuD3D9Narrowing {
    bool enabled = false;
    uint32_t vertexShaderVersion = D3DVS_VERSION(1, 1);
    uint32_t pixelShaderVersion = D3DPS_VERSION(1, 4);
    bool hardwareVertexProcessing = true;
    bool noA4R4G4B4 = true;
    bool noDxt1 = true;
    int maxSamples = 1;
    // The desktop's format as the adapter reports it (D3DFMT_UNKNOWN: the real one).
    int desktopFormat = D3DFMT_UNKNOWN;
    // Every device creation fails (drives the creation failure paths).
    bool failDevices = false;
};
void GpuD3D9NarrowCaps(const GpuD3D9Narrowing &narrowing);
// The dialog-box modes devices were given since the last call, in order.
std::vector<int32_t> GpuD3D9TakeDialogBoxModeCalls();
