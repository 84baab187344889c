// The filter cases run with graphics started on one API (software, Direct3D 9
// or Direct3D 11) and the device's results held against software's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "rezov/d3d11/parity_support.h"
#include "rezov/graphics/filter_cases.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/image_filter.h"

namespace parity {

// Runs body with graphics started on api, the image system up and transfers
// without colour key; false when the start failed.
inline bool WithFilterGraphics(int api, const std::function<void()> &body) {
    bool started = false;
    RenderOn(api, [&](DxHandleValue, DxHandleValue) {
        started = GraphicsApiCode == api;
        if (!started) {
            return;
        }
        InitBaseImageSystem();
        GraphDefaults.noTransferColourKey = 1;
        // On a device every kind must take the shader road.
        EXPECT_EQ(FilterOnDevice(), api != kGraphicsApiSoftware);
        body();
        TerminateBaseImageSystem();
    });
    return started;
}

inline std::vector<filter_cases::Outcome> RunFilterCases(int api, const std::vector<filter_cases::Case> &cases) {
    std::vector<filter_cases::Outcome> outcomes(cases.size());
    EXPECT_TRUE(WithFilterGraphics(api, [&] {
        for (size_t i = 0; i < cases.size(); ++i) {
            const DxHandleValue g = cases[i].run(&outcomes[i].result);
            outcomes[i].pixels = filter_cases::ReadAll(g);
        }
    }));
    return outcomes;
}

// Every case of the table (two-pass offsets included) on api agrees with
// software within the case's tolerance, or within floor when that is larger.
inline void ExpectFilterCasesMatchSoftware(int api, int floor) {
    std::vector<filter_cases::Case> cases = filter_cases::Cases();
    for (filter_cases::Case &c : filter_cases::TwoPassOffsetCases()) {
        cases.push_back(std::move(c));
    }
    const std::vector<filter_cases::Outcome> soft = RunFilterCases(kGraphicsApiSoftware, cases);
    const std::vector<filter_cases::Outcome> hard = RunFilterCases(api, cases);
    ASSERT_EQ(soft.size(), cases.size());
    ASSERT_EQ(hard.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(soft[i].result, 0);
        EXPECT_EQ(hard[i].result, 0);
        ASSERT_FALSE(soft[i].pixels.empty());
        ASSERT_EQ(hard[i].pixels.size(), soft[i].pixels.size());
        const int tolerance = std::max(cases[i].tolerance, floor);
        int worst = 0;
        size_t worstAt = 0;
        int off = 0;
        for (size_t p = 0; p < soft[i].pixels.size(); ++p) {
            const int d = filter_cases::MostChannelDifference(soft[i].pixels[p], hard[i].pixels[p]);
            off += d > tolerance ? 1 : 0;
            if (d > worst) {
                worst = d;
                worstAt = p;
            }
        }
        EXPECT_LE(worst, tolerance) << off << " pixels off, most at pixel " << worstAt << std::hex << " soft "
                                    << soft[i].pixels[worstAt] << " device " << hard[i].pixels[worstAt];
    }
}

} // namespace parity
