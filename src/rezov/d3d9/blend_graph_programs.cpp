// The fixed-function stage programs of blend-graph draws of kinds 0 (the
// cross-fade by the texture factor's alpha) and 2 (the blend texture's alpha
// as a mask). Kind 0 has the blend texture on stage 0 and the draw texture on
// stage 1; kind 2 the other way round. In the blend vertex the first
// coordinate pair belongs to the blend texture, the second to the draw texture.
#include "rezov/d3d9/draw_state_select.h"

namespace {

constexpr int T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, F = D3DTA_TFACTOR;
constexpr int NOT = D3DTA_COMPLEMENT, AR = D3DTA_ALPHAREPLICATE;

struct Op {
    int op, a, b;
};

constexpr Op Sel1(int a) {
    return {D3DTOP_SELECTARG1, a, -1};
}
constexpr Op Mod(int a, int b) {
    return {D3DTOP_MODULATE, a, b};
}

void Push(D3D9FixedProgram *p, int coords, Op colour, Op alpha) {
    p->stages[p->stageCount++] = {coords, colour.op, colour.a, colour.b, alpha.op, alpha.a, alpha.b};
}

void Both(D3D9FixedProgram *p, int coords, Op op) {
    Push(p, coords, op, op);
}

// The premultiply stage: colour times the diffuse alpha.
void Premultiply(D3D9FixedProgram *p) {
    Push(p, 0, Mod(C, D | AR), Sel1(C));
}

void CrossFade(int variant, int vc, int al, D3D9FixedProgram *out) {
    if (variant == 3 || variant == 6) {
        Both(out, 1, Sel1(T));
        Both(out, 0, {D3DTOP_SUBTRACT, C, T});
        Both(out, 0, Mod(C, F));
        Both(out, 0, {D3DTOP_ADD, C, T});
        Push(out, 0, {D3DTOP_MODULATE4X, C, D}, Mod(C, D));
        if (variant == 6 && al) {
            Premultiply(out);
        }
        return;
    }
    Both(out, 0, Sel1(T));
    Both(out, 1, {D3DTOP_BLENDFACTORALPHA, C, T});
    switch (variant) {
    case 0:
        if (vc || al) {
            Both(out, 0, Mod(C, D));
        }
        break;
    case 2:
        Push(out, 0, Mod(C | NOT, D), Mod(C, D));
        break;
    case 4:
        if (vc) {
            Both(out, 0, Mod(C, D));
        }
        if (al) {
            Push(out, 0, Mod(C, D | AR), vc ? Sel1(C) : Mod(C, D));
        }
        break;
    case 5:
        Push(out, 0, al && !vc ? Mod(C | NOT, D | AR) : Mod(C | NOT, D), Mod(C, D));
        if (vc && al) {
            Premultiply(out);
        }
        break;
    default:
        break;
    }
}

void Mask(int variant, int vc, int al, D3D9FixedProgram *out) {
    switch (variant) {
    case 0:
    case 4:
        Push(out, 1, variant == 4 && al ? Mod(T, D | AR) : Sel1(T), Sel1(T));
        Push(out, 0, Sel1(C), Mod(C, T));
        if (vc || al) {
            Both(out, 0, Mod(C, D));
        }
        break;
    case 2:
    case 5:
        Both(out, 0, Sel1(T));
        Push(out, 1, Sel1(C), Mod(C, T));
        Push(out, 0, Mod(C | NOT, D), Mod(C, D));
        if (variant == 5 && al) {
            Premultiply(out);
        }
        break;
    case 3:
    case 6:
        Both(out, 0, Sel1(T));
        if (!vc && !al) {
            Push(out, 1, {D3DTOP_MODULATE4X, C, D}, Mod(C, T));
        } else {
            Push(out, 1, Sel1(C), Mod(C, T));
            Push(out, 0, {D3DTOP_MODULATE4X, C, D}, Mod(C, D));
            if (variant == 6 && al) {
                Premultiply(out);
            }
        }
        break;
    default:
        break;
    }
}

} // namespace

void D3D9BlendGraphProgramOf(int kind, int variant, int vc, int al, D3D9FixedProgram *out) {
    *out = D3D9FixedProgram{};
    // Variant 1 draws the vertex colour alone.
    if (variant == 1) {
        return;
    }
    if (kind == 0) {
        CrossFade(variant, vc, al, out);
    } else if (kind == 2) {
        Mask(variant, vc, al, out);
    }
}
