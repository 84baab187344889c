// The filter graph of this framework: what object creation gives for the
// filter-graph class. It holds the filters added to it, hands them the
// system reference clock, runs, pauses and stops them together, passes
// positions and rate to the renderer that seeks, collects the filters'
// events and keeps the audio volume.
#pragma once

#include <vector>

#include "rezov/movie/filters/filter_com.h"
#include "rezov/movie/filters/position_pass_through.h"

extern const GUID CLSID_FilterGraph;
extern const GUID IID_IGraphBuilder;
extern const GUID IID_IMediaControl;
extern const GUID IID_IBasicAudio;
extern const GUID TIME_FORMAT_FRAME;

// Seeking flags.
constexpr uint32_t AM_SEEKING_NoPositioning = 0;
constexpr uint32_t AM_SEEKING_AbsolutePositioning = 1;

// The graph's running control; the dispatch methods of the base are not used.
class D_IMediaControl : public D_IDispatch {
public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(int32_t timeoutMs, FilterState *state) = 0;

protected:
    ~D_IMediaControl() = default;
};

// The graph's audio volume (hundredths of a decibel, -10000 silent, 0 full)
// and balance.
class D_IBasicAudio : public D_IDispatch {
public:
    virtual HRESULT put_Volume(int32_t volume) = 0;
    virtual HRESULT get_Volume(int32_t *volume) = 0;
    virtual HRESULT put_Balance(int32_t balance) = 0;
    virtual HRESULT get_Balance(int32_t *balance) = 0;

protected:
    ~D_IBasicAudio() = default;
};

// Builds the chain that plays a file into the graph's renderers. Returns
// S_OK, or a failure when no chain for the file exists.
using FileRenderer = HRESULT (*)(D_IFilterGraph2 *graph, const char16_t *file);
// Installs the builder RenderFile uses (none: every file is refused).
void SetFilterGraphFileRenderer(FileRenderer renderer);

// Creates a filter graph and gives its interface iid.
HRESULT CreateFilterGraph(const GUID &iid, void **out);
// Replaces what object creation gives for the filter-graph class (tests);
// null restores the graph of this framework.
using FilterGraphFactory = HRESULT (*)(const GUID &iid, void **out);
void SetFilterGraphFactory(FilterGraphFactory factory);
HRESULT CreateFilterGraphObject(const GUID &iid, void **out);
