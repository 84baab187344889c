// Small services the model system and the model renderers share: the 3 x 4
// matrix product and conversions, the change-flag bit sets, the inheritance
// of colour scale, opacity and visibility down the frame hierarchy, and the
// block lists of a model.
#pragma once

#include "rezov/base/vector_math.h"
#include "rezov/model/model_records.h"

// On: a model's per-frame matrices are Matrix3x4D. Kept off in this system.
extern int32_t ModelDoubleMatrix;

// Entries of the inheritance walk's stack; entry 0 stays unused.
constexpr int kModelFrameStackSize = 1024;

// out = b x a (a applied first); out must not share storage with a or b.
void MultiplyMatrix3x4D(Matrix3x4D *out, const Matrix3x4D *a, const Matrix3x4D *b);
void ConvertMatrix4x4DTo3x4D(Matrix3x4D *out, const double in[4][4]);
void ConvertMatrix3x4FTo4x4F(float out[4][4], const Matrix3x4F *in);
void ConvertMatrix3x4DTo4x4F(float out[4][4], const Matrix3x4D *in);
void ConvertMatrix3x4DTo3x4F(Matrix3x4F *out, const Matrix3x4D *in);
void ConvertModelMatrixTo4x4F(float out[4][4], const ModelMatrix *in);

// A model matrix as float rows for a shader. In the double setting it is
// converted, and with applyView the draw state's view is applied after it in
// doubles first, so that large world coordinates keep their precision.
Matrix3x4F ModelMatrixRows(const ModelMatrix *matrix, bool applyView);
// An outline width in world units, widened so that the outline at the world
// position is at least the minimum pixel width on screen (1.125 pixels when
// the minimum is 0).
float ModelOutlineWorldWidth(float width, float dotWidth, Vector3D position);

// 1 when the node's own bit is set.
int IsChangeFlagSet(const ModelChangeFlags *flags);
int SetChangeFlags(const ModelChangeFlags *flags);
int ClearChangeFlags(const ModelChangeFlags *flags);

// Recomputes inherited draw state for the frame's changed subtree (frame
// null: the mesh's frame), or for the one mesh. -1 for a missing node or a
// hierarchy deeper than the walk's stack.
int RefreshFrameDrawState(ModelFrame *frame, ModelMesh *mesh);

// Frees every block of the list and nulls the head; 0.
int DiscardModelBlockList(ModelBlockListNode **head);
