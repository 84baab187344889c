// GLSL sources a Duze2D renderer would use: textured meshes, clipping masks
// written into a mask texture and meshes drawn through that mask, with
// multiply and screen colours. One set per graphics API; the Direct3D 9 set
// works on the face's float constant array, the Direct3D 11 set on blocks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace duze2d_shaders {

using NamedFile = std::pair<std::string, std::string>;

inline std::vector<NamedFile> D3D11Files() {
    // Every vertex shader here writes 1 - TEXCOORD0.y, so the v coordinate is flipped before
    // sampling.
    return {
        {"SetupMask.vert",
         R"(layout(std140) uniform Duze2DBlock { mat4 projection; mat4 clip; vec4 base; vec4 channel; vec4 multiply; vec4 screen; };
in vec2 POSITION0;
in vec2 TEXCOORD0;
out vec2 vUv;
out vec4 vClip;
void main() {
    gl_Position = clip * vec4(POSITION0, 0.0, 1.0);
    vClip = gl_Position;
    vUv = vec2(TEXCOORD0.x, 1.0 - TEXCOORD0.y);
}
)"},
        {"SetupMask.frag",
         R"(layout(std140) uniform Duze2DBlock { mat4 projection; mat4 clip; vec4 base; vec4 channel; vec4 multiply; vec4 screen; };
uniform sampler2D tex0;
in vec2 vUv;
in vec4 vClip;
out vec4 outColour;
void main() {
    float inside = step(base.x, vClip.x / vClip.w) * step(base.y, vClip.y / vClip.w) *
                   step(vClip.x / vClip.w, base.z) * step(vClip.y / vClip.w, base.w);
    outColour = channel * texture(tex0, vUv).a * inside;
}
)"},
        {"Normal.vert",
         R"(layout(std140) uniform Duze2DBlock { mat4 projection; mat4 clip; vec4 base; vec4 channel; vec4 multiply; vec4 screen; };
in vec2 POSITION0;
in vec2 TEXCOORD0;
out vec2 vUv;
out vec4 vClip;
void main() {
    gl_Position = projection * vec4(POSITION0, 0.0, 1.0);
    vClip = clip * vec4(POSITION0, 0.0, 1.0);
    vUv = vec2(TEXCOORD0.x, 1.0 - TEXCOORD0.y);
}
)"},
        {"Normal.frag",
         R"(layout(std140) uniform Duze2DBlock { mat4 projection; mat4 clip; vec4 base; vec4 channel; vec4 multiply; vec4 screen; };
uniform sampler2D tex0;
in vec2 vUv;
in vec4 vClip;
out vec4 outColour;
void main() {
    vec4 texel = texture(tex0, vUv);
    texel.rgb *= multiply.rgb;
    texel.rgb = texel.rgb + screen.rgb - texel.rgb * screen.rgb;
    vec4 colour = texel * base;
    outColour = vec4(colour.rgb * colour.a, colour.a);
}
)"},
        {"Masked.frag",
         R"(layout(std140) uniform Duze2DBlock { mat4 projection; mat4 clip; vec4 base; vec4 channel; vec4 multiply; vec4 screen; };
uniform sampler2D tex0;
uniform sampler2D tex1;
in vec2 vUv;
in vec4 vClip;
out vec4 outColour;
void main() {
    vec4 texel = texture(tex0, vUv);
    texel.rgb *= multiply.rgb;
    texel.rgb = texel.rgb + screen.rgb - texel.rgb * screen.rgb;
    vec4 colour = texel * base;
    colour.rgb *= colour.a;
    vec4 mask = (1.0 - texture(tex1, vClip.xy / vClip.w)) * channel;
    outColour = colour * (mask.r + mask.g + mask.b + mask.a);
}
)"},
    };
}

// The vertex shader builds its matrix from vc[0]-vc[3] as columns, since a mat4 made from four
// vec4 takes them as columns. The fragment shader reads base from pc[0], multiply from pc[1] and
// screen from pc[2], so it follows the same colour path as the Direct3D 11 Normal shaders.
inline std::vector<NamedFile> D3D9Files() {
    return {
        {"Normal.vert", R"(layout(std140) uniform vs_cb0 { vec4 vc[256]; };
in vec4 POSITION0;
in vec2 TEXCOORD0;
out vec2 vUv;
void main() {
    gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(POSITION0.xy, 0.0, 1.0);
    vUv = vec2(TEXCOORD0.x, 1.0 - TEXCOORD0.y);
}
)"},
        {"Normal.frag", R"(layout(std140) uniform ps_cb0 { vec4 pc[256]; };
uniform sampler2D tex0;
in vec2 vUv;
out vec4 outColour;
void main() {
    vec4 texel = texture(tex0, vUv);
    texel.rgb *= pc[1].rgb;
    texel.rgb = texel.rgb + pc[2].rgb - texel.rgb * pc[2].rgb;
    vec4 colour = texel * pc[0];
    outColour = vec4(colour.rgb * colour.a, colour.a);
}
)"},
    };
}

} // namespace duze2d_shaders
