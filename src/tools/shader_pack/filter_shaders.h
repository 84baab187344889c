// GLSL sources of the Direct3D 11 back end's image-filter shaders, stored as
// named files of an archive of the layer's format. They run under the simple
// copy's vertex shaders: the source texture in texture0 at vTex0, a second
// texture in texture1 at vTex1, a third in texture2, the filter constants as
// `fc[80]` in block ps_cb3. The colour filters read whole texels and repeat
// the processor versions' integer arithmetic, so both give the same bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace filter_shaders {

using NamedFile = std::pair<std::string, std::string>;

// The interface of a program on this face; the helpers below follow it.
inline const char *kDeclarations = R"(layout(std140) uniform ps_cb3 { vec4 fc[80]; };
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
in vec2 vTex0;
in vec2 vTex1;
out vec4 target;
float F(int i) { return fc[i >> 2][i & 3]; }
)";

inline const char *kHelpers = R"(
// The texel under this pixel, and a texel as bytes r, g, b, a.
ivec2 Texel0() { return ivec2(floor(vTex0 * vec2(textureSize(texture0, 0)))); }
ivec4 Bytes(vec4 t) { return ivec4(round(clamp(t, 0.0, 1.0) * 255.0)); }
ivec4 Source() { return Bytes(texelFetch(texture0, Texel0(), 0)); }
vec4 Out(ivec4 c) { return vec4(clamp(c, 0, 255)) / 255.0; }
int Clamp255(int v) { return clamp(v, 0, 255); }
int Luma4096(ivec4 c) { return 1224 * c.r + 2404 * c.g + 466 * c.b; }
int AlphaMul(int a, int b) { return a * b / 255; }
int AlphaDiv(int a, int b) { return b == 0 ? 0 : min(255, a * 255 / b); }
// Straight colours of a premultiplied texel, and back.
ivec4 Straight(ivec4 c) {
#if PMA
    return ivec4(AlphaDiv(c.r, c.a), AlphaDiv(c.g, c.a), AlphaDiv(c.b, c.a), c.a);
#else
    return c;
#endif
}
ivec4 Premultiplied(ivec4 c) {
#if PMA
    return ivec4(AlphaMul(c.r, c.a), AlphaMul(c.g, c.a), AlphaMul(c.b, c.a), c.a);
#else
    return c;
#endif
}
// A colour given as four fractions, as a byte pixel (premultiplied under PMA).
ivec4 ColourOf(int at) {
    ivec4 c = ivec4(clamp(ivec4(F(at) * 255.0, F(at + 1) * 255.0, F(at + 2) * 255.0, F(at + 3) * 255.0), 0, 255));
    return Premultiplied(c);
}
)";

// The hue model shared by BrightnessScale and Hsb.
inline const char *kHue = R"(struct HueParts { int mx, mn, sum, L, d, S, kR, kG, kB; };
HueParts SplitHue(int r, int g, int b) {
    HueParts h = HueParts(0, 0, 0, 0, 0, 0, 0, 0, 0);
    h.mx = max(r, max(g, b));
    h.mn = min(r, min(g, b));
    h.sum = h.mx + h.mn;
    h.L = h.sum >> 1;
    if (h.mx == h.mn) {
        return h;
    }
    h.d = h.mx - h.mn;
    h.S = (h.d * 256) / (h.L > 128 ? 512 - h.mn - h.mx : h.sum);
    h.kR = ((h.mx - r) * 256) / h.d;
    h.kG = ((h.mx - g) * 256) / h.d;
    h.kB = ((h.mx - b) * 256) / h.d;
    return h;
}
int Lighten(int P, int L) {
    if (L <= 128) {
        return (2 * L * P) >> 8;
    }
    return (P + (((255 - P) * (L - 128) * 2) >> 8)) & 255;
}
)";

inline std::string Shader(const std::string &defines, const std::string &body, bool hue = false) {
    return defines + kDeclarations + kHelpers + (hue ? kHue : "") + body;
}

inline std::string Pma(bool pma) {
    return pma ? "#define PMA 1\n" : "#define PMA 0\n";
}

