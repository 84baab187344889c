// GLSL sources of the Direct3D 11 back end's base shader set, in the order of
// its groups: 8 vertex shaders (one per standard vertex format), 14 pixel
// shaders without texture, 224 with texture (one texture, then blend graphs of
// kind 0, 1 and 2, 56 each), the mask shaders (1, 1, 4, 4) and the simple
// copy (vertex, vertex with eight coordinates, pixel). Each group comes from
// one source with defines. The pack tool stores them as one LZ block.
#pragma once

#include <string>
#include <vector>

namespace base_shaders {

// Constant-buffer blocks as the back end lays them out (byte offsets in comments).
inline const char *kCommonBlock = R"(struct Light {
    int type;              // +0
    vec3 position;         // +16
    float rangeSquared;    // +28
    vec3 direction;        // +32
    float falloff;         // +44
    vec3 diffuse;          // +48
    float cosHalfPhi;      // +60
    vec3 specular;         // +64
    float spotScale;       // +76
    vec4 ambient;          // +80
    vec3 attenuation;      // +96
};
layout(std140) uniform STAGE_cb0 {
    Light lights[6];            // 0
    vec4 materialDiffuse;       // 672
    vec4 materialSpecular;      // 688
    vec4 globalAmbient;         // 704
    float materialPower;        // 720
    int colourSource0;          // 724
    int colourSource1;          // 728
    int colourSource2;          // 732
    int fogMode;                // 736
    float fogEndScale;          // 752
    float fogStep;              // 756
    float fogDensity;           // 760
    float fogZero;              // 764
    float fogE;                 // 768
    vec4 fogColour;             // 784
    int fog2Mode;               // 800
    float fog2A;                // 816
    float fog2B;                // 820
    float fog2Second;           // 824
    float fog2First;            // 828
    float fog2E;                // 832
    vec4 fog2Colour;            // 848
};
)";

// Vertex-stage blocks whose members already fall on their std140 offsets (three mat4s of 64 bytes,
// vec4 rows of 16 bytes), so PadBlocks finds none of its lines here and returns this text
// unchanged.
inline const char *kTransformBlock = R"(layout(std140) uniform vs_cb1 {
    mat4 viewportMatrix;   // 0
    mat4 projectionMatrix; // 64
    vec4 viewRows[3];      // 128
    vec4 worldRows[3];     // 176
    vec4 modelParam;       // 224
    float useVertexDiffuse;  // 240
    float useVertexSpecular; // 244
    float specularEnable;    // 248
};
layout(std140) uniform vs_cb2 {
    mat4 shadowMatrix[3];  // 0: the shadow maps' view-projections
    vec4 textureRow0;      // 192
    vec4 textureRow1;      // 208
};
)";

// Pixel-stage block. alphaRef ends at byte 24 but alphaCompare must sit at 32, and switch40 ends
// at 44 while variant48 must sit at 48, so PadBlocks adds two floats and one int to this block.
inline const char *kPixelBlock = R"(layout(std140) uniform ps_cb1 {
    vec4 factorColour;     // 0
    float modelSwitch;     // 16
    float alphaRef;        // 20
    int alphaCompare;      // 32
    int switch36;          // 36
    int switch40;          // 40
    float variant48;       // 48
    float variant52;       // 52
    float variant56;       // 56
    float switch60;        // 60
    float subtractSteps;   // 64
};
)";

