// The platform dispatch: one operation table that a back end fills, and one
// Graphics_Platform_ function per operation that forwards its arguments to the
// table of the graphics API in force (0 software, 1 Direct3D 9, 2 Direct3D 11).
// An operation a table leaves empty does nothing and answers 0. The hardware
// back ends register their tables; the graphics core reaches them only here.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/base/vector_math.h"

// The lists below use these types only through pointers and references, so declarations are enough
// here. A back end that reads their fields must include the headers that define them.
struct BaseImage;
struct FilterParams;
// Every filter entry takes a FilterRun as its first argument: the planning step, the per-pass
// target step, each filter kind and the end step. One run's state is therefore handed from entry
// to entry rather than kept in the table.
struct FilterRun;
struct GraphCorner;
struct GraphFormatDesc;
// Drawing, target, transfer and fill entries take graphs as GraphHandleData pointers, not as
// handle values. Only a few entries take a DxHandleValue: SetRenderTargetGraph,
// SetFrontScreenTimer, shader creation and some filter entries. So a caller looks a handle up
// before calling most of them.
struct GraphHandleData;
struct GraphOriginal;
struct LightRecord;

// These codes match the dispatch's switches. RegisterGraphicsBackend keeps tables only for 1 and
// 2, and both lookups send every other code to the software table. So 0 is the fallback for an
// unknown code as well as a choice of its own.
constexpr int kGraphicsApiSoftware = 0;
// Direct3D 9 is reached only through a table registered under this code; unregistered, its
// operations all answer 0.
constexpr int kGraphicsApiD3D9 = 1;
// Direct3D 11 works the same way: a table registered under this code, otherwise the empty table.
constexpr int kGraphicsApiD3D11 = 2;

// Written only by Graphics_Platform_Initialize; any value but 1 or 2 is software.
extern int32_t GraphicsApiCode;

// A rectangle of a transfer: left, top, right, bottom.
struct TransferRect {
    // BltImageToTexture takes a pointer to one of these as the source area, with destX and destY
    // giving where it lands in the graph.
    int32_t left, top, right, bottom;
};

// X(name, parameter list, argument list): every operation answers an int.
// The start, end and rebuild entries: the dispatch adds its own steps around them.
// GetRendererName writes the name of the renderer the device would run on
// (0), or answers -1 when it cannot tell; the start reads it before Initialize.
// ProbeSoftwareRasteriser answers 1 (the reason in reason) when, without
// loading OpenGL, it can tell that the device would run on a processor
// rasteriser, 0 when it cannot; the start asks it before GetRendererName.
#define GRAPHICS_BACKEND_LIFECYCLE(X)                                                                                  \
    X(Initialize, (), ())                                                                                              \
    X(Terminate, (), ())                                                                                               \
    X(RebuildDevice, (int changeMode, int width, int height, int colourBits, int refreshRate),                         \
      (changeMode, width, height, colourBits, refreshRate))                                                            \
    X(GetRendererName, (char *name, int size), (name, size))                                                           \
    X(ProbeSoftwareRasteriser, (char *reason, int size), (reason, size))