inline std::string Mono() {
    return Shader(Pma(false), R"(void main() {
    ivec4 p = Source();
    int kR = int(F(4) * 255.0 * 4096.0);
    int kG = int(F(5) * 255.0 * 4096.0);
    int kB = int(F(6) * 255.0 * 4096.0);
    int Y = Luma4096(p);
    target = Out(ivec4(Clamp255((Y + kR) >> 12), Clamp255((Y + kG) >> 12), Clamp255((Y + kB) >> 12), p.a));
}
)");
}

// Pass 0 blurs along x, pass 1 along y. Each weight after the centre applies
// to the average of two neighbours on each side; the line is clamped to the
// source rectangle (constants 48-51), the direction is constant 52.
// The weights start at WEIGHT_AT and the rectangle at RECT_AT; HORIZONTAL
// tells the direction (the other face keeps them elsewhere).
inline std::string Gauss(int weightAt = 0, int rectAt = 48, const std::string &horizontal = "F(52) < 0.5") {
    return Shader(Pma(false) + "#define WEIGHT_AT " + std::to_string(weightAt) + "\n#define RECT_AT " +
                      std::to_string(rectAt) + "\n#define HORIZONTAL (" + horizontal + ")\n",
                  R"(void main() {
    ivec2 at = Texel0();
    ivec2 low = ivec2(int(F(RECT_AT)), int(F(RECT_AT + 1)));
    ivec2 high = ivec2(int(F(RECT_AT + 2)), int(F(RECT_AT + 3))) - 1;
    ivec2 step = HORIZONTAL ? ivec2(1, 0) : ivec2(0, 1);
    ivec4 centre = Bytes(texelFetch(texture0, at, 0));
    ivec4 side = ivec4(0);
    for (int k = 1; k < 16; ++k) {
        int w = int(F(WEIGHT_AT + k) * 65536.0);
        if (w == 0) {
            continue;
        }
        ivec4 sum = Bytes(texelFetch(texture0, clamp(at + step * (-2 * k + 1), low, high), 0)) +
                    Bytes(texelFetch(texture0, clamp(at + step * (-2 * k), low, high), 0)) +
                    Bytes(texelFetch(texture0, clamp(at + step * (2 * k - 1), low, high), 0)) +
                    Bytes(texelFetch(texture0, clamp(at + step * (2 * k), low, high), 0));
        side += w * sum;
    }
    int w0 = int(F(WEIGHT_AT) * 65536.0);
    target = Out((w0 * centre + (side >> 1)) >> 16);
}
)");
}

// Averages factor x factor whole texels (the factor is constant 32; 1 copies).
inline std::string DownScale(int factor, int factorAt = 32) {
    return Shader("#define FACTOR " + std::to_string(factor) + "\n#define FACTOR_AT " + std::to_string(factorAt) + "\n",
                  R"(void main() {
    int f = int(F(FACTOR_AT));
    vec2 size = vec2(textureSize(texture0, 0));
    if (f <= 1) {
        target = texelFetch(texture0, Texel0(), 0);
        return;
    }
    f = FACTOR;
    ivec2 base = ivec2(floor(vTex0 * size - vec2(float(f) * 0.5) + 0.5));
    ivec4 sum = ivec4(0);
    for (int y = 0; y < FACTOR; ++y) {
        for (int x = 0; x < FACTOR; ++x) {
            sum += Bytes(texelFetch(texture0, base + ivec2(x, y), 0));
        }
    }
    int shift = FACTOR == 2 ? 2 : (FACTOR == 4 ? 4 : 6);
    target = Out(sum >> shift);
}
)");
}

// Keeps the texels on the kept side of the threshold; the others are filled
// or left to the target.
inline std::string BrightClip(bool greater, bool fill, bool pma) {
    std::string defines = Pma(pma) + (greater ? "#define GREATER 1\n" : "#define GREATER 0\n") +
                          (fill ? "#define FILL 1\n" : "#define FILL 0\n");
    return Shader(defines, R"(void main() {
    ivec4 raw = Source();
    ivec4 p = Straight(raw);
    int T = int(F(0) * 255.0 * 4096.0);
    int Y = Luma4096(p);
#if GREATER
    bool keep = Y <= T;
#else
    bool keep = Y >= T;
#endif
    if (keep) {
        target = Out(raw);
        return;
    }
#if FILL
    target = Out(ColourOf(8));
#else
    discard;
#endif
}
)");
}