// std140 places each member at the next multiple of its alignment; the
// blocks above need padding members to reach the offsets in the comments.
inline std::string PadBlocks(std::string text) {
    // Rewrites only the first match and does nothing when the line is absent, so one function
    // serves all three blocks. A match needs the line's exact spacing and offset comment, so
    // editing a member line drops its padding without any error.
    auto replace = [&](const std::string &from, const std::string &to) {
        const size_t at = text.find(from);
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
    };
    // Example: fogMode ends at byte 740 but fogEndScale belongs at 752, so three 4-byte members
    // fill 740-751. The same gap is filled after fogE (772 up to 784 for the vec4 fogColour),
    // after fog2Mode (804 up to 816) and after fog2E (836 up to 848).
    replace("    int fogMode;                // 736\n",
            "    int fogMode;                // 736\n    int fogPad0, fogPad1, fogPad2;\n");
    replace("    float fogE;                 // 768\n",
            "    float fogE;                 // 768\n    float fogPad3, fogPad4, fogPad5;\n");
    replace("    int fog2Mode;               // 800\n",
            "    int fog2Mode;               // 800\n    int fogPad6, fogPad7, fogPad8;\n");
    replace("    float fog2E;                // 832\n",
            "    float fog2E;                // 832\n    float fogPad9, fogPad10, fogPad11;\n");
    replace("    float alphaRef;        // 20\n",
            "    float alphaRef;        // 20\n    float pixelPad0, pixelPad1;\n");
    replace("    int switch40;          // 40\n", "    int switch40;          // 40\n    int pixelPad2;\n");
    return text;
}

// The common block of a stage. Block members are global names in a program,
// so the pixel stage's copy gets an instance name and its members are reached
// through defines of the same names.
inline std::string Common(const char *stage) {
    std::string text = kCommonBlock;
    // Turns the placeholder into the stage prefix, so "vs" gives block vs_cb0 and "ps" gives
    // ps_cb0; only the first STAGE is replaced, and the block text holds just one.
    text.replace(text.find("STAGE"), 5, stage);
    text = PadBlocks(text);
    if (std::string(stage) == "ps") {
        // rfind takes the last "};", which closes the uniform block; the Light struct's "};" comes
        // earlier in the text and is left alone.
        const size_t end = text.rfind("};");
        text.replace(end, 2, "} psCommon;");
        for (const char *name : {"lights",
                                 "materialDiffuse",
                                 "materialSpecular",
                                 "globalAmbient",
                                 "materialPower",
                                 "colourSource0",
                                 "colourSource1",
                                 "colourSource2",
                                 "fogMode",
                                 "fogEndScale",
                                 "fogStep",
                                 "fogDensity",
                                 "fogZero",
                                 "fogE",
                                 "fogColour",
                                 "fog2Mode",
                                 "fog2A",
                                 "fog2B",
                                 "fog2Second",
                                 "fog2First",
                                 "fog2E",
                                 "fog2Colour"}) {
            // The defines are appended after the block, so the block's own member declarations
            // stay as written, while later shader code that says fogMode reads psCommon.fogMode.
            text += std::string("#define ") + name + " psCommon." + name + "\n";
        }
    }
    return text;
}

