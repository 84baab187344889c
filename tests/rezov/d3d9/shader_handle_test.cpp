// Shader handles on the Direct3D 9 back end: the code may come as text or as
// byte code with a version token and comment blocks before the text; a
// constant table in the first comment block becomes the handle's, a damaged
// container is refused with its log lines; an asynchronous creation has its
// device calls run on the main thread and finishes loading.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d3d9_graphics_fixture.h"
#include "rezov/base/handle.h"
#include "rezov/d3d9/shader_byte_code.h"
#include "rezov/graphics/shader_handles.h"
#include "support/async_loader.h"
#include "support/log_capture.h"

namespace {

using d3d9_test::GraphicsOn;

const char kPixelText[] = "out vec4 target;\nvoid main() { target = vec4(0.0, 0.0, 1.0, 1.0); }\n";

void PutWord(std::vector<uint8_t> *out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Byte code: the version, a comment block holding a constant table of
// `count` entries (`stated` claimed), then the text.
std::vector<uint8_t> ByteCode(uint32_t version, uint32_t count, uint32_t stated, const char *text) {
    std::vector<uint8_t> table;
    table.insert(table.end(), {'C', 'T', 'A', 'B'});
    PutWord(&table, 28);      // the header's size
    PutWord(&table, 0);       // creator
    PutWord(&table, version); // version
    PutWord(&table, stated);  // constants
    PutWord(&table, 28);      // where the entries start
    PutWord(&table, 0);       // flags
    PutWord(&table, 0);       // target
    for (uint32_t i = 0; i < count; ++i) {
        PutWord(&table, 0);                  // name
        PutWord(&table, 2 | (10 + i) << 16); // float registers from 10 + i
        PutWord(&table, 1);                  // one register
        PutWord(&table, 0);                  // type
        PutWord(&table, 0);                  // default value
    }
    std::vector<uint8_t> code;
    PutWord(&code, version);
    PutWord(&code, 0xFFFEu | static_cast<uint32_t>(table.size() / 4) << 16);
    code.insert(code.end(), table.begin(), table.end());
    code.insert(code.end(), text, text + std::strlen(text));
    return code;
}

class D3D9ShaderHandles : public testing::Test {
protected:
    void SetUp() override {
        graphics_ = std::make_unique<GraphicsOn>(kGraphicsApiD3D9, false);
        ASSERT_TRUE(graphics_->started()) << log_.Text();
        ASSERT_EQ(DeviceCaps.programmableShaders, 1);
    }
    void TearDown() override { graphics_.reset(); }

    static const D3D9ShaderRecord *Record(DxHandleValue handle) {
        ShaderHandleData *shader = GetShaderHandleData(handle);
        return shader != nullptr ? static_cast<const D3D9ShaderRecord *>(shader->backend) : nullptr;
    }

    LogCapture log_;
    std::unique_ptr<GraphicsOn> graphics_;
};

// The table of byte code is kept inside the handle's copy of the code (count
// at byte 24, entries from byte 40); text and byte code without a table make
// the same shader without one.
TEST_F(D3D9ShaderHandles, ConstantTableComesFromTheByteCode) {
    const std::vector<uint8_t> code = ByteCode(D3DPS_VERSION(3, 0), 2, 2, kPixelText);
    const int before = GpuLiveObjectCount(GpuObjectKind::PixelShader);
    const DxHandleValue shader =
        CreateShaderFromMemory(kShaderKindPixel, code.data(), static_cast<int>(code.size()), 0);
    ASSERT_GT(shader, 0) << log_.Text();
    EXPECT_GT(GpuLiveObjectCount(GpuObjectKind::PixelShader), before);
    const D3D9ShaderRecord *record = Record(shader);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->shader, nullptr);
    EXPECT_EQ(record->constantCount, 2u);
    const auto *kept = static_cast<const uint8_t *>(GetShaderHandleData(shader)->code);
    ASSERT_EQ(record->constantEntries, kept + 40);
    uint16_t secondRegister = 0;
    std::memcpy(&secondRegister, record->constantEntries + kD3D9ShaderConstantEntrySize + 6, 2);
    EXPECT_EQ(secondRegister, 11);
    EXPECT_EQ(DeleteHandle(shader, 0, 0), 0);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::PixelShader), before);

    const DxHandleValue text =
        CreateShaderFromMemory(kShaderKindPixel, kPixelText, static_cast<int>(std::strlen(kPixelText)), 0);
    ASSERT_GT(text, 0) << log_.Text();
    EXPECT_EQ(Record(text)->constantEntries, nullptr);
    EXPECT_EQ(Record(text)->constantCount, 0u);

    // A first comment that is no constant table gives none.
    std::vector<uint8_t> plain;
    PutWord(&plain, D3DPS_VERSION(2, 0));
    PutWord(&plain, 0xFFFEu | 1u << 16);
    PutWord(&plain, 0x12345678u);
    plain.insert(plain.end(), kPixelText, kPixelText + std::strlen(kPixelText));
    const DxHandleValue commented =
        CreateShaderFromMemory(kShaderKindPixel, plain.data(), static_cast<int>(plain.size()), 0);
    ASSERT_GT(commented, 0) << log_.Text();
    EXPECT_EQ(Record(commented)->constantEntries, nullptr);
}

