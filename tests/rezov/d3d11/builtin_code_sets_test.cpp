// The built-in code sets beside the base and 3D standard ones: the model set
// laid out with its group counts and its written entries, and the filters' shader archive that the
// base unpacking opens from memory and its end closes.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/file/archive_reader.h"
#include "support/archive_writer.h"

namespace {

TEST(D3D11CodeSets, ModelSetIsLaidOutWithItsGroupCounts) {
    EXPECT_EQ(std::accumulate(std::begin(kModelGroupSizes), std::end(kModelGroupSizes), 0), kModelShaderEntries);
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Model_Initialize(), 1);
    EXPECT_EQ(D3D11Shaders.modelUnpacked, 1);
    EXPECT_NE(D3D11Shaders.modelBlock, nullptr);
    // Each group's first entry is written, the shadow-map draw groups (7, 9,
    // 12, 13) included, and both halves of the lit groups: without and with
    // shadow maps, the second reading the maps.
    int start[18] = {};
    for (int group = 1; group < 18; ++group) {
        start[group] = start[group - 1] + kModelGroupSizes[group - 1];
    }
    for (int group = 0; group < 18; ++group) {
        EXPECT_GT(D3D11Shaders.model[start[group]].size, 0) << "group " << group + 1;
    }
    auto text = [](const D3D11ShaderCode &code) {
        return std::string(static_cast<const char *>(code.code), static_cast<size_t>(code.size));
    };
    for (int group : {1, 2, 3, 4, 10, 15, 16, 17}) {
        const int half = kModelGroupSizes[group] / 2;
        const D3D11ShaderCode &last = D3D11Shaders.model[start[group] + half - 1];
        const D3D11ShaderCode &shadowed = D3D11Shaders.model[start[group] + half];
        ASSERT_GT(last.size, 0) << "group " << group + 1;
        ASSERT_GT(shadowed.size, 0) << "group " << group + 1;
        EXPECT_EQ(text(last).find("vShadow0"), std::string::npos) << "group " << group + 1;
        EXPECT_NE(text(shadowed).find("vShadow0"), std::string::npos) << "group " << group + 1;
    }
    uint8_t *block = D3D11Shaders.modelBlock;
    EXPECT_EQ(Graphics_D3D11_ShaderCode_Model_Initialize(), 1);
    EXPECT_EQ(D3D11Shaders.modelBlock, block) << "a second request unpacked again";
    EXPECT_EQ(Graphics_D3D11_ShaderCode_Model_Terminate(), 1);
    EXPECT_EQ(D3D11Shaders.modelUnpacked, 0);
    EXPECT_EQ(D3D11Shaders.modelBlock, nullptr);
}

TEST(D3D11CodeSets, ShaderArchiveOpensWithTheBaseSetAndClosesWithIt) {
    Graphics_D3D11_ShaderCode_Base_Terminate();
    ArchiveWriter writer;
    writer.AddFile("Mono.pso", std::string("void main() {}\n"));
    const std::vector<uint8_t> archive = EncodeLzForTest(writer.Build());
    SetD3D11ShaderArchiveBlob(archive.data(), archive.size());
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Base_Initialize(), 1);
    ArchiveState *state = D3D11ShaderArchive();
    ASSERT_NE(state, nullptr);
    ArchiveFileRecord record{};
    uint64_t directory = 0;
    EXPECT_EQ(FindArchiveFile(state, "Mono.pso", &record, &directory), 0);
    EXPECT_EQ(FindArchiveFile(state, "Gauss.pso", &record, &directory), -1);
    // The second set is unpacked with the base set.
    EXPECT_NE(D3D11Shaders.secondBlock, nullptr);
    Graphics_D3D11_ShaderCode_Base_Terminate();
    EXPECT_EQ(D3D11ShaderArchive(), nullptr);
    EXPECT_EQ(D3D11Shaders.secondBlock, nullptr);

    // A block that is no archive fails the base unpacking and leaves nothing.
    const std::vector<uint8_t> broken = EncodeLzForTest(std::vector<uint8_t>(64, 0x5A));
    SetD3D11ShaderArchiveBlob(broken.data(), broken.size());
    EXPECT_EQ(Graphics_D3D11_ShaderCode_Base_Initialize(), 0);
    EXPECT_EQ(D3D11Shaders.baseUnpacked, 0);
    EXPECT_EQ(D3D11Shaders.baseBlock, nullptr);
    EXPECT_EQ(D3D11ShaderArchive(), nullptr);

    // Without an archive the base set unpacks alone.
    SetD3D11ShaderArchiveBlob(nullptr, 0);
    EXPECT_EQ(Graphics_D3D11_ShaderCode_Base_Initialize(), 1);
    EXPECT_EQ(D3D11ShaderArchive(), nullptr);
    Graphics_D3D11_ShaderCode_Base_Terminate();
}

} // namespace
