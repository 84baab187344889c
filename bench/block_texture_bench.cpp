// A 2048 x 2048 DXT5 graph made on the Direct3D 11 and the Direct3D 9 back
// end: uploaded as its blocks where OpenGL has S3TC, and expanded to 32-bit
// pixels first where the block format is taken away. The texture's size is
// reported with the time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "graphics_session.h"
#include "platform/gpu/d3d11_face.h"
#include "platform/gpu/d3d9_face.h"
#include "rezov/base/memory.h"
#include "rezov/d3d11/graph_textures.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"

namespace {

constexpr int kSide = 2048;

// A DXT5 image of made-up blocks, described as the DDS reader describes one.
BaseImage MakeDxt5Image() {
    BaseImage image{};
    SetColorFormatARGB8(&image.format);
    image.format.blockKind = 5;
    image.format.bitsPerPixel = 8;
    image.width = kSide;
    image.height = kSide;
    const size_t bytes = static_cast<size_t>(kSide) * kSide; // 16 bytes per 4 x 4 block
    image.pixels = static_cast<uint8_t *>(MemAlloc(bytes, __FILE__, __LINE__));
    uint32_t seed = 7;
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        image.pixels[i] = static_cast<uint8_t>(seed >> 16);
    }
    return image;
}

// The mebibytes of the graph's first tile texture on the back end in use.
double TextureMebibytes(int api, DxHandleValue graph) {
    const GraphTile &tile = GetGraphHandleData(graph)->image->tiles[0];
    double pixels = 0;
    bool blocks = false;
    if (api == kGraphicsApiD3D9) {
        D3DSURFACE_DESC desc{};
        D3D9TileTexture(tile)->texture->GetLevelDesc(0, &desc);
        pixels = static_cast<double>(desc.Width) * desc.Height;
        blocks = desc.Format == D3DFMT_DXT5;
    } else {
        D3D11_TEXTURE2D_DESC desc{};
        D3D11TileTexture(tile)->texture->GetDesc(&desc);
        pixels = static_cast<double>(desc.Width) * desc.Height;
        blocks = desc.Format == DXGI_FORMAT_BC3_UNORM;
    }
    return (blocks ? pixels : pixels * 4) / (1024.0 * 1024.0);
}

// Argument 0: compressed upload; 1: the block format taken away (expanded).
void Dxt5GraphCreate2048(benchmark::State &state, int api) {
    const bool expanded = state.range(0) == 1;
    ResetGpuFaceNarrowing();
    if (expanded) {
        NarrowGpuFormatSupport(DXGI_FORMAT_BC3_UNORM, 0);
    }
    GraphicsSession session(api, 640, 480);
    if (!session.ok()) {
        state.SkipWithError("no device");
        ResetGpuFaceNarrowing();
        return;
    }
    BaseImage image = MakeDxt5Image();
    double mebibytes = 0;
    for (auto _ : state) {
        const DxHandleValue graph = CreateGraphFromBaseImage(&image);
        if (graph <= 0) {
            state.SkipWithError("the graph was not made");
            break;
        }
        mebibytes = TextureMebibytes(api, graph);
        FlushDrawBatch();
        DeleteGraph(graph);
    }
    state.counters["texture_mib"] = mebibytes;
    state.SetLabel(expanded ? "expanded" : "compressed");
    ReleaseBaseImage(&image);
    ResetGpuFaceNarrowing();
}

void BM_Dxt5GraphCreate2048(benchmark::State &state) {
    Dxt5GraphCreate2048(state, kGraphicsApiD3D11);
}
BENCHMARK(BM_Dxt5GraphCreate2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dxt5GraphCreate2048D3D9(benchmark::State &state) {
    Dxt5GraphCreate2048(state, kGraphicsApiD3D9);
}
BENCHMARK(BM_Dxt5GraphCreate2048D3D9)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