// The operations forwarded unchanged.
#define GRAPHICS_BACKEND_OPERATIONS(X)                                                                                 \
    X(ApplyInitialState, (), ())                                                                                       \
    X(AfterInitialize, (), ())                                                                                         \
    X(ReleaseAll, (), ())                                                                                              \
    X(CheckDeviceLost, (), ())                                                                                         \
    X(ReleaseIdleTextures, (), ())                                                                                     \
    X(ReapplyAllStates, (), ())                                                                                        \
    X(ReapplyAllStates2, (), ())                                                                                       \
    X(IsDeviceReady, (), ())                                                                                           \
    X(SetRenderTargetGraph, (int slot, DxHandleValue graph, int surface, int mip), (slot, graph, surface, mip))        \
    X(UpdateDrawColour, (), ())                                                                                        \
    X(SetDrawMode, (int mode), (mode))                                                                                 \
    X(SetSecondColour, (int red, int green, int blue), (red, green, blue))                                             \
    X(SetBlendGraph, (GraphHandleData * blendGraph, int kind, int value0, int value1),                                 \
      (blendGraph, kind, value0, value1))                                                                              \
    X(SetMaxAnisotropy, (int maximum), (maximum))                                                                      \
    X(ApplyWorldMatrix, (const Matrix4x4F &matrix), (matrix))                                                          \
    X(ApplyViewMatrix, (const Matrix4x4F &matrix), (matrix))                                                           \
    X(ApplyProjectionMatrix, (), ())                                                                                   \
    X(SetTextureAddressMode, (int modeU, int modeV, int sampler), (modeU, modeV, sampler))                             \
    X(SetTextureTransform, (int enable, const Matrix4x4F &matrix, int stage), (enable, matrix, stage))                 \
    X(SetFogEnable, (int flag), (flag))                                                                                \
    X(SetFogMode, (int mode), (mode))                                                                                  \
    X(SetFogColour, (uint32_t colour), (colour))                                                                       \
    X(SetFogStartEnd, (float start, float end), (start, end))                                                          \
    X(SetWorldMatrix, (const Matrix4x4F &matrix), (matrix))                                                            \
    X(SetViewMatrix, (const Matrix4x4F &matrix), (matrix))                                                             \
    X(ReapplyFogEnable, (), ())                                                                                        \
    X(UpdateTargetIsTextureFlag, (), ())                                                                               \
    X(ClearDrawTarget, (const IntRect *rect), (rect))                                                                  \
    X(ApplyDepthBuffer, (), ())                                                                                        \
    X(SetDrawTarget, (int previousSurface, GraphHandleData *target, GraphHandleData *previous, const void *shadowMap), \
      (previousSurface, target, previous, shadowMap))                                                                  \
    X(SetFrontScreenTimer, (DxHandleValue target), (target))                                                           \
    X(ApplyDrawArea, (), ())                                                                                           \
    X(LockDrawScreen, (const IntRect *rect, BaseImage *image, GraphHandleData *graph, int slice, int mip, int tile),   \
      (rect, image, graph, slice, mip, tile))                                                                          \
    X(UnlockDrawScreen, (), ())                                                                                        \
    X(RecreateSubBackBuffer, (), ())                                                                                   \
    X(ScreenFlip, (), ())                                                                                              \
    X(CheckDepthTargetGraph, (GraphHandleData * graph), (graph))                                                       \
    X(SetD3D9DialogBoxMode, (int mode), (mode))                                                                        \
    X(ReadPixel, (int x, int y), (x, y))                                                                               \
    X(CopyMovieSurfaceToGraph, (const void *source, GraphHandleData *graph), (source, graph))                          \
    X(CreateMovieSurface, (int width, int height, void **surface, uint32_t *format), (width, height, surface, format)) \
    X(LockMovieSurface, (void *surface, uint8_t **bits, int *pitch, int async), (surface, bits, pitch, async))         \
    X(UnlockMovieSurface, (void *surface, int async), (surface, async))                                                \
    X(ReleaseMovieSurface, (void *surface), (surface))                                                                 \
    X(ReleaseTempTextures, (), ())                                                                                     \
    X(FillGraph, (GraphHandleData * graph, int red, int green, int blue, int alpha), (graph, red, green, blue, alpha)) \
    X(CopyTargetToGraph,                                                                                               \
      (GraphHandleData * dest, GraphHandleData * source, int slice, int mip, int tile, int x1, int y1, int x2, int y2, \
       int destX, int destY),                                                                                          \
      (dest, source, slice, mip, tile, x1, y1, x2, y2, destX, destY))                                                  \
    X(BltImageToTexture,                                                                                               \
      (const TransferRect *rect, int destX, int destY, GraphHandleData *graph, const BaseImage *image,                 \
       const BaseImage *alphaImage, int options, int async),                                                           \
      (rect, destX, destY, graph, image, alphaImage, options, async))                                                  \
    X(CheckBlockCompressedTransfer,                                                                                    \
      (const GraphFormatDesc *format, int colourKind, int *decompressColour, int alphaKind, int *decompressAlpha),     \
      (format, colourKind, decompressColour, alphaKind, decompressAlpha))                                              \
    X(CreateGraphTexture, (GraphOriginal * image, int async), (image, async))                                          \
    X(ReleaseGraphTexture, (GraphOriginal * image), (image))                                                           \
    X(ReleaseBufferObject, (void *buffer), (buffer))                                                                   \
    X(SetVertexBufferData, (void *buffer, int first, const void *data, int count), (buffer, first, data, count))       \
    X(SetIndexBufferData, (void *buffer, int first, const void *data, int count), (buffer, first, data, count))        \
    X(SetLightingEnable, (int flag), (flag))                                                                           \
    X(SetLight, (int index, const LightRecord *light), (index, light))                                                 \
    X(EnableLight, (int index, int flag), (index, flag))                                                               \
    X(UpdateShadowMapMatrices, (), ())                                                                                 \
    X(UpdateShadowMapParams, (), ())                                                                                   \
    X(RefreshShaderSelection, (), ())                                                                                  \
    X(ShadowMapSetChanged, (), ())                                                                                     \
    X(CreateShaderHandle, (DxHandleValue shader, int kind, const void *code, int size), (shader, kind, code, size))    \
    X(ReleaseShaderHandle, (void *shader), (shader))                                                                   \
    X(GetShaderModel, (), ())                                                                                          \
    X(ReleaseConstantBufferHandle, (void *buffer), (buffer))                                                           \
    X(FlushVertexBatch, (int async), (async))                                                                          \
    X(DrawImage,                                                                                                       \
      (int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph, int transparent,         \
       int wholePixel),                                                                                                \
      (x, y, xF, yF, graph, blendGraph, transparent, wholePixel))                                                      \
    X(DrawImageStretched,                                                                                              \
      (int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F, GraphHandleData *graph,             \
       GraphHandleData *blendGraph, int flags, int wholePixel),                                                        \
      (x1, y1, x2, y2, x1F, y1F, x2F, y2F, graph, blendGraph, flags, wholePixel))                                      \
    X(DrawImageRotated,                                                                                                \
      (int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph, double scale,            \
       double angle, int flags),                                                                                       \
      (x, y, xF, yF, graph, blendGraph, scale, angle, flags))                                                          \
    X(DrawImageRotatedF,                                                                                               \
      (float x, float y, float scale, float angle, GraphHandleData *graph, GraphHandleData *blendGraph, int flags),    \
      (x, y, scale, angle, graph, blendGraph, flags))                                                                  \
    X(DrawImageQuad, (const float corners[8], GraphHandleData *graph, GraphHandleData *blendGraph, int flags),         \
      (corners, graph, blendGraph, flags))                                                                             \
    X(DrawImagePolygon,                                                                                                \
      (int quadCount, const GraphCorner *corners, GraphHandleData *graph, GraphHandleData *blendGraph, int flags),     \
      (quadCount, corners, graph, blendGraph, flags))                                                                  \
    X(FillBox, (int x1, int y1, int x2, int y2, uint32_t colour), (x1, y1, x2, y2, colour))                            \
    X(DrawBoxFrame, (int x1, int y1, int x2, int y2, uint32_t colour), (x1, y1, x2, y2, colour))                       \
    X(DrawLine, (int x1, int y1, int x2, int y2, uint32_t colour), (x1, y1, x2, y2, colour))                           \
    X(DrawCircle, (int x, int y, int radius, uint32_t colour, int fill), (x, y, radius, colour, fill))                 \
    X(DrawOval, (int x, int y, int radiusX, int radiusY, uint32_t colour, int fill),                                   \
      (x, y, radiusX, radiusY, colour, fill))                                                                          \
    X(DrawTriangle, (int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill),                       \
      (x1, y1, x2, y2, x3, y3, colour, fill))                                                                          \
    X(DrawQuadColour, (uint32_t colour, const float corners[8]), (colour, corners))                                    \
    X(DrawPrimitive2D, (const void *vertices, int count, int kind, GraphHandleData *graph, int flags),                 \
      (vertices, count, kind, graph, flags))