// Vertex shaders of the eight standard formats. Every one writes the four
// values the pixel shaders read.
inline std::string StandardVertexShader(int format) {
    std::string text = PadBlocks(kTransformBlock);
    // Format flags. For example, format 5 is 3D with a texture, a second colour and second
    // coordinates; format 0 is 2D with colour only; format 3 is 3D with colour only.
    const bool twoD = format == 0 || format == 1 || format == 2 || format == 7;
    const bool textured = format != 0 && format != 3;
    const bool second = format == 2 || format == 5 || format == 6 || format == 7;
    // 2D positions arrive as vec4, but only xyz is used below, with w replaced by 1.
    text += twoD ? "in vec4 POSITION0;\n" : "in vec3 POSITION0;\n";
    text += "in vec4 COLOR0;\n";
    if (second) {
        text += "in vec4 COLOR1;\n";
    }
    if (textured) {
        text += "in vec2 TEXCOORD0;\n";
    }
    if (second) {
        text += "in vec2 TEXCOORD1;\n";
    }
    // All four outputs are declared for every format, so any of these vertex shaders links with
    // any fixed pixel shader. Outputs a format lacks are set to zero below.
    text += "out vec4 vColour0;\nout vec4 vColour1;\nout vec2 vTex0;\nout vec2 vTex1;\nvoid main() {\n";
    if (twoD) {
        // Pre-transformed: pixels of the target, mapped by the draw area's viewport matrix.
        text += "    gl_Position = vec4(POSITION0.xyz, 1.0) * viewportMatrix;\n";
    } else {
        // In the 3D path, the world rows and then the view rows act as three-row affine transforms
        // applied by dot products, with w kept at 1. The view-space point is then multiplied as a
        // row vector by the projection matrix.
        text += "    vec4 p = vec4(POSITION0, 1.0);\n"
                "    vec4 w = vec4(dot(worldRows[0], p), dot(worldRows[1], p), dot(worldRows[2], p), 1.0);\n"
                "    vec4 v = vec4(dot(viewRows[0], w), dot(viewRows[1], w), dot(viewRows[2], w), 1.0);\n"
                "    gl_Position = v * projectionMatrix;\n";
    }
    text += "    vColour0 = COLOR0;\n";
    text += second ? "    vColour1 = COLOR1;\n" : "    vColour1 = vec4(0.0);\n";
    if (textured) {
        // 3D formats pass the coordinate through the two texture-transform rows, with z and w set
        // to 1; 2D formats use the coordinate unchanged.
        text += "    vec4 t = vec4(TEXCOORD0, 1.0, 1.0);\n"
                "    vTex0 = twoD ? TEXCOORD0 : vec2(dot(textureRow0, t), dot(textureRow1, t));\n";
        // The GLSL has no twoD variable, so the placeholder is swapped for a literal, which makes
        // the choice a constant in the shader. find locates the single occurrence that was just
        // appended.
        text.replace(text.find("twoD ?"), 6, twoD ? "true ?" : "false ?");
    } else {
        text += "    vTex0 = vec2(0.0);\n";
    }
    text += second ? "    vTex1 = TEXCOORD1;\n" : "    vTex1 = vec2(0.0);\n";
    text += "}\n";
    return text;
}

