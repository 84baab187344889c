/*
 * Matrix helpers, change-flag bit sets and the downward inheritance of draw state for the model
 * system. Matrices are three stored rows with an implicit fourth row of (0, 0, 0, 1); the 4 x 4
 * forms are their transposes, so the translation moves between column 3 and row 3.
 * ModelDoubleMatrix chooses whether the d or the f member of a ModelMatrix is read.
 * RefreshFrameDrawState uses the change flags to find the highest changed frame, then walks its
 * subtree with an explicit stack. At each frame it recomputes the inherited colour scale, opacity
 * and visibility from the parent's state, or from the model's own state at the top.
 */
#include "rezov/model/model_math.h"

#include <cmath>
#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/graphics/transforms.h"

// Zero selects the float member of ModelMatrix everywhere in this file.
int32_t ModelDoubleMatrix = 0;

// Each output entry is the sum over k of b[r][k] times a[k][c], plus b[r][3] in the translation
// column. Worked example: a translates x by 5 and b scales row 0 by 2; then out[0][3] = 2 * 5 =
// 10, so a's translation is scaled by b.
void MultiplyMatrix3x4D(Matrix3x4D *out, const Matrix3x4D *a, const Matrix3x4D *b) {
    // The implicit fourth row (0, 0, 0, 1) drops three products per entry.
    for (int r = 0; r < 3; ++r) {
        const double b0 = b->m[r][0], b1 = b->m[r][1], b2 = b->m[r][2];
        out->m[r][0] = b0 * a->m[0][0] + b1 * a->m[1][0] + b2 * a->m[2][0];
        out->m[r][1] = b0 * a->m[0][1] + b1 * a->m[1][1] + b2 * a->m[2][1];
        out->m[r][2] = b0 * a->m[0][2] + b1 * a->m[1][2] + b2 * a->m[2][2];
        out->m[r][3] = b0 * a->m[0][3] + b1 * a->m[1][3] + b2 * a->m[2][3] + b->m[r][3];
    }
}

// Transposes while dropping the input's fourth column: out[r][c] = in[c][r]. A translation held in
// input row 3 lands in output column 3; for example, in[3][0] = 7 gives out->m[0][3] = 7.
void ConvertMatrix4x4DTo3x4D(Matrix3x4D *out, const double in[4][4]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            out->m[r][c] = in[c][r];
        }
    }
}

namespace {

// Does the reverse of the conversion above: out[r][c] = in.m[c][r] for the first three columns,
// while the fourth column is filled in as (0, 0, 0, 1). So m[0][3] ends up at out[3][0].
template <typename T> void To4x4F(float out[4][4], const T &in) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r][c] = static_cast<float>(in.m[c][r]);
        }
        out[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

} // namespace

void ConvertMatrix3x4FTo4x4F(float out[4][4], const Matrix3x4F *in) {
    To4x4F(out, *in);
}

void ConvertMatrix3x4DTo4x4F(float out[4][4], const Matrix3x4D *in) {
    To4x4F(out, *in);
}

void ConvertMatrix3x4DTo3x4F(Matrix3x4F *out, const Matrix3x4D *in) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            out->m[r][c] = static_cast<float>(in->m[r][c]);
        }
    }
}

void ConvertModelMatrixTo4x4F(float out[4][4], const ModelMatrix *in) {
    if (ModelDoubleMatrix) {
        ConvertMatrix3x4DTo4x4F(out, &in->d);
    } else {
        ConvertMatrix3x4FTo4x4F(out, &in->f);
    }
}

// Both pointers must be set; only the node's own bit is tested, never the other words of a mask
// table.
int IsChangeFlagSet(const ModelChangeFlags *flags) {
    return flags->check != nullptr && flags->word != nullptr && (*flags->word & flags->check->ownBit) != 0;
}

// Returns early when the own bit is already set, so setting the same node again costs one test.
// Without a mask table only the own bit is set; with one, each of maskCount words from word onward
// has its mask ORed in. Always returns 0.
int SetChangeFlags(const ModelChangeFlags *flags) {
    if (flags->check == nullptr || flags->word == nullptr || IsChangeFlagSet(flags)) {
        return 0;
    }
    const ModelChangeCheck *check = flags->check;
    if (check->masks == nullptr) {
        *flags->word |= check->ownBit;
        return 0;
    }
    for (int i = 0; i < check->maskCount; ++i) {
        flags->word[i] |= check->masks[i];
    }
    return 0;
}