// The mask screen's device side; each back end has functions of these names
// in its mask device.
#define GRAPHICS_BACKEND_MASK_DEVICE_OPERATIONS(X)                                                                     \
    X(DetachMaskTextures, (), ())                                                                                      \
    X(CreateMaskTextures, (int width, int height), (width, height))                                                    \
    X(CopyOldMaskScreen, (int width, int height), (width, height))                                                     \
    X(ReleaseMaskTextures, (), ())                                                                                     \
    X(SetMaskDrawTarget, (), ())                                                                                       \
    X(BeginMaskedDrawDevice, (const IntRect *rect), (rect))                                                            \
    X(EndMaskedDrawDevice, (const IntRect *rect), (rect))                                                              \
    X(FillMaskTexture, (int flag), (flag))                                                                             \
    X(UpdateMaskTexture, (const IntRect *rect), (rect))

// The mask screen's device side and the shadow maps' device objects.
#define GRAPHICS_BACKEND_MASK_OPERATIONS(X)                                                                            \
    GRAPHICS_BACKEND_MASK_DEVICE_OPERATIONS(X)                                                                         \
    X(ReleaseShadowMapDevice, (void *shadowMap), (shadowMap))

// The image filters' pass loop and their kinds on a device.
#define GRAPHICS_BACKEND_FILTER_OPERATIONS(X)                                                                          \
    X(FilterPlanPasses, (FilterRun * run, const FilterParams *params), (run, params))                                  \
    X(FilterPassTarget, (FilterRun * run, DxHandleValue * passSource, DxHandleValue * passTarget),                     \
      (run, passSource, passTarget))                                                                                   \
    X(FilterPassesDone, (), ())                                                                                        \
    X(FilterEnd, (FilterRun * run, DxHandleValue lastTarget, int lastResult), (run, lastTarget, lastResult))           \
    X(Filter_Mono, (FilterRun * run, float cb, float cr), (run, cb, cr))                                               \
    X(Filter_Gauss, (FilterRun * run, int width, float strength, const float *weights),                                \
      (run, width, strength, weights))                                                                                 \
    X(Filter_DownScale, (FilterRun * run, int factor), (run, factor))                                                  \
    X(Filter_BrightClip, (FilterRun * run, int compare, float threshold, int fill, const float *colour, int pma),      \
      (run, compare, threshold, fill, colour, pma))                                                                    \
    X(Filter_BrightnessScale, (FilterRun * run, int minimum, int maximum, int pma), (run, minimum, maximum, pma))      \
    X(Filter_Hsb, (FilterRun * run, int type, float hue, float saturation, float bright, int pma),                     \
      (run, type, hue, saturation, bright, pma))                                                                       \
    X(Filter_Invert, (FilterRun * run, int pma), (run, pma))                                                           \
    X(Filter_Level, (FilterRun * run, int pma, float low, float high, float outLow, float outHigh),                    \
      (run, pma, low, high, outLow, outHigh))                                                                          \
    X(Filter_TwoColor, (FilterRun * run, const float *low, float threshold, const float *high, int pma),               \
      (run, low, threshold, high, pma))                                                                                \
    X(Filter_GradientMap, (FilterRun * run, DxHandleValue gradient, int reverse, int pma),                             \
      (run, gradient, reverse, pma))                                                                                   \
    X(Filter_Replacement, (FilterRun * run, int pma, const uint8_t *find, const uint8_t *replace),                     \
      (run, pma, find, replace))                                                                                       \
    X(Filter_PremultipliedAlpha, (FilterRun * run), (run))                                                             \
    X(Filter_InterpolatedAlpha, (FilterRun * run), (run))                                                              \
    X(Filter_YuvToRgb, (FilterRun * run, DxHandleValue chroma), (run, chroma))                                         \
    X(Filter_Bicubic, (FilterRun * run, int width, int height), (run, width, height))                                  \
    X(Filter_Lanczos3, (FilterRun * run, int width, int height), (run, width, height))                                 \
    X(Filter_Ssao, (FilterRun * run, const FilterParams *params), (run, params))                                       \
    X(Filter_FloatColorScale, (FilterRun * run, const float *first, const float *second), (run, first, second))