// The pixel shader body shared by every fixed-function-compatible entry.
// TEXTURE: 0 none, 1 one texture, 2-4 blend graph of kind 0-2.
inline std::string FixedPixelShader(int texture, int alphaKind, int v, int b, int variant) {
    // The arguments become preprocessor switches read by the body below. In BaseSet they cover
    // texture 0-4, alpha kind 0-1, ignore-alpha 0-1, blend variant 0-1 and variant 0-6.
    std::string text = "#define TEXTURE " + std::to_string(texture) + "\n#define ALPHA_KIND " +
                       std::to_string(alphaKind) + "\n#define IGNORE_ALPHA " + std::to_string(v) +
                       "\n#define BLEND_VARIANT " + std::to_string(b) + "\n#define VARIANT " + std::to_string(variant) +
                       "\n";
    text += PadBlocks(kPixelBlock);
    // The body multiplies the vertex colour by the texel (texel alpha forced to 1 under
    // IGNORE_ALPHA), applies the blend-graph alpha, then runs the alpha test. Kind 0 keeps only
    // alpha above alphaRef; kind 1 follows alphaCompare, where 1 rejects everything and any value
    // outside 1-7 passes. Border example with range 0 and border 128: shift is 256 - (65792 * 128)
    // / 256 = -32640, so grey 127 gives 0, grey 128 gives 128 (alpha halved) and grey 129 clamps
    // to 255, a hard edge.
    text += R"(uniform sampler2D texture0;
uniform sampler2D blendTexture1;
in vec4 vColour0;
in vec4 vColour1;
in vec2 vTex0;
in vec2 vTex1;
out vec4 target;
bool Passes(float alpha) {
#if ALPHA_KIND == 0
    return alpha > alphaRef;
#else
    switch (alphaCompare) {
    case 1: return false;
    case 2: return alpha < alphaRef;
    case 3: return alpha == alphaRef;
    case 4: return alpha <= alphaRef;
    case 5: return alpha > alphaRef;
    case 6: return alpha != alphaRef;
    case 7: return alpha >= alphaRef;
    default: return true;
    }
#endif
}
void main() {
    vec4 colour = vColour0;
#if TEXTURE >= 1
    vec4 texel = texture(texture0, vTex0);
#if IGNORE_ALPHA
    texel.a = 1.0;
#endif
    colour *= texel;
#endif
#if TEXTURE == 2
    // Blend graph by parameter: the blend image's value scales the alpha with the factor.
    colour.a *= clamp(texture(blendTexture1, vTex1).r * factorColour.a, 0.0, 1.0);
#elif TEXTURE == 3
    // Border blend: the blend image's grey through the software renderer's
    // border table (border in the factor's red, range in its green, each
    // / 255), which gives the share of the drawn pixel in steps of 1 / 256.
    int grey = int(texture(blendTexture1, vTex1).r * 255.0 + 0.5);
    int border = int(factorColour.r * 255.0 + 0.5);
    int range = int(factorColour.g * 255.0 + 0.5);
    int shift = 256 - ((65536 / (range + 1) + 256) * border) / 256;
    colour.a *= float(clamp(grey * 256 / (range + 1) + shift, 0, 255)) / 256.0;
#elif TEXTURE == 4
    colour.a *= texture(blendTexture1, vTex1).a;
#endif
    if (!Passes(colour.a)) {
        discard;
    }
#if TEXTURE == 1 && VARIANT == 0
    if (subtractSteps != 0.0) {
        // Subtraction in the software renderer's integer steps: the texel
        // times the bright colour / 255, both rounded down; times the
        // parameter / 255, or with alpha below 255 times parameter * alpha /
        // 65536, rounded down; red and green lose their lowest bit. The blend
        // takes the amount away at alpha 1.
        vec3 t = floor(texel.rgb * 255.0 + 0.5);
        vec3 bright = floor(vColour0.rgb * 255.0 + 0.5);
        float p = floor(vColour0.a * 255.0 + 0.5);
        float a = floor(texel.a * 255.0 + 0.5);
        vec3 x = floor(t * bright / 255.0);
        vec3 amount = a >= 255.0 ? floor(x * p / 255.0) : floor(x * (p * a) / 65536.0);
        amount.rg -= mod(amount.rg, 2.0);
        target = vec4(amount / 255.0, 1.0);
        return;
    }
#endif
#if VARIANT == 1
    colour.rgb = mix(vec3(1.0), colour.rgb, colour.a);
#elif VARIANT == 2 && TEXTURE >= 1
    // The texel is inverted before the vertex colour tints it.
    colour.rgb = vColour0.rgb * (vec3(1.0) - texel.rgb);
#elif VARIANT == 2
    colour.rgb = vec3(1.0) - colour.rgb;
#elif VARIANT == 4
    colour.rgb *= colour.a;
#elif VARIANT == 5
    colour.rgb = (vec3(1.0) - colour.rgb) * colour.a;
#endif
    target = colour;
}
)";
    // Colour variants run after the test. Variant 1 fades the colour toward white as alpha falls,
    // 2 inverts (only the texel when textured), 4 premultiplies by alpha, and 5 premultiplies the
    // inverse; 0, 3 and 6 leave the colour as it is. The subtraction path runs only with one
    // texture, variant 0 and a non-zero subtractSteps, and always writes alpha 1.
    return text;
}

// Mask shaders: the mask image's channel becomes the alpha, or its inverse.
inline std::string MaskPixelShader(bool inverted, int channel) {
    // channel picks the swizzle letter from kChannels and must be 0-3. The vertex colour's alpha
    // is scaled by the mask value m, or by 1 - m when inverted, and its rgb is kept.
    static const char *kChannels = "rgba";
    std::string text = "uniform sampler2D texture0;\nin vec4 vColour0;\nin vec2 vTex0;\nout vec4 target;\n"
                       "void main() {\n    float m = texture(texture0, vTex0).";
    text += kChannels[channel];
    text += ";\n";
    text += inverted ? "    target = vec4(vColour0.rgb, vColour0.a * (1.0 - m));\n}\n"
                     : "    target = vec4(vColour0.rgb, vColour0.a * m);\n}\n";
    return text;
}