inline std::string BrightnessScale(bool pma) {
    return Shader(Pma(pma), R"(void main() {
    ivec4 p = Straight(Source());
    int minimum = int(round(F(0) * 255.0));
    int span = int(round(255.0 / F(1)));
    int K = 1044480 / span;
    HueParts h = SplitHue(p.r, p.g, p.b);
    int pr = 255, pg = 0, pb = 0;
    if (h.mx != h.mn) {
        if (p.r == h.mx) {
            pr = 255;
            pg = h.kB > h.kG ? h.kB - h.kG : 0;
            pb = h.kB <= h.kG ? h.kG - h.kB : 0;
        } else if (p.g == h.mx) {
            pg = 255;
            pb = h.kR > h.kB ? h.kR - h.kB : 0;
            pr = h.kR <= h.kB ? h.kB - h.kR : 0;
        } else {
            pb = 255;
            if (h.kG > h.kR) {
                pr = h.kG - h.kR;
                pg = 0;
            } else {
                pg = h.kR - h.kG;
                pr = 0;
            }
        }
    }
    int L2 = ((h.L - minimum) * K) >> 12;
    ivec3 c = ivec3(pr, pg, pb);
    for (int i = 0; i < 3; ++i) {
        int P = c[i];
        P = P + (((128 - P) * (256 - h.S)) >> 8);
        if (L2 < 0) {
            P = 0;
        } else if (L2 <= 128) {
            P = (2 * L2 * P) >> 8;
        } else {
            int F2 = min(L2, 255);
            P = (P + (((255 - P) * (F2 - 128) * 2) >> 8)) & 255;
        }
        c[i] = P;
    }
    target = Out(Premultiplied(ivec4(c, p.a)));
}
)",
                  true);
}

// stage 0 does the whole change in one pass. A change in two passes has
// stage 1 write the brightened straight colour with its alpha (nothing is
// lost between the passes), and stage 2 split that into hue, saturation and
// lightness, turn and scale them and build the colour again.
inline std::string Hsb(bool lockHue, bool pma, int stage = 0) {
    return Shader(Pma(pma) + (lockHue ? "#define HLOCK 1\n" : "#define HLOCK 0\n") + "#define STAGE " +
                      std::to_string(stage) + "\n",
                  R"(void main() {
    int H = int(F(0) * 256.0);
    int Sf = 256 + int(F(1) * 256.0);
#if STAGE == 2
    ivec4 p = Source();
    ivec3 c = p.rgb;
#else
    ivec4 p = Straight(Source());
    int Bf = int(F(2) * 256.0);
    ivec3 c = p.rgb;
    for (int i = 0; i < 3; ++i) {
        int v = c[i];
        c[i] = Bf > 0 ? v + (((255 - v) * Bf) >> 8) : (v * (Bf + 256)) >> 8;
    }
#endif
#if STAGE == 1
    target = Out(ivec4(c, p.a));
#else
    HueParts parts = SplitHue(c.r, c.g, c.b);
    int h = 0;
#if HLOCK
    h = H >= 1536 ? H - 1536 : H;
#else
    int h0 = 0;
    if (parts.mx != parts.mn) {
        if (c.r == parts.mx) {
            h0 = parts.kB - parts.kG;
        } else if (c.g == parts.mx) {
            h0 = 512 + parts.kR - parts.kB;
        } else {
            h0 = 1024 + parts.kG - parts.kR;
        }
        if (h0 < 0) {
            h0 += 1536;
        }
    }
    h = h0 + H;
    if (h < 0) {
        h += 1536;
    } else if (h >= 1536) {
        h -= 1536;
    }
#endif
    int S2 = min(256, (Sf * parts.S) >> 8);
    int f = h & 255;
    ivec3 pure;
    int sextant = h >> 8;
    if (sextant == 0) {
        pure = ivec3(255, f, 0);
    } else if (sextant == 1) {
        pure = ivec3(255 - f, 255, 0);
    } else if (sextant == 2) {
        pure = ivec3(0, 255, f);
    } else if (sextant == 3) {
        pure = ivec3(0, 255 - f, 255);
    } else if (sextant == 4) {
        pure = ivec3(f, 0, 255);
    } else {
        pure = ivec3(255, 0, 255 - f);
    }
    for (int i = 0; i < 3; ++i) {
        int P = pure[i];
        P = P + (((128 - P) * (256 - S2)) >> 8);
        pure[i] = Lighten(P, parts.L);
    }
    target = Out(Premultiplied(ivec4(pure, p.a)));
#endif
}
)",
                  true);
}