// Turns each list entry into a function-pointer field of the same name and parameter list that
// returns int. For example, X(SetDrawMode, (int mode), (mode)) becomes int(*SetDrawMode)(int
// mode);. The argument list is not used here. The macro is undefined at once, so each generating
// macro can use its own name.
#define GRAPHICS_BACKEND_FIELD(name, params, args) int(*name) params;
// Built from all four lists in order: lifecycle, operations, mask, filters. A table filled with
// positional braces must follow that order, and adding an entry in the middle of a list moves
// every later position. Filling by name with GRAPHICS_BACKEND_FILL_FROM_SCOPE avoids this. An
// entry left null is skipped by the forwarders, and a value-initialised table, like the dispatch's
// empty one, has every entry null.
struct GraphicsBackend {
    // The lifecycle entries are fields of the table, but no Graphics_Platform_ forwarder is
    // generated for them below. So code that starts, ends or rebuilds a device reads these fields
    // itself and must check them for null.
    GRAPHICS_BACKEND_LIFECYCLE(GRAPHICS_BACKEND_FIELD)
    GRAPHICS_BACKEND_OPERATIONS(GRAPHICS_BACKEND_FIELD)
    GRAPHICS_BACKEND_MASK_OPERATIONS(GRAPHICS_BACKEND_FIELD)
    GRAPHICS_BACKEND_FILTER_OPERATIONS(GRAPHICS_BACKEND_FIELD)
};
#undef GRAPHICS_BACKEND_FIELD