// coordinates must be at least 2, because TEXCOORD0 and TEXCOORD1 are always read. The position is
// taken as already in clip space with depth 0, and the colours are fixed at white and zero so the
// standard pixel interface is met.
inline std::string CopyVertexShader(int coordinates) {
    std::string text = "in vec2 POSITION0;\n";
    for (int i = 0; i < coordinates; ++i) {
        text += "in vec2 TEXCOORD" + std::to_string(i) + ";\n";
    }
    text += "out vec4 vColour0;\nout vec4 vColour1;\nout vec2 vTex0;\nout vec2 vTex1;\n";
    if (coordinates > 2) {
        text += "out vec2 vTexMore[6];\n";
    }
    text += "void main() {\n    gl_Position = vec4(POSITION0, 0.0, 1.0);\n    vColour0 = vec4(1.0);\n"
            "    vColour1 = vec4(0.0);\n    vTex0 = TEXCOORD0;\n    vTex1 = TEXCOORD1;\n";
    // Coordinates beyond the second go to vTexMore; with 8 coordinates, TEXCOORD2-7 land in
    // vTexMore[0] through vTexMore[5].
    for (int i = 2; i < coordinates; ++i) {
        text += "    vTexMore[" + std::to_string(i - 2) + "] = TEXCOORD" + std::to_string(i) + ";\n";
    }
    text += "}\n";
    return text;
}

// Copies the texel of texture0 unchanged; the vertex colour is not read.
inline std::string CopyPixelShader() {
    return "uniform sampler2D texture0;\nin vec2 vTex0;\nout vec4 target;\n"
           "void main() { target = texture(texture0, vTex0); }\n";
}

// Every entry of the base set in group order (group sizes 8, 14, 224, 1, 1, 4, 4, 1, 1, 1).
inline std::vector<std::string> BaseSet() {
    // 259 entries in all: vertex shaders at 0-7, untextured pixel shaders at 8-21, textured ones
    // at 22-245 (one texture first, then blend kinds 0-2, 56 each), masks at 246-255, and copy
    // shaders at 256-258.
    std::vector<std::string> entries;
    for (int format = 0; format < 8; ++format) {
        entries.push_back(StandardVertexShader(format));
    }
    for (int index = 0; index < 14; ++index) {
        // Even indices get alpha kind 0 and odd ones kind 1, while index / 2 is the variant 0-6.
        // For example, index 9 gives kind 1, variant 4.
        entries.push_back(FixedPixelShader(0, index % 2, 0, 0, index / 2));
    }
    for (int texture = 1; texture <= 4; ++texture) {
        for (int index = 0; index < 56; ++index) {
            const int rest = index / 2;
            // rest splits into ignore-alpha (bit 0), blend variant (bit 1) and variant (rest / 4,
            // 0-6). For example, index 37 gives kind 1, rest 18, ignore-alpha 0, blend variant 1,
            // variant 4.
            entries.push_back(FixedPixelShader(texture, index % 2, rest % 2, (rest / 2) % 2, rest / 4));
        }
    }
    // Mask order: plain and inverted on red alone, then plain for red, green, blue and alpha, then
    // inverted for the same four, so the red shaders appear twice.
    entries.push_back(MaskPixelShader(false, 0));
    entries.push_back(MaskPixelShader(true, 0));
    for (int channel = 0; channel < 4; ++channel) {
        entries.push_back(MaskPixelShader(false, channel));
    }
    for (int channel = 0; channel < 4; ++channel) {
        entries.push_back(MaskPixelShader(true, channel));
    }
    // The two-coordinate and eight-coordinate copy vertex shaders come first, then the copy pixel
    // shader.
    entries.push_back(CopyVertexShader(2));
    entries.push_back(CopyVertexShader(8));
    entries.push_back(CopyPixelShader());
    return entries;
}

} // namespace base_shaders
