// The filter graph of this framework: what object creation gives for the
// filter-graph class. It holds the filters added to it, hands them the
// system reference clock, runs, pauses and stops them together, renders pins
// and files through the filters its makers make, passes positions and rate
// to the renderer that seeks (a seek restarts stream time there), collects
// the filters' events until every renderer completed, and hands the audio
// volume to the filters that play sound.
#pragma once

#include <vector>

#include "rezov/media/filter_com.h"
#include "rezov/media/position_pass_through.h"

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

extern const GUID IID_IMediaEvent;
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);

// The graph's events: what its filters notified, and the wait for the end of
// every stream that reaches a renderer.
class D_IMediaEvent : public D_IDispatch {
public:
    virtual HRESULT GetEventHandle(intptr_t *event) = 0;
    // The next event, waiting up to timeoutMs; E_ABORT when none came.
    virtual HRESULT GetEvent(int32_t *eventCode, intptr_t *param1, intptr_t *param2, int32_t timeoutMs) = 0;
    // Waits up to timeoutMs (-1: no limit) for every renderer to finish:
    // S_OK with EC_COMPLETE or EC_ERRORABORT, E_ABORT on time-out.
    virtual HRESULT WaitForCompletion(int32_t timeoutMs, int32_t *eventCode) = 0;
    virtual HRESULT CancelDefaultHandling(int32_t eventCode) = 0;
    virtual HRESULT RestoreDefaultHandling(int32_t eventCode) = 0;
    virtual HRESULT FreeEventParams(int32_t eventCode, intptr_t param1, intptr_t param2) = 0;

protected:
    ~D_IMediaEvent() = default;
};

class D_CBaseFilter;

// A maker of filters that the graph may insert while rendering a pin: Render
// tries the filters already in the graph first, then one made by each maker
// in turn, keeping the first whose input takes the pin and whose outputs all
// render in turn. Filters made this way belong to the graph.
using GraphFilterMaker = D_CBaseFilter *(*)();
void RegisterGraphFilterMaker(const char16_t *name, GraphFilterMaker maker);

// Builds the chain that plays a file into the graph's renderers. Returns
// S_OK, or a failure when no chain for the file exists.
using FileRenderer = HRESULT (*)(D_IFilterGraph2 *graph, const char16_t *file);
// Installs the builder RenderFile uses; none: a file source over the layer's
// streams whose output pin the graph renders.
void SetFilterGraphFileRenderer(FileRenderer renderer);

// Creates a filter graph and gives its interface iid.
HRESULT CreateFilterGraph(const GUID &iid, void **out);
// Replaces what object creation gives for the filter-graph class (tests);
// null restores the graph of this framework.
using FilterGraphFactory = HRESULT (*)(const GUID &iid, void **out);
void SetFilterGraphFactory(FilterGraphFactory factory);
HRESULT CreateFilterGraphObject(const GUID &iid, void **out);
