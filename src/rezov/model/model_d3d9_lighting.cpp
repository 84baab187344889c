// System-memory vertices of the Direct3D 9 model renderer: the vertex image
// of a triangle list in the fixed-function layout, the positions of its toon
// outline, and the software lighting that gives the fixed-function toon
// materials their colours and ramp coordinates from the same lights and
// material the shaders use.
#include <cmath>
#include <cstring>

#include "rezov/base/base_math.h"
#include "rezov/base/memory.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d9.h"

namespace {

// The software lighting keeps the cone of at most this many lights; further lights are left out.
constexpr int kSoftLights = 8;
// Light registers exist in the vertex constants for the first four lights only.
constexpr int kRegisterLights = 4;
// Clamping to this keeps every float that is cast to a byte below 255, so the conversion stays in
// range; truncation then gives at most 254.
constexpr float kByteTop = 254.9999f;

// A light in the form the per-vertex loop uses: world-space position, direction and unit axis,
// with the colours, attenuation and cone cosines taken from the vertex registers or the light
// record.
struct SoftLight {
    int type;                           // 1 point, 2 spot, 3 directional
    Vector3F position, direction, axis; // axis: the unit direction, for the cone
    float diffuse[3], specular[3], ambient[3];
    // Constant, linear and quadratic terms; the factor is 1 / (a0 + a1 d + a2 d²) for distance d.
    float attenuation[3];
    // Cosines of half the inner and outer cone angles; the cone factor is 1 inside theta, 0
    // outside phi, and linear in the cosine between them.
    float cosTheta, cosPhi;
    // The light direction in view space, used for the highlight half vector of directional lights.
    Vector3F directionView;
};

// Rounds an address up to the next multiple of 16; for example 0x1004 gives 0x1010 and 0x1010
// stays.
const uint8_t *Aligned16(const void *pointer) {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    return reinterpret_cast<const uint8_t *>((address + 15) & ~uintptr_t{15});
}

float Dot(Vector3F a, Vector3F b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3F Scale(Vector3F v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}

// A direction through the upper 3 x 3 of a row-vector matrix.
Vector3F Direction(Vector3F v, const Matrix4x4F &m) {
    // Row vector times matrix without the translation row, so directions and normals are not
    // moved.
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Adds the translation row m[3] and assumes w = 1, with no perspective divide.
Vector3F Point(Vector3F v, const Matrix4x4F &m) {
    const Vector3F d = Direction(v, m);
    return {d.x + m.m[3][0], d.y + m.m[3][1], d.z + m.m[3][2]};
}

// Clamped to [low, high]; anything that is not a number gives low.
float Clamp(float value, float low, float high) {
    // Written as a negated comparison because every comparison with NaN is false, so NaN falls
    // through to low.
    if (!(value >= low)) {
        return low;
    }
    return value > high ? high : value;
}

// The integer part of value x 255, kept to 0..255.
uint8_t MaterialByte(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled >= 0.0f)) {
        return 0;
    }
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

// One register of the merged vertex-shader float constants.
struct Register4 {
    float v[4];
};
// Copies the four floats at position index * 16 of the mirrored vertex float constants.
Register4 Register(int index) {
    Register4 out;
    std::memcpy(out.v, &D3D9Constants.deviceMirror[kD3D9VertexFloat][index * 16], sizeof out.v);
    return out;
}

// The enabled lights among the first eight, their colours and attenuation as
// the vertex shaders receive them.
int GatherLights(SoftLight *out) {
    const D3DMATERIAL9 &material = D3D9Lights.material;
    const Matrix4x4F &view = Transforms.view.f;
    int count = 0;
    for (int i = 0; i < kSoftLights; ++i) {
        if (!D3D9Lights.enabled[i]) {
            continue;
        }
        const D3DLIGHT9 &record = D3D9Lights.lights[i];
        SoftLight &light = out[count++];
        light.type = record.Type;
        light.position = {record.Position.x, record.Position.y, record.Position.z};
        light.direction = {record.Direction.x, record.Direction.y, record.Direction.z};
        NormalizeVectorF(&light.axis, light.direction);
        light.directionView = Direction(light.direction, view);
        if (i < kRegisterLights) {
            // Each of the first four lights has a block of seven registers from 16; slot 2 reads
            // diffuse at 30, specular at 31, ambient at 32, attenuation from 33.z, 33.w and 34.x.
            const int block = 16 + 7 * i;
            std::memcpy(light.diffuse, Register(block).v, 12);
            std::memcpy(light.specular, Register(block + 1).v, 12);
            std::memcpy(light.ambient, Register(block + 2).v, 12);
            light.attenuation[0] = Register(block + 3).v[2];
            light.attenuation[1] = Register(block + 3).v[3];
            light.attenuation[2] = Register(block + 4).v[0];
        } else {
            // The same values the registers would hold.
            const float diffuse[3] = {record.Diffuse.r, record.Diffuse.g, record.Diffuse.b};
            const float specular[3] = {record.Specular.r, record.Specular.g, record.Specular.b};
            // The light's ambient is multiplied by the material's ambient here.
            const float ambient[3] = {record.Ambient.r * material.Ambient.r, record.Ambient.g * material.Ambient.g,
                                      record.Ambient.b * material.Ambient.b};
            std::memcpy(light.diffuse, diffuse, 12);
            std::memcpy(light.specular, specular, 12);
            std::memcpy(light.ambient, ambient, 12);
            light.attenuation[0] = record.Attenuation0;
            light.attenuation[1] = record.Attenuation1;
            light.attenuation[2] = record.Attenuation2;
        }
        float sine = 0.0f;
        // Theta and Phi are full cone angles, so half of each is the angle from the axis; the sine
        // is not used.
        SinCosF(&sine, &light.cosTheta, record.Theta / 2.0f);
        SinCosF(&sine, &light.cosPhi, record.Phi / 2.0f);
    }
    return count;
}

// Each channel over the largest; all 1 for a sum too dark or too grey to have a hue.
void Hue(const float sum[3], float out[3]) {
    const float top = std::fmax(sum[0], std::fmax(sum[1], sum[2]));
    const float bottom = std::fmin(sum[0], std::fmin(sum[1], sum[2]));
    if (sum[0] + sum[1] + sum[2] < 1e-5f || top - bottom < 1e-5f) {
        out[0] = out[1] = out[2] = 1.0f;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        out[c] = sum[c] / top;
    }
}

// memcpy writes the two floats at any alignment.
void PutUv(uint8_t *at, float u, float v) {
    std::memcpy(at, &u, 4);
    std::memcpy(at + 4, &v, 4);
}

} // namespace

// Builds the image once and caches it in backEndWord1; it is stored only after every check and
// copy succeeds, so a failed call leaves it null and a later call tries again.
bool MV1_D3D9_SetupVertexImage(ModelTriangleListBase *list) {
    if (list->backEndWord1 != nullptr) {
        return true;
    }
    const ModelMeshBase *mesh = list->mesh;
    // Each mesh vertex must hold 20 bytes plus 8 per set, because colours are read at bytes 8 to
    // 15 and set j at 20 + 8j.
    if (mesh == nullptr || list->vertexCount < 0 || mesh->uvSetCount < 0 || mesh->uvSetCount > 8 ||
        mesh->vertexSize < 20 + 8 * mesh->uvSetCount) {
        return false;
    }
    for (int v = 0; v < list->vertexCount; ++v) {
        if (list->meshVertexIndex[v] < 0 || list->meshVertexIndex[v] >= mesh->vertexCount) {
            return false;
        }
    }
    const int sets = mesh->uvSetCount;
    // Position at 0, normal at 12, two colours at 24, then 16 bytes per set from 32 and 32 spare
    // bytes; two sets give 96, with sets at 32 and 48 and spare bytes from 64.
    const int stride = (sets + 4) * 16;
    auto *image = static_cast<uint8_t *>(DXCALLOC(static_cast<size_t>(list->vertexCount) * stride + 16));
    if (image == nullptr) {
        return false;
    }
    list->systemVertexStride = static_cast<int16_t>(stride);
    const auto *meshVertices = static_cast<const uint8_t *>(mesh->vertices);
    // Only kind 0 has position entries to copy; each entry is 32 bytes, with the position at 0 and
    // the normal at 16.
    const uint8_t *entries = list->vertexKind == 0 ? Aligned16(list->positions) : nullptr;
    for (int v = 0; v < list->vertexCount; ++v) {
        uint8_t *out = image + static_cast<size_t>(v) * stride;
        const uint8_t *source = meshVertices + static_cast<size_t>(list->meshVertexIndex[v]) * mesh->vertexSize;
        std::memcpy(out + 24, source + 8, 8); // diffuse, specular
        for (int j = 0; j < sets; ++j) {
            // Each set starts as (0, 0, 1, 1) and takes the mesh's u and v in its first two
            // floats.
            const float set[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            std::memcpy(out + 32 + 16 * j, set, sizeof set);
            std::memcpy(out + 32 + 16 * j, source + 20 + 8 * j, 8);
        }
        if (entries != nullptr) {
            const uint8_t *entry = entries + static_cast<size_t>(v) * 32;
            std::memcpy(out, entry, 12);
            std::memcpy(out + 12, entry + 16, 12);
        }
    }
    list->backEndWord1 = image;
    return true;
}

// Builds the outline positions once and caches them in backEndWord2; the block holds one extra
// 16-byte slot, so the 16-aligned start still leaves a slot for every vertex.
bool MV1_D3D9_SetupOutlinePositions(ModelTriangleListBase *list) {
    if (list->backEndWord2 != nullptr) {
        return true;
    }
    if (list->vertexCount < 0) {
        return false;
    }
    auto *block = static_cast<uint8_t *>(DXCALLOC((static_cast<size_t>(list->vertexCount) + 1) * 16));
    if (block == nullptr) {
        return false;
    }
    // Other kinds keep the block unfilled; with no mesh or material the width is 0 and positions
    // are copied unchanged.
    if (list->vertexKind == 0) {
        const ModelMaterialBase *material = list->mesh != nullptr ? list->mesh->material : nullptr;
        const float width = material != nullptr ? material->outlineWidth : 0.0f;
        const uint8_t *entries = Aligned16(list->positions);
        auto *out = const_cast<uint8_t *>(Aligned16(block));
        for (int v = 0; v < list->vertexCount; ++v) {
            float entry[8];
            std::memcpy(entry, entries + static_cast<size_t>(v) * 32, sizeof entry);
            // Pushes each position along its normal by the width: position (1, 0, 0), normal (0,
            // 1, 0) and width 0.02 give (1, 0.02, 0).
            const float pushed[3] = {entry[0] + entry[4] * width, entry[1] + entry[5] * width,
                                     entry[2] + entry[6] * width};
            std::memcpy(out + static_cast<size_t>(v) * 16, pushed, sizeof pushed);
        }
    }
    list->backEndWord2 = block;
    return true;
}

// Overwrites the colours at byte 24 and the ramp coordinates at bytes 48 and 64 of each vertex,
// using the position and normal stored in the image; matrix, when given, moves them first, and
// normalise rescales the normal.
void MV1_D3D9_LightVertexImage(ModelTriangleListBase *list, uint8_t normalise, const Matrix4x4F *matrix) {
    uint8_t *image = MV1_D3D9_VertexImage(list);
    const ModelMeshBase *mesh = list->mesh;
    if (image == nullptr || mesh == nullptr) {
        return;
    }
    const int stride = list->systemVertexStride;
    // Material type 2 adds Lambert times attenuation into one ramp value; other types tint by the
    // hue of the lit sums and use the brightest summed channel as the ramp.
    const bool typeTwo = mesh->material != nullptr && mesh->material->type == 2;
    const bool sphere = mesh->material != nullptr && mesh->material->sphereMapTexture >= 0;
    // The second ramp set lies past the vertex when the image has no coordinate sets.
    const bool secondSet = stride >= 80;

    // Register 1 supplies the ambient added to every vertex; registers 11 to 13 hold the material
    // diffuse, specular and, in x, the power.
    const Register4 globalRegister = Register(1);
    const float *global = globalRegister.v;
    const Register4 materialDiffuse = Register(11);
    const Register4 materialSpecular = Register(12);
    const float power = Register(13).v[0];
    uint8_t materialBytes[2][4]; // diffuse, specular as R, G, B, A
    for (int c = 0; c < 4; ++c) {
        materialBytes[0][c] = MaterialByte(materialDiffuse.v[c]);
        materialBytes[1][c] = MaterialByte(materialSpecular.v[c]);
    }
    SoftLight lights[kSoftLights];
    const int lightCount = GatherLights(lights);
    const Matrix4x4F &view = Transforms.view.f;
    const auto *meshVertices = static_cast<const uint8_t *>(mesh->vertices);

    for (int v = 0; v < list->vertexCount; ++v) {
        uint8_t *out = image + static_cast<size_t>(v) * stride;
        float raw[6];
        std::memcpy(raw, out, sizeof raw);
        Vector3F p{raw[0], raw[1], raw[2]};
        Vector3F n{raw[3], raw[4], raw[5]};
        if (matrix != nullptr) {
            p = Point(p, *matrix);
            NormalizeVectorF(&n, Direction(n, *matrix));
        }
        if (normalise) {
            n = Scale(n, 1.0f / std::sqrt(Dot(n, n)));
        }
        const Vector3F nv = Direction(n, view);
        // View space has the camera at its origin, so the negated view-space position points from
        // the vertex to the eye.
        Vector3F eye = Point(p, view);
        eye = {-eye.x, -eye.y, -eye.z};
        NormalizeVectorF(&eye, eye);

        float ramp = 0.0f;
        float diffuseSum[3] = {}, ambientSum[3] = {}, litSum[3] = {}, totalSum[3] = {}, specularSum[3] = {};
        for (int i = 0; i < lightCount; ++i) {
            const SoftLight &light = lights[i];
            float lambert = 0.0f, a = 1.0f;
            Vector3F toLightView{};
            if (light.type == 3) {
                // A directional light's direction points away from the light, so the dot product
                // is negated.
                lambert = std::fmax(0.0f, -Dot(light.direction, n));
                toLightView = light.directionView;
            } else {
                const Vector3F d{light.position.x - p.x, light.position.y - p.y, light.position.z - p.z};
                const float distance = VectorLengthF(d);
                const Vector3F u{d.x / distance, d.y / distance, d.z / distance};
                lambert = std::fmax(0.0f, Dot(u, n));
                // For example, terms (1, 0, 0.01) at distance 10 give 1 / (1 + 0 + 1) = 0.5.
                a = 1.0f / (light.attenuation[0] + light.attenuation[1] * distance +
                            light.attenuation[2] * distance * distance);
                if (light.type == 2) {
                    // The cosine between the spot axis and the direction from the light to the
                    // vertex; with cosTheta 0.9 and cosPhi 0.7, a value of 0.8 gives a cone factor
                    // of 0.5.
                    const float c = -Dot(light.axis, u);
                    float cone = 1.0f;
                    if (c < light.cosPhi) {
                        cone = 0.0f;
                    } else if (c <= light.cosTheta) {
                        // Keeps the division finite when the inner and outer cones coincide.
                        float denominator = light.cosTheta - light.cosPhi;
                        if (std::fabs(denominator) < 1e-7f) {
                            denominator = 1e-7f;
                        }
                        cone = (c - light.cosPhi) / denominator;
                    }
                    a *= cone;
                }
                // Both cases point away from the light, so the half vector below is eye minus
                // this.
                toLightView = Direction(Scale(u, -1.0f), view);
            }
            if (typeTwo) {
                ramp += lambert * a;
                for (int c = 0; c < 3; ++c) {
                    diffuseSum[c] += light.diffuse[c];
                    ambientSum[c] += light.ambient[c];
                }
            } else {
                for (int c = 0; c < 3; ++c) {
                    litSum[c] += light.diffuse[c] * lambert * a;
                    totalSum[c] += (light.diffuse[c] * lambert + light.ambient[c]) * a;
                }
            }
            Vector3F half{eye.x - toLightView.x, eye.y - toLightView.y, eye.z - toLightView.z};
            NormalizeVectorF(&half, half);
            const float highlight = PowF(Dot(nv, half), power);
            float s = highlight > 0.0f ? highlight : 0.0f; // also when the power gives no number
            if (light.type != 3) {
                s *= a;
            }
            for (int c = 0; c < 3; ++c) {
                specularSum[c] += light.specular[c] * s;
            }
        }

        // Base colours as R, G, B, A: the material's, or the vertex's own (stored B, G, R, A).
        const uint8_t *source = meshVertices + static_cast<size_t>(list->meshVertexIndex[v]) * mesh->vertexSize;
        uint8_t base[2][4];
        for (int which = 0; which < 2; ++which) {
            // Vertex colours are stored B, G, R, A; index 2 - c turns them into R, G, B with alpha
            // kept at 3.
            const bool own = which == 0 ? mesh->useVertexDiffuse != 0 : mesh->useVertexSpecular != 0;
            const uint8_t *bgra = source + 8 + 4 * which;
            for (int c = 0; c < 4; ++c) {
                base[which][c] = own ? bgra[c == 3 ? 3 : 2 - c] : materialBytes[which][c];
            }
        }
        uint8_t diffuse[3], specular[3];
        if (typeTwo) {
            for (int c = 0; c < 3; ++c) {
                // For example, base 200, diffuse sum 1, ambient 0.1 and global 0.1 give 200 + 51 =
                // 251.
                diffuse[c] = static_cast<uint8_t>(
                    Clamp(base[0][c] * diffuseSum[c] + (ambientSum[c] + global[c]) * 255.0f, 0.0f, kByteTop));
                // Saturates like the diffuse byte instead of wrapping past 255.
                specular[c] =
                    static_cast<uint8_t>(Clamp(base[1][c] * Clamp(specularSum[c], 0.0f, kByteTop), 0.0f, kByteTop));
            }
            // The ramp is not clamped: two lights with Lambert 0.6 and 0.5 at full attenuation
            // give 1.1.
            PutUv(out + 48, ramp, ramp);
            if (sphere && secondSet) {
                // Sphere-map coordinates from the view-space normal: nv.x = 1 gives u = 1, and
                // nv.y = 1 gives v = 0.
                PutUv(out + 64, 0.5f + 0.5f * nv.x, 0.5f - 0.5f * nv.y);
            }
        } else {
            for (int c = 0; c < 3; ++c) {
                // The global term raises only the ramp value, not the hue.
                totalSum[c] += global[c];
            }
            float litHue[3], specularHue[3];
            Hue(litSum, litHue);
            Hue(specularSum, specularHue);
            for (int c = 0; c < 3; ++c) {
                // The base colour takes the light's hue, and brightness comes from the ramp
                // coordinate m.
                diffuse[c] = static_cast<uint8_t>(Clamp(base[0][c] * litHue[c], 0.0f, 255.0f));
                specular[c] = static_cast<uint8_t>(Clamp(base[1][c] * specularHue[c], 0.0f, 255.0f));
            }
            const float m = std::fmax(totalSum[0], std::fmax(totalSum[1], totalSum[2]));
            const float k = std::fmax(specularSum[0], std::fmax(specularSum[1], specularSum[2]));
            PutUv(out + 48, m, m);
            if (secondSet) {
                PutUv(out + 64, k, k);
            }
        }
        // Written back as B, G, R, A, the order in which the vertex colours are read above.
        const uint8_t lit[8] = {diffuse[2],  diffuse[1],  diffuse[0],  base[0][3],
                                specular[2], specular[1], specular[0], base[1][3]};
        std::memcpy(out + 24, lit, sizeof lit);
    }
}
