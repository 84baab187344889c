/*
 * Unit tests for the model math and for the per-handle draw state. The matrix tests cover the
 * product order and the conversions between the double and float 3x4 forms and the 4x4 row-vector
 * form. The change-flag tests show that setting a node also marks its dependants' bits, while
 * clearing removes the whole mask. The fixture registers the Model and ModelBase handle types and
 * builds one base and model with the support builder. That lets RefreshFrameDrawState push colour
 * scale, opacity and visibility down the frame tree to the meshes. A final test checks block-list
 * discard against the allocation counter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "rezov/base/handle.h"
#include "rezov/base/memory.h"
#include "rezov/model/model_math.h"
#include "support/model_builder.h"

namespace {

using model_test::BuildModel;
using model_test::BuildModelBase;
using model_test::ModelData;
using model_test::ModelSpec;

TEST(ModelMatrix, ProductAppliesTheFirstOperandFirst) {
    // a: scale x by 2; b: move by (10, 20, 30). b x a maps (1, 1, 1) to (12, 21, 31).
    Matrix3x4D a{{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    Matrix3x4D b{{{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}}};
    Matrix3x4D out{};
    MultiplyMatrix3x4D(&out, &a, &b);
    for (int r = 0; r < 3; ++r) {
        // Summing a row's four entries maps (1, 1, 1) with the offset column taken at w = 1. For
        // row 0 that is 2 * 1 + 10 = 12.
        const double mapped = out.m[r][0] + out.m[r][1] + out.m[r][2] + out.m[r][3];
        EXPECT_DOUBLE_EQ(mapped, (r == 0 ? 12.0 : r == 1 ? 21.0 : 31.0)) << r;
    }
    // The other order scales the offset too: (1, 1, 1) goes to (22, 21, 31).
    MultiplyMatrix3x4D(&out, &b, &a);
    // With b applied first, a doubles the offset as well: 2 * (1 + 10) = 22.
    EXPECT_DOUBLE_EQ(out.m[0][0] + out.m[0][1] + out.m[0][2] + out.m[0][3], 22.0);
}

TEST(ModelMatrix, ConversionsTransposeIntoRowVectorForm) {
    double in[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Distinct values ending in .5 expose any swap of row and column, and each one is
            // exact in float, so the float comparisons below can be bit-exact.
            in[r][c] = r * 4 + c + 0.5;
        }
    }
    Matrix3x4D d{};
    ConvertMatrix4x4DTo3x4D(&d, in);
    EXPECT_EQ(d.m[0][3], in[3][0]); // the offset comes from row 3
    // An axis entry is transposed too: row 2, column 1 of the 3x4 comes from row 1, column 2 of
    // the input.
    EXPECT_EQ(d.m[2][1], in[1][2]);
    float back[4][4];
    ConvertMatrix3x4DTo4x4F(back, &d);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(back[r][c], static_cast<float>(in[r][c])) << r << "," << c;
        }
        // The fourth column is rebuilt as the homogeneous column: 0 for the three axis rows and 1
        // for the offset row.
        EXPECT_FLOAT_EQ(back[r][3], r == 3 ? 1.0f : 0.0f);
    }
    Matrix3x4F f{};
    ConvertMatrix3x4DTo3x4F(&f, &d);
    float fromF[4][4];
    ConvertMatrix3x4FTo4x4F(fromF, &f);
    ModelMatrix model{};
    model.f = f;
    float viaModel[4][4];
    ConvertModelMatrixTo4x4F(viaModel, &model);
    // Both float routes must give the same bits as the double route, which holds because every
    // value here is exact in float.
    EXPECT_EQ(std::memcmp(fromF, back, sizeof back), 0);
    EXPECT_EQ(std::memcmp(viaModel, back, sizeof back), 0);
}

TEST(ModelChangeFlags, SetOnASetNodeLeavesDependantsAndClearTakesTheMask) {
    uint32_t words[2] = {};
    // Mask word 0 includes the own bit 0x2, so setting writes 0x2 | 0x6 = 0x6 into word 0 and 0x1
    // into word 1.
    uint32_t masks[2] = {0x6, 0x1}; // own bit 1, a dependant in this word and one in the next
    ModelChangeCheck check{0, masks, 2, 0x2};
    const ModelChangeFlags flags{&check, words};
    SetChangeFlags(&flags);
    EXPECT_EQ(words[0], 0x6u);
    EXPECT_EQ(words[1], 0x1u);
    // Own bit already set: the cleared dependants stay clear.
    words[0] = 0x2;
    words[1] = 0;
    // Since the own bit is already set, SetChangeFlags returns without re-marking the dependants.
    SetChangeFlags(&flags);
    EXPECT_EQ(words[0], 0x2u);
    EXPECT_EQ(words[1], 0u);
    words[0] = 0xFF;
    words[1] = 0xFF;
    ClearChangeFlags(&flags);
    // Clearing ANDs out each mask word: 0xFF & ~0x6 = 0xF9 and 0xFF & ~0x1 = 0xFE.
    EXPECT_EQ(words[0], 0xF9u);
    EXPECT_EQ(words[1], 0xFEu);
    // Without masks only the own bit moves.
    ModelChangeCheck single{0, nullptr, 0, 0x10};
    const ModelChangeFlags one{&single, words};
    words[0] = 0;
    SetChangeFlags(&one);
    EXPECT_EQ(words[0], 0x10u);
    ClearChangeFlags(&one);
    EXPECT_EQ(words[0], 0u);
}

class ModelHandles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitHandleType(kHandleTypeModelBase, sizeof(ModelBaseHandleData), 32768, nullptr, nullptr, nullptr,
                                 u"ModelBase"),
                  0);
        ASSERT_EQ(InitHandleType(kHandleTypeModel, sizeof(ModelHandleData), 32768, nullptr, nullptr, nullptr, u"Model"),
                  0);
    }
    void TearDown() override {
        // The blocks are freed while the types still exist, because GetHandleData can no longer
        // resolve the handles once TermHandleType has run.
        FreeMain(model_);
        FreeMain(base_);
        TermHandleType(kHandleTypeModel);
        TermHandleType(kHandleTypeModelBase);
    }
    // Frees the blocks hanging off a model or base record. A handle that no longer resolves gives
    // null and is skipped, so TearDown also works after a test has already freed and reset its
    // pair.
    static void FreeMain(DxHandleValue handle) {
        HandleHeader *block = GetHandleData(handle);
        if (block == nullptr) {
            return;
        }
        // A model record holds one main block; a base record holds a main block and an aux block.
        if (HandleTypeOf(handle) == kHandleTypeModel) {
            MemFree(reinterpret_cast<ModelHandleData *>(block)->mainBlock);
        } else {
            auto *base = reinterpret_cast<ModelBaseHandleData *>(block);
            MemFree(base->auxBlock);
            MemFree(base->mainBlock);
        }
    }
    ModelHandleData *Build(const ModelSpec &spec) {
        base_ = BuildModelBase(spec);
        model_ = BuildModel(base_);
        return ModelData(model_);
    }
    DxHandleValue base_ = -1;
    DxHandleValue model_ = -1;
};

// Sets all four channels, alpha included, to one value.
ModelColour Scaled(float value) {
    return ModelColour{value, value, value, value};
}

TEST_F(ModelHandles, InheritanceCombinesColourScaleOpacityAndVisibility) {
    // 0 -> 1 -> 2, and a second top-level frame 3; one mesh on frame 2.
    ModelHandleData *model = Build(ModelSpec{.parents = {-1, 0, 1, -1}, .meshes = {{.frame = 2}}});
    ASSERT_NE(model, nullptr);
    ModelFrame *f = model->frames;
    model->own.opacity = 0.5f;
    f[0].own.colourScaleUsed = 1;
    f[0].own.colourScale[0] = Scaled(0.5f);
    f[1].own.colourScaleUsed = 0;
    f[2].own.colourScaleUsed = 1;
    f[2].own.colourScale[0] = Scaled(0.5f);
    f[2].own.opacity = 0.5f;
    f[3].own.visible = 0;
    ASSERT_EQ(RefreshFrameDrawState(&f[1], nullptr), 0);
    EXPECT_EQ(model->changeBits[0], 0u);                    // everything changed: the whole array is cleared
    EXPECT_FLOAT_EQ(f[1].inherited.colourScale[0].r, 0.5f); // a copy of the parent's
    EXPECT_EQ(f[1].inherited.colourScaleUsed, 1);
    // Frame 2's own 0.5 times the 0.5 carried down from frame 0 through frame 1 gives 0.25.
    EXPECT_FLOAT_EQ(f[2].inherited.colourScale[0].g, 0.25f); // own x parent
    // The model's 0.5 opacity times frame 2's own 0.5 gives 0.25, and the mesh below inherits that
    // value.
    EXPECT_FLOAT_EQ(f[2].inherited.opacity, 0.25f);
    EXPECT_FLOAT_EQ(model->meshes[0].inherited.opacity, 0.25f);
    EXPECT_FLOAT_EQ(model->meshes[0].inherited.colourScale[0].b, 0.25f);
    EXPECT_EQ(f[3].inherited.visible, 0); // the sibling at the top was walked too
    EXPECT_EQ(f[2].inherited.visible, 1);
}

// When no frame uses a colour scale, the inherited flag drops to 0 but the stored scales stay as
// they were, so readers must check the flag before using them.
TEST_F(ModelHandles, UnusedColourScalesKeepTheOldInheritedValues) {
    ModelHandleData *model = Build(ModelSpec{.parents = {-1, 0}});
    ModelFrame *f = model->frames;
    f[0].own.colourScaleUsed = 0;
    f[1].own.colourScaleUsed = 0;
    f[1].inherited.colourScale[1] = Scaled(0.75f);
    f[1].inherited.colourScaleUsed = 1;
    ASSERT_EQ(RefreshFrameDrawState(&f[0], nullptr), 0);
    EXPECT_EQ(f[1].inherited.colourScaleUsed, 0);
    EXPECT_FLOAT_EQ(f[1].inherited.colourScale[1].r, 0.75f);
}

TEST_F(ModelHandles, AChangedSubtreeIsRefreshedFromItsTopmostChangedFrame) {
    ModelHandleData *model = Build(ModelSpec{.parents = {-1, 0, 1, -1}, .meshes = {{.frame = 2}}});
    ModelFrame *f = model->frames;
    ASSERT_EQ(RefreshFrameDrawState(&f[0], nullptr), 0);
    // Frame 1 changes (with 2 and the mesh below it); frame 3 changes on its own.
    f[1].own.opacity = 0.5f;
    f[3].own.opacity = 0.25f;
    // Setting frame 1 also marks its dependants, frame 2 and the mesh, as the next check confirms.
    SetChangeFlags(&f[1].drawChange);
    SetChangeFlags(&f[3].drawChange);
    EXPECT_TRUE(IsChangeFlagSet(&model->meshes[0].drawChange));
    // A refresh requested for frame 2 starts from frame 1, its topmost changed ancestor, so frame
    // 1's new opacity reaches frame 2.
    ASSERT_EQ(RefreshFrameDrawState(&f[2], nullptr), 0);
    EXPECT_FLOAT_EQ(f[2].inherited.opacity, 0.5f);
    EXPECT_FLOAT_EQ(model->meshes[0].inherited.opacity, 0.5f);
    EXPECT_FALSE(IsChangeFlagSet(&f[1].drawChange));
    EXPECT_FALSE(IsChangeFlagSet(&model->meshes[0].drawChange));
    // The unrelated frame keeps its bit and its old state.
    EXPECT_TRUE(IsChangeFlagSet(&f[3].drawChange));
    // Frame 3 keeps the 1.0 from the first refresh because it lies outside the refreshed subtree.
    EXPECT_FLOAT_EQ(f[3].inherited.opacity, 1.0f);
    // A mesh alone: its own bit goes, the frame is not walked.
    model->meshes[0].own.opacity = 0.5f;
    model->meshes[0].semiTransparentCached = 1;
    *model->meshes[0].drawChange.word |= model->meshes[0].drawChange.check->ownBit;
    ASSERT_EQ(RefreshFrameDrawState(nullptr, &model->meshes[0]), 0);
    // The mesh's own 0.5 times frame 2's inherited 0.5 gives 0.25, and the refresh also resets the
    // cached semi-transparency.
    EXPECT_FLOAT_EQ(model->meshes[0].inherited.opacity, 0.25f);
    EXPECT_EQ(model->meshes[0].semiTransparentCached, 0);
    EXPECT_FALSE(IsChangeFlagSet(&model->meshes[0].drawChange));
}

TEST_F(ModelHandles, AHierarchyDeeperThanTheWalkStackIsRefused) {
    // Each level below the root has a pending sibling, so every level takes
    // one stack entry: 1,023 levels fit, 1,024 do not.
    for (const int depth : {1023, 1024}) {
        ModelSpec spec;
        int chain = 0;
        for (int level = 1; level <= depth; ++level) {
            spec.parents.push_back(chain);
            // Each level adds the next chain frame and a leaf sibling under the current chain
            // frame, and then the chain moves down one level.
            const int next = static_cast<int>(spec.parents.size()) - 1;
            spec.parents.push_back(chain); // the leaf sibling
            chain = next;
        }
        ModelHandleData *model = Build(spec);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(RefreshFrameDrawState(&model->frames[0], nullptr), depth <= 1023 ? 0 : -1) << depth;
        // Each depth frees and deletes its own pair and resets the members, so the next build and
        // TearDown start clean.
        FreeMain(model_);
        FreeMain(base_);
        DeleteHandle(model_, 0, 0);
        DeleteHandle(base_, 0, 0);
        model_ = base_ = -1;
    }
}

TEST(ModelBlockList, DiscardFreesEveryBlockAndNullsTheHead) {
    ModelBlockListNode *head = nullptr;
    for (int i = 0; i < 3; ++i) {
        // Each node carries 16 extra bytes, but it is still one allocation, so discarding the
        // three nodes lowers the count by exactly three.
        auto *node = static_cast<ModelBlockListNode *>(MemAllocZeroed(sizeof(ModelBlockListNode) + 16, "t", 0));
        node->next = head;
        head = node;
    }
    const int before = GetMemAllocCount();
    EXPECT_EQ(DiscardModelBlockList(&head), 0);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(GetMemAllocCount(), before - 3);
}

} // namespace