inline std::string Invert(bool pma) {
    return Shader(Pma(pma), R"(void main() {
    ivec4 p = Straight(Source());
    target = Out(Premultiplied(ivec4(255 - p.r, 255 - p.g, 255 - p.b, p.a)));
}
)");
}

// The gamma table is the 256 x 1 second texture; constant 4 is the input high
// end. An empty input range is a step at its low end.
inline std::string Level(bool pma) {
    return Shader(Pma(pma), R"(int Curve(int c, int A, int J, int B, int N) {
    int v;
    if (J <= 0) {
        v = Bytes(texelFetch(texture1, ivec2(c >= A ? 255 : 0, 0), 0)).r;
    } else {
        int i = ((c - A) * 256) / J;
        v = Bytes(texelFetch(texture1, ivec2(clamp(i, 0, 255), 0), 0)).r;
    }
    return Clamp255((v * N + B * 256) >> 8);
}
void main() {
    ivec4 p = Straight(Source());
    int A = int(F(0) * 255.0);
    int J = int(F(4) * 255.0) - A;
    int B = int(F(2) * 255.0);
    int N = int(F(3) * 255.0) - B;
    target = Out(Premultiplied(ivec4(Curve(p.r, A, J, B, N), Curve(p.g, A, J, B, N), Curve(p.b, A, J, B, N), p.a)));
}
)");
}

// Constant 12 is the threshold as given (0-255).
inline std::string TwoColor(bool pma) {
    return Shader(Pma(pma), R"(void main() {
    ivec4 p = Straight(Source());
    int T = int(F(12) * 4096.0);
    target = Out(Luma4096(p) < T ? ColourOf(4) : ColourOf(8));
}
)");
}

// The gradient graph is the second texture: constant 4 its width, 5 and 6
// its position in the texture.
inline std::string GradientMap(bool reverse, bool pma) {
    return Shader(Pma(pma) + (reverse ? "#define REVERSE 1\n" : "#define REVERSE 0\n"), R"(void main() {
    ivec4 p = Straight(Source());
    int i = Luma4096(p) >> 12;
#if REVERSE
    i = 255 - i;
#endif
    int x = (i * int(F(4))) >> 8;
    ivec4 entry = Bytes(texelFetch(texture1, ivec2(x + int(F(5)), int(F(6))), 0));
    target = Out(Premultiplied(entry));
}
)");
}

inline std::string Replacement(bool pma) {
    return Shader(Pma(pma), R"(void main() {
    ivec4 raw = Source();
    ivec4 find = ivec4(round(vec4(F(0), F(1), F(2), F(3)) * 255.0));
    ivec4 with = ivec4(round(vec4(F(4), F(5), F(6), F(7)) * 255.0));
    target = Out(Straight(raw) == find ? Premultiplied(with) : raw);
}
)");
}

inline std::string PremultipliedAlpha() {
    return Shader(Pma(false), R"(void main() {
    ivec4 p = Source();
    target = Out(ivec4((p.rgb * p.a) >> 8, p.a));
}
)");
}