// For a list above inside a back end's fill function: sets each listed field
// of the table `t` to the function of the same name in scope.
#define GRAPHICS_BACKEND_FILL_FROM_SCOPE(name, params, args) t->name = name;

// Declares int Graphics_Platform_name with the entry's own parameter list. The definitions in the
// dispatch source are made from the same three lists, so adding an entry to one of them gives the
// field, the declaration and the forwarder together. Each entry's argument list must name the
// parameters of its parameter list in the same order. Otherwise the forwarder passes values to the
// wrong places or fails to compile.
#define GRAPHICS_PLATFORM_DECLARE(name, params, args) int Graphics_Platform_##name params;
// For example, X(ReadPixel, (int x, int y), (x, y)) declares int Graphics_Platform_ReadPixel(int
// x, int y);. Its definition calls ActiveGraphicsBackend().ReadPixel(x, y) when that field is set,
// and answers 0 otherwise. The lifecycle list is not expanded here, so its entries get no
// declaration from this macro.
GRAPHICS_BACKEND_OPERATIONS(GRAPHICS_PLATFORM_DECLARE)
GRAPHICS_BACKEND_MASK_OPERATIONS(GRAPHICS_PLATFORM_DECLARE)
GRAPHICS_BACKEND_FILTER_OPERATIONS(GRAPHICS_PLATFORM_DECLARE)
#undef GRAPHICS_PLATFORM_DECLARE

// Installs (or, with null, removes) the table of a hardware API (1 or 2).
void RegisterGraphicsBackend(int apiCode, const GraphicsBackend *table);
// The table of the API in force.
const GraphicsBackend &ActiveGraphicsBackend();
// The registered table of an API code (the software table for 0), or null.
const GraphicsBackend *RegisteredGraphicsBackend(int apiCode);
