/*
 * Tests the filter graph with null renderers: each test adds renderers, then runs the graph or
 * enumerates its filters. GraphHandle creates the graph through CreateFilterGraph and releases it
 * when the handle goes out of scope. The renderers are declared before the handle, so the graph is
 * released while they still exist.
 */
#include "rezov/media/null_renderer.h"

#include <gtest/gtest.h>

#include "rezov/media/filter_graph.h"

namespace {

struct GraphHandle {
    GraphHandle() {
        void *out = nullptr;
        EXPECT_EQ(CreateFilterGraph(IID_IGraphBuilder, &out), S_OK);
        // The graph is requested as IID_IGraphBuilder and used through its D_IFilterGraph2
        // interface.
        graph = static_cast<D_IFilterGraph2 *>(out);
    }
    ~GraphHandle() { graph->Release(); }
    D_IFilterGraph2 *graph = nullptr;
};

// A renderer with nothing connected reports its end on run at once; it must
// neither end the graph's streams nor be counted as one that ended.
TEST(FilterGraphNullRenderer, AnUnconnectedRendererDoesNotCompleteTheGraph) {
    // Declared outside the inner scope so the graph and its interfaces are released before the
    // renderer is destroyed.
    D_CNullRenderer renderer;
    {
        GraphHandle g;
        ASSERT_EQ(g.graph->AddFilter(renderer.AsBaseFilter(), u"Unused"), S_OK);
        void *out = nullptr;
        ASSERT_EQ(g.graph->QueryInterface(IID_IMediaControl, &out), S_OK);
        auto *control = static_cast<D_IMediaControl *>(out);
        ASSERT_EQ(g.graph->QueryInterface(IID_IMediaEvent, &out), S_OK);
        auto *events = static_cast<D_IMediaEvent *>(out);
        ASSERT_EQ(g.graph->QueryInterface(IID_IMediaFilter, &out), S_OK);
        auto *filter = static_cast<D_IMediaFilter *>(out);
        EXPECT_EQ(filter->SetSyncSource(nullptr), S_OK);
        int sentinel = 0;
        auto *clock = reinterpret_cast<D_IReferenceClock *>(&sentinel); // overwritten, never used
        EXPECT_EQ(filter->GetSyncSource(&clock), S_OK);
        EXPECT_EQ(clock, nullptr);
        ASSERT_TRUE(Succeeded(control->Run()));
        int32_t code = 0;
        // E_ABORT means no completion came within 50 ms, so the renderer's own end report did not
        // complete the graph.
        EXPECT_EQ(events->WaitForCompletion(50, &code), E_ABORT);
        control->Stop();
        filter->Release();
        events->Release();
        control->Release();
    }
}

TEST(FilterGraphNullRenderer, FiltersAreEnumeratedInTheOrderTheyWereAdded) {
    D_CNullRenderer first, second(true);
    GraphHandle g;
    ASSERT_EQ(g.graph->AddFilter(first.AsBaseFilter(), u"First"), S_OK);
    ASSERT_EQ(g.graph->AddFilter(second.AsBaseFilter(), u"Second"), S_OK);
    D_IEnumFilters *list = nullptr;
    ASSERT_EQ(g.graph->EnumFilters(&list), S_OK);
    D_IBaseFilter *found[3] = {};
    uint32_t fetched = 0;
    // Asking for three with only two filters gives S_FALSE and 2 fetched, in the order the filters
    // were added; each returned filter holds a reference, which is released below.
    EXPECT_EQ(list->Next(3, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(found[0], first.AsBaseFilter());
    EXPECT_EQ(found[1], second.AsBaseFilter());
    GUID id{};
    found[0]->GetClassID(&id);
    EXPECT_TRUE(id == CLSID_NullRenderer);
    found[0]->Release();
    found[1]->Release();
    EXPECT_EQ(list->Reset(), S_OK);
    // Skipping both filters leaves nothing, so Next returns S_FALSE with none fetched.
    EXPECT_EQ(list->Skip(2), S_OK);
    EXPECT_EQ(list->Next(1, found, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    list->Release();
}

} // namespace