inline std::string InterpolatedAlpha() {
    return Shader(Pma(false), R"(void main() {
    ivec4 p = Source();
    ivec3 c = p.a == 0 ? ivec3(0) : min(ivec3(255), p.rgb * 255 / p.a);
    target = Out(ivec4(c, p.a));
}
)");
}

// Luma in the source's blue, chroma U in the chroma graph's blue and V in its
// green. Constants 4-5: the chroma shifts, 6-7: the chroma graph's size,
// 8-9: its position in its texture, 10-11: the run's x1, y1, 12: the source
// width (the alpha half starts at its middle).
inline std::string YuvToRgb(bool alphaHalf) {
    return Shader(std::string(alphaHalf ? "#define RRA 1\n" : "#define RRA 0\n"), R"(int FromFixed15(int v) {
    return v < 0 ? 0 : (v > (255 << 15) ? 255 : v >> 15);
}
void main() {
    ivec2 at = Texel0();
    ivec2 shift = ivec2(int(F(4)), int(F(5)));
    ivec2 uvSize = ivec2(int(F(6)), int(F(7)));
    ivec2 uvAt = ivec2(int(F(8)), int(F(9)));
    ivec2 c = min(at >> shift, uvSize - 1);
    int Y = Bytes(texelFetch(texture0, at, 0)).b << 15;
    ivec4 uv = Bytes(texelFetch(texture1, uvAt + c, 0));
    int U = uv.b;
    int V = uv.g;
    ivec4 o;
    o.b = FromFixed15(Y + 58064 * U - 7432192);
    o.g = FromFixed15(Y + 4437504 - 11272 * U - 23396 * V);
    o.r = FromFixed15(Y + 45940 * V - 5880320);
#if RRA
    int halfWidth = int(F(12)) / 2;
    int Yr = Bytes(texelFetch(texture0, at + ivec2(halfWidth, 0), 0)).b << 15;
    int crx = min(c.x + uvSize.x / 2, uvSize.x - 1);
    int Vr = Bytes(texelFetch(texture1, uvAt + ivec2(crx, c.y), 0)).g;
    o.a = FromFixed15(Yr + 45940 * Vr - 5880320);
#else
    o.a = 255;
#endif
    target = Out(o);
}
)");
}

// Each of the eight values scales or offsets one channel of a float texel:
// constants 0-3 multiply r, g, b, a, constants 4-7 are added.
inline std::string FloatColorScale() {
    return Shader(Pma(false), R"(void main() {
    vec4 c = texelFetch(texture0, Texel0(), 0);
    target = c * vec4(F(0), F(1), F(2), F(3)) + vec4(F(4), F(5), F(6), F(7));
}
)");
}

// Resampling from the 8-coordinate vertices: vTex0 is the first tap pair, so
// the sample point follows from it and the pair's offset (constants 8, 9);
// constants 0-1 are the source texture size, 4-7 the source rectangle the taps
// stay inside. Bicubic: the cubic convolution kernel with a = -0.5 over 4 x 4
// texels; Lanczos3: sinc(x) sinc(x / 3) over 6 x 6 texels, normalised.
inline std::string Resample(bool lanczos, int rectAt = 4, int pairAt = 8) {
    return Shader(std::string(lanczos ? "#define LANCZOS 1\n" : "#define LANCZOS 0\n") + "#define RECT_AT " +
                      std::to_string(rectAt) + "\n#define PAIR_AT " + std::to_string(pairAt) + "\n",
                  R"(float Kernel(float x) {
    x = abs(x);
#if LANCZOS
    if (x < 1e-5) {
        return 1.0;
    }
    if (x >= 3.0) {
        return 0.0;
    }
    float px = 3.14159265358979 * x;
    return 3.0 * sin(px) * sin(px / 3.0) / (px * px);
#else
    const float a = -0.5;
    if (x <= 1.0) {
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    }
    if (x < 2.0) {
        return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    }
    return 0.0;
#endif
}
void main() {
    vec2 size = vec2(F(0), F(1));
    vec2 p = vTex0 - vec2(F(PAIR_AT), F(PAIR_AT + 1)) / size;
    vec2 s = p * size - 0.5;
    vec2 base = floor(s);
    vec2 f = s - base;
    ivec2 low = ivec2(int(F(RECT_AT)), int(F(RECT_AT + 1)));
    ivec2 high = ivec2(int(F(RECT_AT + 2)), int(F(RECT_AT + 3))) - 1;
#if LANCZOS
    const int first = -2;
    const int last = 3;
#else
    const int first = -1;
    const int last = 2;
#endif
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int j = first; j <= last; ++j) {
        float wy = Kernel(float(j) - f.y);
        for (int i = first; i <= last; ++i) {
            float w = Kernel(float(i) - f.x) * wy;
            sum += w * texelFetch(texture0, clamp(ivec2(base) + ivec2(i, j), low, high), 0);
            weights += w;
        }
    }
    target = clamp(sum / weights, 0.0, 1.0);
}
)");
}

