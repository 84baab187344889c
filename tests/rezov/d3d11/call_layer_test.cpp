/*
 * Tests the Direct3D 11 call layer that runs on the GPU core, mostly through D3D11Fixture, whose
 * SetUp loads the libraries and creates the factory and device before each TEST_F body runs. The
 * tests cover the logged start sequence and the factory it picks, the per-kind object counters and
 * their report, the adapter choice from a window rectangle, the multisample choice, and the
 * hand-off of _ASync calls from a loader thread to the main thread. The fixture's TearDown expects
 * an object total of 0, so each TEST_F body releases everything it creates. The last pair runs the
 * test binary again as a child process with the dummy video driver, so the library load can fail
 * without touching this process's GPU core.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "d3d11_fixture.h"
#include "platform/window_messages.h"
#include "rezov/base/async_load.h"
#include "rezov/base/thread.h"

namespace {

using CallLayer = D3D11Fixture;

// The vertex source serves both as a shader and, at the input layout, as the signature that the
// POSITION element with index 0 is matched against; sources are GLSL text passed with strlen as
// their byte size.
const char *kVs = "in vec4 POSITION0;\nvoid main() { gl_Position = POSITION0; }\n";
const char *kPs = "out vec4 target;\nvoid main() { target = vec4(1.0); }\n";
// Passes each incoming triangle's three vertices through unchanged; its only use here is to create
// one geometry shader object for the counters.
const char *kGs = "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                  "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); } }\n";

// The fixture's SetUp has already run the whole start, so this test only reads the lines that
// start wrote into log_.
TEST_F(CallLayer, StartLogsEachStepAndPrefersTheNewestFactory) {
    const std::string text = log_.Text();
    for (const char *line :
         {"d3d11.dll の読み込み.... 成功\n", "dxgi.dll の読み込み.... 成功\n",
          "API CreateDXGIFactory2 のアドレスを取得します.... 成功\n", "IDXGIFactory2 を作成します.... 成功\n",
          "API CreateDXGIFactory6 のアドレスを取得します.... 成功\n", "IDXGIAdapter を取得します.... 成功\n",
          "IDXGIAdapter4 を取得します.... 成功\n", "Direct3D 11 FeatureLevel 11_0 以上を対象とします\n",
          "ID3D11Device オブジェクトを取得します.... 成功\n",
          "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // CreateDXGIFactory2 succeeded, so the older factory entry point is never looked up and its
    // name never reaches the log.
    EXPECT_EQ(text.find("CreateDXGIFactory1"), std::string::npos);
    // When the newer factory is made, the generic factory pointer and the factory2 pointer refer
    // to the same object.
    EXPECT_EQ(D3DObjects.factory, D3DObjects.factory2);
    EXPECT_NE(D3DObjects.factory6, nullptr);
    EXPECT_EQ(D3DObjects.featureLevel, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(D3D11_IsDeviceValid(), 1);
    EXPECT_EQ(D3DObjects.deferredContext, nullptr);
    DXGI_ADAPTER_DESC desc;
    ASSERT_EQ(DXGIAdapter_GetDesc(D3DObjects.adapter, &desc), S_OK);
    EXPECT_NE(desc.Description[0], u'\0'); // the OpenGL renderer's name
}

// Clearing d3d11Library makes device creation behave as if the library was never loaded; comparing
// the log size shows that it returns -1 without writing a line.
TEST_F(CallLayer, DeviceCreationWithoutTheLibraryFailsSilently) {
    const int saved = D3DObjects.d3d11Library;
    D3DObjects.d3d11Library = 0;
    const size_t before = log_.Text().size();
    EXPECT_EQ(D3D11_CreateDeviceObject(), -1);
    EXPECT_EQ(log_.Text().size(), before);
    // The library handle is restored before TearDown, so the device release and unload run on the
    // real library.
    D3DObjects.d3d11Library = saved;
}

// Creates one object of each counted kind (two 2D textures), prints the report, then releases
// everything and checks that both the call layer's counters and the GPU core's live counts are
// back at zero.
TEST_F(CallLayer, CountsEveryObjectKindAndReportsThemUntilReleased) {
    D3D11_BUFFER_DESC bufferDesc;
    bufferDesc.ByteWidth = 64;
    bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    ID3D11Buffer *buffer = nullptr;
    ASSERT_EQ(D3D11Device_CreateBuffer(&bufferDesc, nullptr, &buffer), S_OK);
    D3D11_TEXTURE2D_DESC textureDesc;
    textureDesc.Width = textureDesc.Height = 8;
    // MipLevels 0 asks for a full chain; an 8x8 texture gets 8, 4, 2 and 1, so four levels, as
    // checked below.
    textureDesc.MipLevels = 0;
    textureDesc.ArraySize = 1;
    textureDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    textureDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D *texture = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D(&textureDesc, nullptr, &texture), S_OK);
    D3D11_TEXTURE2D_DESC made;
    D3D11Texture2D_GetDesc(texture, &made);
    EXPECT_EQ(made.MipLevels, 4u); // a full chain for 8x8
    // The depth description is copied from the colour one, so the size and array size match; only
    // the mips, format and binding change.
    D3D11_TEXTURE2D_DESC depthDesc = textureDesc;
    depthDesc.MipLevels = 1;
    depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    ID3D11Texture2D *depth = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D(&depthDesc, nullptr, &depth), S_OK);
    D3D11_TEXTURE3D_DESC volumeDesc;
    volumeDesc.Width = volumeDesc.Height = volumeDesc.Depth = 4;
    volumeDesc.MipLevels = 1;
    volumeDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    volumeDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture3D *volume = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture3D(&volumeDesc, nullptr, &volume), S_OK);
    ID3D11ShaderResourceView *resource = nullptr;
    ID3D11RenderTargetView *target = nullptr;
    ID3D11DepthStencilView *depthView = nullptr;
    ASSERT_EQ(D3D11Device_CreateShaderResourceView(texture, nullptr, &resource), S_OK);
    ASSERT_EQ(D3D11Device_CreateRenderTargetView(texture, nullptr, &target), S_OK);
    ASSERT_EQ(D3D11Device_CreateDepthStencilView(depth, nullptr, &depthView), S_OK);
    // The fields are semantic name, semantic index, format, input slot, byte offset, input class
    // and instance step rate.
    const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0};
    ID3D11InputLayout *layout = nullptr;
    ASSERT_EQ(D3D11Device_CreateInputLayout(&element, 1, kVs, std::strlen(kVs), &layout), S_OK);
    ID3D11VertexShader *vs = nullptr;
    ID3D11GeometryShader *gs = nullptr;
    ID3D11PixelShader *ps = nullptr;
    ASSERT_EQ(D3D11Device_CreateVertexShader(kVs, std::strlen(kVs), &vs), S_OK);
    ASSERT_EQ(D3D11Device_CreateGeometryShader(kGs, std::strlen(kGs), &gs), S_OK);
    ASSERT_EQ(D3D11Device_CreatePixelShader(kPs, std::strlen(kPs), &ps), S_OK);
    D3D11_BLEND_DESC blendDesc;
    D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
    D3D11_RASTERIZER_DESC rasterizerDesc;
    D3D11_SAMPLER_DESC samplerDesc;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    ID3D11BlendState *blend = nullptr;
    ID3D11DepthStencilState *depthStencil = nullptr;
    ID3D11RasterizerState *rasterizer = nullptr;
    ID3D11SamplerState *sampler = nullptr;
    ASSERT_EQ(D3D11Device_CreateBlendState(&blendDesc, &blend), S_OK);
    ASSERT_EQ(D3D11Device_CreateDepthStencilState(&depthStencilDesc, &depthStencil), S_OK);
    ASSERT_EQ(D3D11Device_CreateRasterizerState(&rasterizerDesc, &rasterizer), S_OK);
    ASSERT_EQ(D3D11Device_CreateSamplerState(&samplerDesc, &sampler), S_OK);
    // A failed creation counts nothing.
    ID3D11PixelShader *broken = nullptr;
    // 8 is the length of "not glsl"; the failed compile returns E_FAIL, and the totals below show
    // that it added no count.
    EXPECT_EQ(D3D11Device_CreatePixelShader("not glsl", 8, &broken), E_FAIL);

    D3D11_OutputDuzeObjectCount();
    const std::string text = log_.Text();
    // The total is 14 = 1 buffer + 2 Texture2D + 1 Texture3D + 3 views + 1 layout + 1 vertex
    // shader + 1 pixel shader + 4 states; the geometry shader adds nothing to it.
    for (const char *line :
         {"ID3D11Buffer : 1\n", "ID3D11Texture2D : 2\n", "ID3D11Texture3D : 1\n", "ID3D11ShaderResourceView : 1\n",
          "ID3D11RenderTargetView : 1\n", "ID3D11DepthStencilView : 1\n", "ID3D11InputLayout : 1\n",
          "ID3D11VertexShader : 1\n", "ID3D11PixelShader : 1\n", "ID3D11BlendState : 1\n",
          "ID3D11DepthStencilState : 1\n", "ID3D11RasterizerState : 1\n", "ID3D11SamplerState : 1\n",
          "Direct3D11 のオブジェクト合計数 : 14\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // No 1D texture was made, and the report prints no line for that kind.
    EXPECT_EQ(text.find("ID3D11Texture1D"), std::string::npos);
    EXPECT_EQ(text.find("GeometryShader"), std::string::npos); // counted, never listed
    // The geometry shader is still tracked in its own counter slot, even though the report leaves
    // it out.
    EXPECT_EQ(D3DObjects.counters.count[kDuzeGeometryShader], 1);

    D3D11_ReleaseSamplerState(sampler);
    D3D11_ReleaseRasterizerState(rasterizer);
    D3D11_ReleaseDepthStencilState(depthStencil);
    D3D11_ReleaseBlendState(blend);
    D3D11_ReleasePixelShader(ps);
    D3D11_ReleaseGeometryShader(gs);
    D3D11_ReleaseVertexShader(vs);
    D3D11_ReleaseInputLayout(layout);
    D3D11_ReleaseDepthStencilView(depthView);
    D3D11_ReleaseRenderTargetView(target);
    D3D11_ReleaseShaderResourceView(resource);
    D3D11_ReleaseTexture3D(volume);
    D3D11_ReleaseTexture2D(depth);
    D3D11_ReleaseTexture2D(texture);
    D3D11_ReleaseBuffer(buffer);
    // Releasing again finds null pointers and changes nothing.
    D3D11_ReleaseBuffer(buffer);
    D3D11_ReleaseTexture2D(texture);
    // After the releases every counter slot, geometry shader included, must read zero, and the
    // second release calls left it at zero.
    for (int kind = 0; kind < kDuzeKindCount; ++kind) {
        EXPECT_EQ(D3DObjects.counters.count[kind], 0) << kind;
    }
    // The GPU core keeps its own live counts per object kind; every kind up to SamplerState must
    // also have dropped to zero.
    for (int kind = 0; kind <= static_cast<int>(GpuObjectKind::SamplerState); ++kind) {
        EXPECT_EQ(GpuLiveObjectCount(static_cast<GpuObjectKind>(kind)), 0) << kind;
    }
}

// Not a fixture test: it fills DXGIAdapterList directly with two adapters, each with one output,
// placed side by side 1920 pixels wide, and empties the list again at the end.
TEST(AdapterChoice, FollowsTheWindowAcrossAdapterOutputs) {
    DXGIAdapterList = {};
    DXGIAdapterList.count = 2;
    // Sets one output's desktop rectangle and attach flag and raises the adapter's outputCount so
    // it covers that index.
    auto output = [](int adapter, int index, FaceRect rect, int attached) {
        DXGIAdapterEntry &entry = DXGIAdapterList.adapters[adapter];
        entry.outputs[index].DesktopCoordinates = rect;
        entry.outputs[index].AttachedToDesktop = attached;
        entry.outputCount = std::max(entry.outputCount, index + 1);
    };
    output(0, 0, {0, 0, 1920, 1080}, 1);
    output(1, 0, {1920, 0, 3840, 1080}, 1);
    struct Case {
        PlatformRect window;
        int current;
        int expected;
    };
    // Worked case 3: the window spans x 1800..2400, so it overlaps the first monitor by 120 and
    // the second by 480, and adapter 1 wins. In case 4, 1620..2220 overlaps each by 300; the tie
    // goes to adapter 0 even though the current index is 1.
    const Case cases[] = {
        {{2000, 100, 2600, 500}, 0, 1},   // wholly on the second adapter's monitor
        {{100, 100, 700, 500}, 1, 0},     // wholly on the first: the first holding adapter wins
        {{1800, 100, 2400, 500}, 0, 1},   // spans both: the larger overlap
        {{1620, 100, 2220, 500}, 1, 0},   // equal overlap: the earlier adapter
        {{5000, 5000, 5600, 5400}, 1, 1}, // outside every monitor: the index stays
    };
    for (const Case &c : cases) {
        EXPECT_EQ(D3D11_ChooseAdapterIndex(c.window, c.current), c.expected)
            << c.window.left << "," << c.window.top << " from " << c.current;
    }
    DXGIAdapterList = {};
}

// The count and quality are in/out parameters; the last argument chooses whether an unsupported
// count is lowered (0) or makes the call fail (1).
TEST_F(CallLayer, MultisampleChoiceLowersTheCountOrFailsWhenStrict) {
    int count = 1;
    int quality = 5;
    // A count of 1 is kept, but the quality of 5 is cut to 0.
    EXPECT_EQ(D3D11_ChooseMultisampleParams(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_EQ(quality, 0);
    count = 64; // beyond any device
    quality = 3;
    EXPECT_EQ(D3D11_ChooseMultisampleParams(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_LT(count, 64);
    EXPECT_GE(count, 1);
    // Querying the quality levels for the lowered count shows that the device supports that count.
    uint32_t levels = 0;
    ASSERT_EQ(
        D3D11Device_CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, static_cast<uint32_t>(count), &levels),
        S_OK);
    EXPECT_GT(levels, 0u);
    EXPECT_EQ(quality, 0); // one level below the smaller level count
    count = 64;
    quality = 3;
    // In strict mode the count of 64 makes the call return -1, and the quality is still reset to
    // 0.
    EXPECT_EQ(D3D11_ChooseMultisampleParams(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), -1);
    EXPECT_EQ(quality, 0);
}

// The hand-off: a loader-thread body creates a buffer and clears a target
// through the _ASync forms while the main thread works the queue off.
struct HandOffWork {
    ID3D11Buffer *buffer = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    HRESULT created = E_FAIL;
    int refused = 0;
    // Atomic because the loader thread writes it while the main thread polls it in the loop.
    std::atomic<int> done{0};
};
HandOffWork handOff;

// Runs on a loader thread. Each _ASync call gets the current async-load flag, and the test checks
// that the buffer and the clear took effect once the main thread worked the queue off.
void LoaderBody(AsyncLoadRequest *) {
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = 256;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    handOff.created = D3D11Device_CreateBuffer_ASync(&desc, nullptr, &handOff.buffer, GetAsyncLoadFlag());
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    D3D11DeviceContext_ClearRenderTargetView_ASync(handOff.view, colour, GetAsyncLoadFlag());
    handOff.done = 1;
}

TEST_F(CallLayer, LoaderThreadCallsRunOnTheMainThread) {
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = desc.Height = 4;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D *texture = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ASSERT_EQ(D3D11Device_CreateRenderTargetView(texture, nullptr, &handOff.view), S_OK);

    // The async-load system records the calling thread's id as the main thread; loader threads
    // hand their _ASync calls to this thread.
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(2), 0);
    // The flag is on while the request runs and off again before the threads stop.
    SetAsyncLoadFlag(1);
    AsyncLoadRequest *request = AllocAsyncLoadRequest(0);
    ASSERT_NE(request, nullptr);
    request->body = LoaderBody;
    ASSERT_EQ(AddAsyncLoadRequest(request), 0);
    // Works the main-thread queue off while polling done; after 5000 passes of about 1 ms the loop
    // gives up and the ASSERT on done fails.
    for (int pass = 0; pass < 5000 && handOff.done == 0; ++pass) {
        ProcessAsyncLoadMainRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Teardown runs in order: flag off, stop the loader threads, then end the async-load system.
    SetAsyncLoadFlag(0);
    StopAsyncLoadThreads();
    TermAsyncLoad();
    ASSERT_EQ(handOff.done, 1);
    EXPECT_EQ(handOff.created, S_OK);
    ASSERT_NE(handOff.buffer, nullptr);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeBuffer], 1);

    // The clear reached the target: read it back.
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    // A staging copy with no bind flags and CPU read access is the form that can be mapped to read
    // the pixel back.
    stagingDesc.BindFlags = 0;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *staging = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    D3D11DeviceContext_CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto *pixel = static_cast<const uint8_t *>(mapped.pData);
    // In R8G8B8A8 the cleared colour (0, 1, 0, 1) reads as bytes 0, 255, ?, 255; the blue byte is
    // not checked.
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[3], 255);
    D3D11DeviceContext_Unmap(staging, 0);

    D3D11_ReleaseTexture2D(staging);
    D3D11_ReleaseBuffer(handOff.buffer);
    D3D11_ReleaseRenderTargetView(handOff.view);
    D3D11_ReleaseTexture2D(texture);
}

// No loader threads are started. The std::thread is neither the main thread nor a loader, so the
// hand-off returns -1 and leaves the buffer null.
TEST_F(CallLayer, HandOffFromAThreadThatIsNoLoaderIsRefused) {
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    HRESULT result = S_OK;
    ID3D11Buffer *buffer = nullptr;
    std::thread outsider([&] {
        D3D11_BUFFER_DESC desc;
        desc.ByteWidth = 16;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        result = D3D11Device_CreateBuffer_ASync(&desc, nullptr, &buffer, 1);
    });
    outsider.join();
    TermAsyncLoad();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(buffer, nullptr);
}

// Without OpenGL (the dummy video driver) the GPU core cannot open: the
// library load fails as a missing library would.
TEST(GpuCoreLoad, FailsWithoutOpenGlInAProcessOfItsOwn) {
    // The test runs its own executable through /proc/self/exe, filtered to the child suite, so the
    // dummy driver setting applies to a fresh process.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments = {self, "--gtest_filter=GpuCoreLoadChild.*"};
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The first setting of a name is the one the child reads.
    std::vector<std::string> environment = {"VESK_TEST_CHILD=1", "SDL_VIDEODRIVER=dummy"};
    // The parent's environment is appended after the two forced settings.
    for (char **entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char *> envp;
    for (std::string &entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t child = 0;
    // Null file actions and attributes spawn a plain copy. The child's exit status is 0 only if
    // its gtest run passed.
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the load did not fail as it should";
}

TEST(GpuCoreLoadChild, LoadFails) {
    LogCapture log;
    // With no OpenGL the load returns -1, leaves the library handle 0, keeps the GPU core closed
    // and logs the failure line for d3d11.dll.
    EXPECT_EQ(D3D11_LoadDLL(), -1);
    EXPECT_EQ(D3DObjects.d3d11Library, 0);
    EXPECT_FALSE(IsGpuCoreOpen());
    EXPECT_NE(log.Text().find("d3d11.dll の読み込み.... 失敗\n"), std::string::npos) << log.Text();
}

} // namespace
