// 3-vectors and 4 x 4 matrices in float and double for the graphics and model
// layers, with the camera matrices, a plane and a rectangle clamp.
//
// Conventions: row vectors multiplied on the left (v' = v x M), translation in
// row 3, A x B applies A first, left-handed camera space, clip depth 0 (near)
// to 1 (far). Results go through output pointers; the result is 0 unless a
// function says otherwise.
#pragma once

#include <cstdint>

struct Vector3F {
    float x, y, z;
};

struct Vector3D {
    double x, y, z;
};

// Row-major: m[row][column].
struct Matrix4x4F {
    float m[4][4];
};

struct Matrix4x4D {
    double m[4][4];
};

// a*x + b*y + c*z + d = 0 with (a, b, c) of length 1.
struct PlaneD {
    double a, b, c, d;
};

struct IntRect {
    int32_t left, top, right, bottom;
};

int CreateIdentityMatrixF(Matrix4x4F *out);
int CreateIdentityMatrixD(Matrix4x4D *out);
int ConvertMatrixFToD(Matrix4x4D *out, const Matrix4x4F &in);
int ConvertMatrixDToF(Matrix4x4F *out, const Matrix4x4D &in);

// out = a x b; out may be a or b. A null out does nothing.
int MultiplyMatrixF(Matrix4x4F *out, const Matrix4x4F &a, const Matrix4x4F &b);
int MultiplyMatrixD(Matrix4x4D *out, const Matrix4x4D &a, const Matrix4x4D &b);
int TransposeMatrixF(Matrix4x4F *out, const Matrix4x4F &in);

// -1 with out untouched when the determinant lies strictly between -1e-7 and 1e-7.
int InverseMatrixF(Matrix4x4F *out, const Matrix4x4F &in);
int InverseMatrixD(Matrix4x4D *out, const Matrix4x4D &in);

// (x, y, z, 1) x M: a point, translation included.
int TransformVectorF(Vector3F *out, Vector3F v, const Matrix4x4F &m);
// (x, y, z) x the upper-left 3 x 3 of M: a direction.
int TransformVectorSRF(Vector3F *out, Vector3F v, const Matrix4x4F &m);
// (x, y, z, w) x M; the fourth component goes to outW.
int TransformVector4D(Vector3D *outXyz, double *outW, Vector3D v, double w, const Matrix4x4D &m);

float DotVectorF(Vector3F a, Vector3F b);
int CrossVectorD(Vector3D *out, Vector3D a, Vector3D b);
int SubtractVectorD(Vector3D *out, Vector3D a, Vector3D b);
// No guard: a zero vector gives non-finite values.
int NormalizeVectorD(Vector3D *out, Vector3D v);
// A squared length below 1e-7 gives (-1, -1, -1).
int NormalizeVectorF(Vector3F *out, Vector3F v);
// 0 when the squared length is below 1e-7.
float VectorLengthF(Vector3F v);

// A normal whose squared length is below 1e-9 gives the plane (-1, -1, -1, -1).
int CreatePlaneFromPointNormalD(PlaneD *out, Vector3D point, Vector3D normal);

int CreateLookAtMatrixD(Matrix4x4D *out, Vector3D eye, Vector3D target, Vector3D up);
// aspect is screen height / width; a negative aspect takes the screen size
// given to SetMatrixScreenSize. -1 (out untouched) when near and far or the
// sine of half the field of view are too close to zero.
int CreatePerspectiveMatrixD(Matrix4x4D *out, double fieldOfView, double nearZ, double farZ, double aspect);
// size is the view height; aspect as for the perspective form. -1 (out
// untouched) when near and far are too close.
int CreateOrthoMatrixD(Matrix4x4D *out, double size, double nearZ, double farZ, double aspect);
int CreateViewportMatrixD(Matrix4x4D *out, double width, double height, double x, double y);

// The screen size behind a negative aspect; 640 x 480 until the graphics layer
// sets it (it passes its defaulted screen size).
void SetMatrixScreenSize(int width, int height);

// Right and bottom are raised to left and top when below them; then every side
// is clamped into the bounds.
int ClampRectToRect(IntRect *rect, const IntRect &bounds);