// Unlike the set, this runs whether or not the own bit is set, and it clears every word of the
// mask table when one exists. Always returns 0.
int ClearChangeFlags(const ModelChangeFlags *flags) {
    if (flags->check == nullptr || flags->word == nullptr) {
        return 0;
    }
    const ModelChangeCheck *check = flags->check;
    if (check->masks == nullptr) {
        *flags->word &= ~check->ownBit;
        return 0;
    }
    for (int i = 0; i < check->maskCount; ++i) {
        flags->word[i] &= ~check->masks[i];
    }
    return 0;
}

namespace {

// The node's inherited state from its own state and its source's inherited one.
void Inherit(ModelDrawState *inherited, const ModelDrawState &own, const ModelDrawState &source) {
    // Colour scales combine channel by channel across all four colours. When both sides are in use
    // they multiply; for example, own r 0.5 and source r 0.8 give 0.4. When only one side is in
    // use, that side is copied.
    if (source.colourScaleUsed) {
        for (int i = 0; i < 4; ++i) {
            const ModelColour &s = source.colourScale[i];
            if (own.colourScaleUsed) {
                const ModelColour &o = own.colourScale[i];
                inherited->colourScale[i] = ModelColour{o.r * s.r, o.g * s.g, o.b * s.b, o.a * s.a};
            } else {
                inherited->colourScale[i] = s;
            }
        }
        inherited->colourScaleUsed = 1;
    } else if (own.colourScaleUsed) {
        std::memcpy(inherited->colourScale, own.colourScale, sizeof own.colourScale);
        inherited->colourScaleUsed = 1;
    } else {
        // The old inherited colours stay, reported as not in use.
        inherited->colourScaleUsed = 0;
    }
    // Opacity multiplies down the hierarchy, so 0.5 under 0.5 gives 0.25; a node is visible only
    // when it and its source are both visible.
    inherited->opacity = own.opacity * source.opacity;
    inherited->visible = (own.visible && source.visible) ? 1 : 0;
}

// A frame with no parent inherits from the model's own state.
const ModelDrawState &SourceOf(const ModelFrame *frame) {
    return frame->parent != nullptr ? frame->parent->inherited : frame->model->own;
}

// A mesh inherits from its frame's inherited state, so its frame must be refreshed first. The
// semi-transparency cache field is zeroed on every recompute.
void RefreshMesh(ModelMesh *mesh) {
    Inherit(&mesh->inherited, mesh->own, mesh->frame->inherited);
    mesh->semiTransparentCached = 0;
}

// The frame is done before its meshes, which read frame->inherited. firstMesh is read as an array
// of base->meshCount meshes.
void RefreshOneFrame(ModelFrame *frame) {
    Inherit(&frame->inherited, frame->own, SourceOf(frame));
    frame->secondCache = 0;
    if (frame->firstMesh == nullptr || frame->base == nullptr) {
        return;
    }
    for (int i = 0; i < frame->base->meshCount; ++i) {
        RefreshMesh(&frame->firstMesh[i]);
    }
}

// siblings tells the walk to continue along nextSibling. The subtree start is pushed with false,
// so the unchanged siblings of the starting frame are not walked.
struct WalkEntry {
    ModelFrame *frame;
    bool siblings;
};

} // namespace