// Damaged byte code gives no handle, no device object and two log lines.
TEST_F(D3D9ShaderHandles, DamagedByteCodeIsRefusedWithItsLines) {
    struct Case {
        const char *what;
        std::vector<uint8_t> code;
        int kind;
    };
    std::vector<uint8_t> cut = ByteCode(D3DPS_VERSION(3, 0), 2, 2, kPixelText);
    cut.resize(30); // inside the comment block
    std::vector<uint8_t> huge = ByteCode(D3DPS_VERSION(3, 0), 1, 1, kPixelText);
    huge[6] = 0xFF; // the comment block claims more words than there are
    const Case cases[] = {
        {"a table claiming more entries than its block holds", ByteCode(D3DPS_VERSION(3, 0), 2, 1000, kPixelText),
         kShaderKindPixel},
        {"a table count that wraps the entry size", ByteCode(D3DPS_VERSION(3, 0), 1, 0xFFFFFFFFu, kPixelText),
         kShaderKindPixel},
        {"code cut inside its comment block", cut, kShaderKindPixel},
        {"a comment block longer than the code", huge, kShaderKindPixel},
        {"no text after the blocks", ByteCode(D3DPS_VERSION(3, 0), 1, 1, ""), kShaderKindPixel},
        {"vertex byte code as a pixel shader", ByteCode(D3DVS_VERSION(3, 0), 1, 1, kPixelText), kShaderKindPixel},
    };
    const int before = GpuLiveObjectCount(GpuObjectKind::PixelShader);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t logged = log_.Text().size();
        EXPECT_EQ(CreateShaderFromMemory(c.kind, c.code.data(), static_cast<int>(c.code.size()), 0), -1);
        const std::string lines = log_.Text().substr(logged);
        EXPECT_NE(lines.find("シェーダーのバイトコードが壊れています\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find("ピクセルシェーダーの作成に失敗しました\n"), std::string::npos) << lines;
    }
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::PixelShader), before);
}

// An asynchronous creation: the loader thread's device calls are run by the
// main thread on its behalf, the load ends and the table is recorded.
TEST_F(D3D9ShaderHandles, AsyncCreationFinishesWithTheShaderMadeOnTheMainThread) {
    const std::vector<uint8_t> code = ByteCode(D3DPS_VERSION(3, 0), 1, 1, kPixelText);
    const int before = GpuLiveObjectCount(GpuObjectKind::PixelShader);
    DxHandleValue handle = -1;
    {
        AsyncLoaderOn loader;
        ASSERT_TRUE(loader.started());
        handle = CreateShaderFromMemory(kShaderKindPixel, code.data(), static_cast<int>(code.size()), 1);
        ASSERT_GT(handle, 0);
        ASSERT_TRUE(AsyncLoaderOn::WaitUntilLoaded(handle)) << "the shader handle never finished loading";
    }
    EXPECT_EQ(IsHandleAsyncLoading(handle), 0);
    const HandleHeader *block = GetHandleData(handle);
    ASSERT_NE(block, nullptr) << log_.Text();
    EXPECT_EQ(block->asyncLoadResult, 0);
    const D3D9ShaderRecord *record = Record(handle);
    ASSERT_NE(record, nullptr) << log_.Text();
    EXPECT_NE(record->shader, nullptr);
    EXPECT_EQ(record->constantCount, 1u);
    EXPECT_GT(GpuLiveObjectCount(GpuObjectKind::PixelShader), before);
    EXPECT_EQ(DeleteHandle(handle, 0, 0), 0);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::PixelShader), before);
}

} // namespace