// Ambient occlusion, pass 0: the scene's depth in texture1, the 4 x 4 noise
// in texture2. Constants: 0 the sampling radius (view space), 1 the depth
// bias, 2 the intensity; 4-5 near and far; 6-7 the texture size; 8-23 the
// projection and 24-39 its inverse (each stored as its columns); from 40 the
// 64 kernel vectors of the hemisphere. Writes the occlusion as grey.
inline std::string Ssao() {
    return Shader("", R"(vec4 Project(vec3 v) {
    vec4 p = vec4(v, 1.0);
    return vec4(dot(p, fc[2]), dot(p, fc[3]), dot(p, fc[4]), dot(p, fc[5]));
}
vec3 ViewPosition(vec2 uv) {
    float depth = texture(texture1, uv).r;
    vec4 c = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    vec4 v = vec4(dot(c, fc[6]), dot(c, fc[7]), dot(c, fc[8]), dot(c, fc[9]));
    return v.xyz / v.w;
}
void main() {
    vec2 texel = 1.0 / vec2(F(6), F(7));
    vec3 P = ViewPosition(vTex1);
    vec3 dx = ViewPosition(vTex1 + vec2(texel.x, 0.0)) - P;
    vec3 dy = ViewPosition(vTex1 + vec2(0.0, texel.y)) - P;
    vec3 N = cross(dy, dx);
    N = length(N) > 1e-12 ? normalize(N) : vec3(0.0, 0.0, -1.0);
    if (dot(N, -P) < 0.0) {
        N = -N;
    }
    vec3 noise = texelFetch(texture2, ivec2(gl_FragCoord.xy) & 3, 0).xyz * 2.0 - 1.0;
    vec3 T = noise - N * dot(noise, N);
    T = length(T) > 1e-6 ? normalize(T) : normalize(abs(N.x) < 0.9 ? cross(N, vec3(1.0, 0.0, 0.0))
                                                                     : cross(N, vec3(0.0, 1.0, 0.0)));
    vec3 B = cross(N, T);
    float radius = F(0);
    float bias = F(1);
    float occlusion = 0.0;
    for (int i = 0; i < 64; ++i) {
        vec3 k = fc[10 + i].xyz;
        vec3 S = P + (T * k.x + B * k.y + N * k.z) * radius;
        vec4 c = Project(S);
        if (c.w <= 0.0) {
            continue;
        }
        vec2 uv = vec2(c.x / c.w * 0.5 + 0.5, 0.5 - c.y / c.w * 0.5);
        float sceneZ = ViewPosition(uv).z;
        float range = smoothstep(0.0, 1.0, radius / max(abs(P.z - sceneZ), 1e-6));
        occlusion += (sceneZ <= S.z - bias ? 1.0 : 0.0) * range;
    }
    float o = clamp(occlusion / 64.0 * F(2), 0.0, 1.0);
    target = vec4(o, o, o, 1.0);
}
)");
}