int RefreshFrameDrawState(ModelFrame *frame, ModelMesh *mesh) {
    if (frame == nullptr) {
        if (mesh == nullptr || mesh->frame == nullptr) {
            return -1;
        }
        frame = mesh->frame;
    }
    ModelHandleData *model = frame->model;
    if (model == nullptr) {
        return -1;
    }
    // When the frame itself has not changed, only the given mesh is refreshed, and only that
    // mesh's own bit is cleared.
    if (!IsChangeFlagSet(&frame->drawChange)) {
        if (mesh != nullptr) {
            RefreshMesh(mesh);
            if (mesh->drawChange.check != nullptr && mesh->drawChange.word != nullptr) {
                *mesh->drawChange.word &= ~mesh->drawChange.check->ownBit;
            }
        }
        return 0;
    }
    WalkEntry stack[kModelFrameStackSize];
    int top = 0;
    // Bit 0 of the first change word stands for the whole model. In that case every bit is zeroed
    // and the walk covers frames[0] together with its sibling chain.
    if (model->changeBits != nullptr && (model->changeBits[0] & 1u) != 0) {
        std::memset(model->changeBits, 0, static_cast<size_t>(model->changeBitsSize));
        if (model->frames == nullptr || model->base == nullptr || model->base->frameCount <= 0) {
            return 0;
        }
        stack[++top] = WalkEntry{&model->frames[0], true};
    } else {
        ModelFrame *start = frame;
        // Climbs while the parent is also flagged, so the walk starts at the highest changed
        // ancestor; only that start frame's bits are cleared.
        while (start->parent != nullptr && IsChangeFlagSet(&start->parent->drawChange)) {
            start = start->parent;
        }
        ClearChangeFlags(&start->drawChange);
        stack[++top] = WalkEntry{start, false};
    }
    while (top > 0) {
        // The sibling is pushed before the child, so the child is popped first. The walk is
        // therefore depth first, and every frame is refreshed after its parent.
        const WalkEntry entry = stack[top--];
        RefreshOneFrame(entry.frame);
        if (entry.siblings && entry.frame->nextSibling != nullptr) {
            stack[++top] = WalkEntry{entry.frame->nextSibling, true};
        }
        if (entry.frame->firstChild != nullptr) {
            // A hierarchy deeper than the stack is refused rather than overrun.
            if (top + 1 >= kModelFrameStackSize) {
                // Frames refreshed before the refusal keep their new state.
                return -1;
            }
            stack[++top] = WalkEntry{entry.frame->firstChild, true};
        }
    }
    return 0;
}

// next is read before the node is freed. An empty list just nulls the head; always returns 0.
int DiscardModelBlockList(ModelBlockListNode **head) {
    ModelBlockListNode *node = *head;
    while (node != nullptr) {
        ModelBlockListNode *next = node->next;
        DXFREE(node);
        node = next;
    }
    *head = nullptr;
    return 0;
}

// In the float setting the stored float rows come back unchanged, and applyView is ignored. In the
// double setting the view is first taken down to 3 x 4 rows and then applied after the model
// matrix.
Matrix3x4F ModelMatrixRows(const ModelMatrix *matrix, bool applyView) {
    if (!ModelDoubleMatrix) {
        return matrix->f;
    }
    Matrix3x4F rows;
    if (applyView) {
        Matrix3x4D view;
        ConvertMatrix4x4DTo3x4D(&view, Transforms.view.d.m);
        Matrix3x4D product;
        MultiplyMatrix3x4D(&product, &matrix->d, &view);
        ConvertMatrix3x4DTo3x4F(&rows, &product);
    } else {
        ConvertMatrix3x4DTo3x4F(&rows, &matrix->d);
    }
    return rows;
}

// Moves the point by width along the direction in the view matrix's first column, projects both
// points, and takes d as their distance in screen x. When d is below the minimum, the width is
// scaled by minimum / d; for example, width 0.01 with d 0.5 and minimum 1.125 gives 0.0225. When d
// is below 1e-8, the width is multiplied by 1e7 instead.
float ModelOutlineWorldWidth(float width, float dotWidth, Vector3D position) {
    const Matrix4x4D &view = Transforms.view.d;
    const Vector3D moved = {position.x + width * view.m[0][0], position.y + width * view.m[1][0],
                            position.z + width * view.m[2][0]};
    const Vector3D p1 = ProjectPointWithWDivide(position);
    const Vector3D p2 = ProjectPointWithWDivide(moved);
    const double d = std::fabs(p1.x - p2.x);
    const double minimum = dotWidth < 1e-7f ? 1.125 : dotWidth;
    if (minimum > d) {
        return static_cast<float>(width * (d < 1e-8 ? 10000000.0 : minimum / d));
    }
    return width;
}
