// The blur and the reduction on the processor. The blur is separable and
// runs in 16.16 fixed point; each weight after the centre applies to the
// average of a pair of neighbours on each side, as a bilinear fetch between
// two pixels gives it on a device, so every back end blurs alike.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "rezov/base/base_math.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/platform_dispatch.h"

namespace {

// The weight table, kept with the strength and width it was built for.
float gaussWeights[16];
// A strength no caller uses guarantees that the first call builds the table.
float gaussStrength = -10000000.0f;
int gaussWidth = 0;

int KernelWidth(int pixelWidth) {
    // This rounds the requested width up to 8, 16 or 32. For example, 5 gives 8, 12 gives 16 and
    // 40 gives 32.
    return pixelWidth <= 8 ? 8 : (pixelWidth <= 16 ? 16 : 32);
}

void BuildWeights(int width, float strength) {
    // The table is rebuilt only when the width or strength changes.
    if (std::abs(strength - gaussStrength) <= 0.0002f && width == gaussWidth) {
        return;
    }
    const int n = width / 2;
    // A floor on the variance keeps the exponent finite when strength is 0 or negative.
    const float v = std::max(strength, 1e-10f);
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        gaussWeights[k] = ExpF(-0.5f * static_cast<float>(k * k) / v);
        // Side weights count twice, once per side, so the centre plus both sides sums to 1. For
        // width 8 and strength 1, the raw weights are 1, 0.607, 0.135 and 0.011, their sum is
        // about 2.506, and the centre becomes about 0.399.
        sum += k == 0 ? gaussWeights[k] : 2.0f * gaussWeights[k];
    }
    for (int k = 0; k < n; ++k) {
        gaussWeights[k] /= sum;
    }
    // Entries past n are zeroed because the device path receives all 16.
    for (int k = n; k < 16; ++k) {
        gaussWeights[k] = 0.0f;
    }
    gaussStrength = strength;
    gaussWidth = width;
}

// One line of pixels (count of them, step bytes apart) blurred into another.
// The line is first copied into a padded buffer whose ends repeat the first
// and last pixel, so the taps need no bounds tests.
template <int N>
void BlurLine(const uint8_t *from, int fromStep, uint8_t *to, int toStep, int count, const int *W,
              std::vector<int32_t> &padded) {
    // The farthest tap is 2(N - 1) pixels out. For N = 4, that is 6 pixels of padding per end.
    constexpr int kReach = 2 * (N - 1);
    padded.resize(static_cast<size_t>(count + 2 * kReach) * 4);
    int32_t *line = padded.data() + kReach * 4;
    for (int i = -kReach; i < count + kReach; ++i) {
        // Clamping the index repeats the edge pixels into the padding.
        const uint8_t *p = from + static_cast<ptrdiff_t>(std::clamp(i, 0, count - 1)) * fromStep;
        line[i * 4 + 0] = p[0];
        line[i * 4 + 1] = p[1];
        line[i * 4 + 2] = p[2];
        line[i * 4 + 3] = p[3];
    }
    for (int x = 0; x < count; ++x) {
        const int32_t *c = line + x * 4;
        uint8_t *out = to + static_cast<ptrdiff_t>(x) * toStep;
        for (int channel = 0; channel < 4; ++channel) {
            int32_t side = 0;
            for (int k = 1; k < N; ++k) {
                // Weight k covers taps 2k - 1 and 2k on both sides. Halving the four-tap sum
                // applies it to each side's pair average.
                const int a = (-2 * k + 1) * 4 + channel;
                const int b = (-2 * k) * 4 + channel;
                const int e = (2 * k - 1) * 4 + channel;
                const int f = (2 * k) * 4 + channel;
                side += W[k] * (c[a] + c[b] + c[e] + c[f]);
            }
            // Weights are in 16.16 fixed point. A centre weight near 26149 (0.399 × 65536) keeps
            // about 40% of the pixel.
            out[channel] = static_cast<uint8_t>((W[0] * c[channel] + (side >> 1)) >> 16);
        }
    }
}

