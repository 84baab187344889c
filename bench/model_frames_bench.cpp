// Draw-state inheritance and the frame matrix chain over a 200-frame
// hierarchy, with the chain also written with the layer's 4 x 4 helpers.
#include <benchmark/benchmark.h>

#include <vector>

#include "rezov/base/handle.h"
#include "rezov/base/vector_math.h"
#include "rezov/model/model_math.h"
#include "support/model_builder.h"

namespace {

// Two hundred frames form one tree, each frame having up to three children.
constexpr int kFrames = 200;

std::vector<int> TreeParents() {
    std::vector<int> parents(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Frame i hangs under frame (i - 1) / 3, so frames 1 to 3 sit under 0, frames 4 to 6 under
        // 1, and frame 199 under 66. A parent's index is always lower than its child's, which is
        // why both matrix chains can fill world[i] in index order after world[parents[i]].
        parents[i] = i == 0 ? -1 : (i - 1) / 3; // three children per frame
    }
    return parents;
}

// Registers both handle types, then builds a base and a model over the tree, with a mesh on every
// second frame (100 meshes on frames 0, 2, …, 198).
struct Hierarchy {
    DxHandleValue base = -1, model = -1;
    ModelHandleData *data = nullptr;
    Hierarchy() {
        InitHandleType(kHandleTypeModelBase, sizeof(ModelBaseHandleData), 32768, nullptr, nullptr, nullptr,
                       u"ModelBase");
        InitHandleType(kHandleTypeModel, sizeof(ModelHandleData), 32768, nullptr, nullptr, nullptr, u"Model");
        model_test::ModelSpec spec;
        spec.parents = TreeParents();
        for (int i = 0; i < kFrames; i += 2) {
            spec.meshes.push_back(model_test::MeshSpec{.frame = i});
        }
        base = model_test::BuildModelBase(spec);
        model = model_test::BuildModel(base);
        data = model_test::ModelData(model);
    }
};

// Function-local static: the hierarchy is built on the first call and shared by every later run of
// the benchmark.
Hierarchy &Model() {
    static Hierarchy hierarchy;
    return hierarchy;
}

void BM_RefreshWholeHierarchy(benchmark::State &state) {
    ModelHandleData *model = Model().data;
    for (auto _ : state) {
        // The change bit and the root's change flags are set again on every iteration, so each
        // timed refresh starts from the same marked state and not from what the last refresh left.
        model->changeBits[0] |= 1;
        SetChangeFlags(&model->frames[0].drawChange);
        RefreshFrameDrawState(&model->frames[0], nullptr);
        // Reading the deepest frame's inherited opacity keeps the refresh's result in use.
        benchmark::DoNotOptimize(model->frames[kFrames - 1].inherited.opacity);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_RefreshWholeHierarchy);

void BM_MatrixChain3x4(benchmark::State &state) {
    const std::vector<int> parents = TreeParents();
    std::vector<Matrix3x4D> local(kFrames), world(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Each local matrix has an identity rotation with 0.01 * i at m[0][1] and (1, 2, 3) in the
        // fourth column; frame 100, for example, gets m[0][1] = 1.
        local[i] = Matrix3x4D{{{1, 0.01 * i, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}}};
    }
    for (auto _ : state) {
        // The root has no parent, so its world matrix is its local one and the loop starts at 1.
        world[0] = local[0];
        for (int i = 1; i < kFrames; ++i) {
            MultiplyMatrix3x4D(&world[i], &local[i], &world[parents[i]]);
        }
        benchmark::DoNotOptimize(world[kFrames - 1].m[0][3]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MatrixChain3x4);

void BM_MatrixChain4x4(benchmark::State &state) {
    const std::vector<int> parents = TreeParents();
    std::vector<Matrix4x4D> local(kFrames), world(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        CreateIdentityMatrixD(&local[i]);
        // These are the same values as the 3 x 4 case, but placed transposed: the shear at m[1][0]
        // and the translation in row 3.
        local[i].m[1][0] = 0.01 * i;
        local[i].m[3][0] = 1;
        local[i].m[3][1] = 2;
        local[i].m[3][2] = 3;
    }
    for (auto _ : state) {
        world[0] = local[0];
        for (int i = 1; i < kFrames; ++i) {
            MultiplyMatrixD(&world[i], local[i], world[parents[i]]);
        }
        benchmark::DoNotOptimize(world[kFrames - 1].m[3][0]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MatrixChain4x4);

} // namespace