// Pass 1: a 4 x 4 average of the occlusion over texels whose depth lies
// within constant 0 of the centre's; constants 4-5 the texture size.
inline std::string SsaoBlur() {
    return Shader("", R"(void main() {
    vec2 texel = 1.0 / vec2(F(4), F(5));
    float centre = texture(texture1, vTex1).r;
    float sum = 0.0;
    float count = 0.0;
    for (int y = -2; y < 2; ++y) {
        for (int x = -2; x < 2; ++x) {
            vec2 offset = (vec2(x, y) + 0.5) * texel;
            if (abs(texture(texture1, vTex1 + offset).r - centre) <= F(0)) {
                sum += texture(texture0, vTex0 + offset).r;
                count += 1.0;
            }
        }
    }
    float o = count > 0.0 ? sum / count : texture(texture0, vTex0).r;
    target = vec4(o, o, o, 1.0);
}
)");
}

// Pass 2: the scene's colour (texture1) moved toward the colour (constants
// 0-2) by the occlusion times the strength (constant 4).
inline std::string SsaoMix() {
    return Shader("", R"(void main() {
    float o = clamp(texture(texture0, vTex0).r * F(4), 0.0, 1.0);
    vec4 scene = texture(texture1, vTex1);
    target = vec4(mix(scene.rgb, vec3(F(0), F(1), F(2)), o), scene.a);
}
)");
}

// The mask bracket: the drawn texel where the mask byte is 0, else nothing.
inline std::string MaskBlend() {
    return Shader(Pma(false), R"(void main() {
    if (texture(texture1, vTex1).a != 0.0) {
        discard;
    }
    target = texelFetch(texture0, Texel0(), 0);
}
)");
}

inline std::vector<NamedFile> Files() {
    std::vector<NamedFile> files;
    const auto add = [&](const std::string &name, const std::string &text) { files.emplace_back(name, text); };
    add("Mono.pso", Mono());
    add("Gauss_08Pixel_PS.pso", Gauss());
    add("Gauss_16Pixel_PS.pso", Gauss());
    add("Gauss_32Pixel_PS.pso", Gauss());
    add("DownScaleX2.pso", DownScale(2));
    add("DownScaleX4.pso", DownScale(4));
    add("DownScaleX8.pso", DownScale(8));
    for (int greater = 0; greater < 2; ++greater) {
        for (int fill = 0; fill < 2; ++fill) {
            for (int pma = 0; pma < 2; ++pma) {
                add(std::string("BrightClip") + (fill ? "Fill" : "") + (greater ? "Greater" : "Less") +
                        (pma ? "_PMA" : "") + ".pso",
                    BrightClip(greater != 0, fill != 0, pma != 0));
            }
        }
    }
    for (int pma = 0; pma < 2; ++pma) {
        const std::string suffix = pma ? "_PMA.pso" : ".pso";
        add("BrightnessScale" + suffix, BrightnessScale(pma != 0));
        add("Hsb_HSB_BASE" + suffix, Hsb(false, pma != 0));
        add("Hsb_HSB_HLOCK" + suffix, Hsb(true, pma != 0));
        add("Invert" + suffix, Invert(pma != 0));
        add("Level" + suffix, Level(pma != 0));
        add("TwoColor" + suffix, TwoColor(pma != 0));
        add("GradientMap" + suffix, GradientMap(false, pma != 0));
        add("GradientMapRev" + suffix, GradientMap(true, pma != 0));
        add("Replacement" + suffix, Replacement(pma != 0));
    }
    add("PremultipliedAlpha.pso", PremultipliedAlpha());
    add("InterpolatedAlpha.pso", InterpolatedAlpha());
    add("Y2uv1ToRgb.pso", YuvToRgb(false));
    add("Y2uv1ToRgb_RRA.pso", YuvToRgb(true));
    add("FloatColorScale.pso", FloatColorScale());
    add("Bicubic.pso", Resample(false));
    add("Lanczos3.pso", Resample(true));
    add("SSAO.pso", Ssao());
    add("SSAO_Blur.pso", SsaoBlur());
    add("SSAO_MIX.pso", SsaoMix());
    add("MaskBlend.pso", MaskBlend());
    // The face takes zero-terminated code.
    for (NamedFile &file : files) {
        file.second.push_back('\0');
    }
    return files;
}

} // namespace filter_shaders