template <int N> void BlurImage(const BaseImage &source, BaseImage &temporary, BaseImage &output, const int *W) {
    std::vector<int32_t> padded;
    const int width = source.width;
    const int height = source.height;
    for (int y = 0; y < height; ++y) {
        // Rows go into the temporary image first. Its columns are then blurred into the output,
        // and one padded buffer serves both passes.
        BlurLine<N>(source.pixels + static_cast<ptrdiff_t>(y) * source.pitch, 4,
                    temporary.pixels + static_cast<ptrdiff_t>(y) * temporary.pitch, 4, width, W, padded);
    }
    for (int x = 0; x < width; ++x) {
        BlurLine<N>(temporary.pixels + static_cast<ptrdiff_t>(x) * 4, temporary.pitch,
                    output.pixels + static_cast<ptrdiff_t>(x) * 4, output.pitch, height, W, padded);
    }
}

} // namespace

int Filter_Gauss(FilterRun *run, int pixelWidth, float strength) {
    const int width = KernelWidth(pixelWidth);
    const int n = width / 2;
    // The weights are built before the device branch because the device receives them too.
    BuildWeights(width, strength);
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_Gauss(run, width, strength, gaussWeights);
    }
    int W[16] = {};
    for (int k = 0; k < n; ++k) {
        // The float weights are converted to 16.16 by truncation, so the integer weights can sum
        // to slightly under 1.
        W[k] = static_cast<int>(gaussWeights[k] * 65536.0f);
    }
    if (BeginFilterImages(run, 1, -1, -1, nullptr) < 0) {
        return -1;
    }
    BaseImage &source = run->source;
    BaseImage &output = run->output;
    // A near-zero strength copies the source rows unchanged.
    if (strength < 1e-7f) {
        for (int y = 0; y < source.height; ++y) {
            std::memcpy(output.pixels + static_cast<ptrdiff_t>(y) * output.pitch,
                        source.pixels + static_cast<ptrdiff_t>(y) * source.pitch,
                        static_cast<size_t>(source.width) * 4);
        }
        return EndFilterImages(run);
    }
    BaseImage temporary{};
    if (CreateBaseImageARGB8(source.width, source.height, &temporary) < 0) {
        // Without room for the first pass nothing is written.
        DropFilterImages(run);
        return -1;
    }
    // n can only be 4, 8 or 16, because `KernelWidth` returns 8, 16 or 32.
    switch (n) {
    case 4:
        BlurImage<4>(source, temporary, output, W);
        break;
    case 8:
        BlurImage<8>(source, temporary, output, W);
        break;
    default:
        BlurImage<16>(source, temporary, output, W);
        break;
    }
    ReleaseBaseImage(&temporary);
    return EndFilterImages(run);
}

int Filter_DownScale(FilterRun *run, int factor) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_DownScale(run, factor);
    }
    // The output size is truncated. For example, a 101-pixel span at factor 2 gives 50 pixels.
    const int outW = (run->x2 - run->x1) / factor;
    const int outH = (run->y2 - run->y1) / factor;
    if (BeginFilterImages(run, 1, outW, outH, nullptr) < 0) {
        return -1;
    }
    const BaseImage &in = run->source;
    BaseImage &out = run->output;
    // For factors 2, 4 and 8, the shift divides by the block's area: 4, 16 and 64 pixels.
    const int shift = factor == 2 ? 2 : (factor == 4 ? 4 : 6);
    for (int y = 0; y < outH; ++y) {
        uint8_t *d = out.pixels + static_cast<ptrdiff_t>(y) * out.pitch;
        // Factor 1 copies rows unchanged.
        if (factor == 1) {
            std::memcpy(d, in.pixels + static_cast<ptrdiff_t>(y) * in.pitch, static_cast<size_t>(outW) * 4);
            continue;
        }
        for (int x = 0; x < outW; ++x) {
            int sum[4] = {};
            for (int by = 0; by < factor; ++by) {
                const uint8_t *s = in.pixels + static_cast<ptrdiff_t>(y * factor + by) * in.pitch +
                                   static_cast<ptrdiff_t>(x) * factor * 4;
                for (int bx = 0; bx < factor; ++bx) {
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += s[bx * 4 + c];
                    }
                }
            }
            for (int c = 0; c < 4; ++c) {
                d[x * 4 + c] = static_cast<uint8_t>(sum[c] >> shift);
            }
        }
    }
    return EndFilterImages(run);
}
