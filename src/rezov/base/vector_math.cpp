/*
 * Implements the row-major 4×4 matrix, vector, plane and rectangle helpers; the float and double
 * forms share templates for identity, product and inverse. The camera builders are made from the
 * vector helpers: the look-at matrix comes from subtract, normalise and cross. A negative aspect
 * is read from the screen size stored by SetMatrixScreenSize, so that call must come before any
 * projection built with a negative aspect.
 */
#include "rezov/base/vector_math.h"

#include "rezov/base/base_math.h"

namespace {

// With these defaults a negative aspect resolves to 480 / 640 = 0.75.
int gScreenWidth = 640;
int gScreenHeight = 480;

// A negative aspect stands for the screen's height / width.
double ResolveAspect(double aspect) {
    if (aspect < 0.0) {
        return static_cast<double>(gScreenHeight) / static_cast<double>(gScreenWidth);
    }
    return aspect;
}

// The literal 1 and 0 convert to float or double, so one body serves both matrix types.
template <typename M> void SetIdentity(M *out) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out->m[i][j] = i == j ? 1 : 0;
        }
    }
}

// The product is built in a local and copied at the end, so out may be a or b. Writing into out
// directly would overwrite inputs that later entries still read. Row i of a is taken against
// column j of b, so with row vectors a applies first.
template <typename M> void Multiply(M *out, const M &a, const M &b) {
    M r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    *out = r;
}

// Inverse by cofactors: the adjugate divided by the determinant.
template <typename T, typename M> int Invert(M *out, const M &in) {
    // The matrix is read as 16 values in row order: m[4 × row + column].
    const T *m = &in.m[0][0];
    // c is the adjugate: c[4 × row + column] holds the cofactor of the element at (column, row),
    // so dividing each entry by the determinant gives the inverse directly.
    T c[16];
    c[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    c[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    c[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    c[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    c[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    c[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    c[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    c[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    c[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
    c[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    c[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    c[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    c[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
    c[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
    c[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
    c[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];

    // Expands along row 0, whose cofactors are c[0], c[4], c[8] and c[12].
    const T det = m[0] * c[0] + m[1] * c[4] + m[2] * c[8] + m[3] * c[12];
    // The band is absolute, not relative to scale. diag(0.001, 0.001, 0.001, 1) has determinant
    // 1e-9, so it returns -1.
    if (det > static_cast<T>(-1e-7) && det < static_cast<T>(1e-7)) {
        return -1;
    }
    T *o = &out->m[0][0];
    // out is written only after the determinant check passes, so a refused input leaves out as it
    // was.
    for (int i = 0; i < 16; ++i) {
        o[i] = c[i] / det;
    }
    return 0;
}

} // namespace

int CreateIdentityMatrixF(Matrix4x4F *out) {
    SetIdentity(out);
    return 0;
}

int CreateIdentityMatrixD(Matrix4x4D *out) {
    SetIdentity(out);
    return 0;
}

int ConvertMatrixFToD(Matrix4x4D *out, const Matrix4x4F &in) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out->m[i][j] = in.m[i][j];
        }
    }
    return 0;
}

// Each double is rounded to float precision.
int ConvertMatrixDToF(Matrix4x4F *out, const Matrix4x4D &in) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out->m[i][j] = static_cast<float>(in.m[i][j]);
        }
    }
    return 0;
}

int MultiplyMatrixF(Matrix4x4F *out, const Matrix4x4F &a, const Matrix4x4F &b) {
    if (out != nullptr) {
        Multiply(out, a, b);
    }
    return 0;
}

int MultiplyMatrixD(Matrix4x4D *out, const Matrix4x4D &a, const Matrix4x4D &b) {
    Multiply(out, a, b);
    return 0;
}

// The transpose goes through a local so out may be the same matrix as in.
int TransposeMatrixF(Matrix4x4F *out, const Matrix4x4F &in) {
    Matrix4x4F r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = in.m[j][i];
        }
    }
    *out = r;
    return 0;
}

int InverseMatrixF(Matrix4x4F *out, const Matrix4x4F &in) {
    return Invert<float>(out, in);
}

int InverseMatrixD(Matrix4x4D *out, const Matrix4x4D &in) {
    return Invert<double>(out, in);
}

// Treats v as (x, y, z, 1), so row 3 adds the translation. Column 3, the w output, is not
// computed, so no perspective divide happens.
int TransformVectorF(Vector3F *out, Vector3F v, const Matrix4x4F &m) {
    const float(*a)[4] = m.m;
    *out = {v.x * a[0][0] + v.y * a[1][0] + v.z * a[2][0] + a[3][0],
            v.x * a[0][1] + v.y * a[1][1] + v.z * a[2][1] + a[3][1],
            v.x * a[0][2] + v.y * a[1][2] + v.z * a[2][2] + a[3][2]};
    return 0;
}

// Only the upper 3×3 applies; row 3 is skipped, so translation does not move a direction.
int TransformVectorSRF(Vector3F *out, Vector3F v, const Matrix4x4F &m) {
    const float(*a)[4] = m.m;
    *out = {v.x * a[0][0] + v.y * a[1][0] + v.z * a[2][0], v.x * a[0][1] + v.y * a[1][1] + v.z * a[2][1],
            v.x * a[0][2] + v.y * a[1][2] + v.z * a[2][2]};
    return 0;
}

int TransformVector4D(Vector3D *outXyz, double *outW, Vector3D v, double w, const Matrix4x4D &m) {
    const double(*a)[4] = m.m;
    // All four columns are computed, and the fourth goes to outW as is; no division by w happens
    // here.
    const double r[4] = {v.x * a[0][0] + v.y * a[1][0] + v.z * a[2][0] + w * a[3][0],
                         v.x * a[0][1] + v.y * a[1][1] + v.z * a[2][1] + w * a[3][1],
                         v.x * a[0][2] + v.y * a[1][2] + v.z * a[2][2] + w * a[3][2],
                         v.x * a[0][3] + v.y * a[1][3] + v.z * a[2][3] + w * a[3][3]};
    *outXyz = {r[0], r[1], r[2]};
    *outW = r[3];
    return 0;
}

float DotVectorF(Vector3F a, Vector3F b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

int CrossVectorD(Vector3D *out, Vector3D a, Vector3D b) {
    *out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return 0;
}

int SubtractVectorD(Vector3D *out, Vector3D a, Vector3D b) {
    *out = {a.x - b.x, a.y - b.y, a.z - b.z};
    return 0;
}

int NormalizeVectorD(Vector3D *out, Vector3D v) {
    const double length = SqrtD(v.x * v.x + v.y * v.y + v.z * v.z);
    *out = {v.x / length, v.y / length, v.z / length};
    return 0;
}

int NormalizeVectorF(Vector3F *out, Vector3F v) {
    // A squared length below 1e-7 means a length below about 3.2e-4.
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (squared < 1e-7f) {
        *out = {-1.0f, -1.0f, -1.0f};
        return 0;
    }
    const float length = SqrtF(squared);
    *out = {v.x / length, v.y / length, v.z / length};
    return 0;
}

float VectorLengthF(Vector3F v) {
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // The same threshold as NormalizeVectorF, so a vector that normalises to (-1, -1, -1) reports
    // length 0.
    return squared < 1e-7f ? 0.0f : SqrtF(squared);
}

// The normal is normalised first, so d is minus the distance of the plane from the origin along
// the unit normal. Point (0, 2, 0) with normal (0, 5, 0) gives (0, 1, 0, -2), that is y - 2 = 0.
int CreatePlaneFromPointNormalD(PlaneD *out, Vector3D point, Vector3D normal) {
    const double squared = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
    if (squared < 1e-9) {
        *out = {-1.0, -1.0, -1.0, -1.0};
        return 0;
    }
    const double length = SqrtD(squared);
    const double a = normal.x / length;
    const double b = normal.y / length;
    const double c = normal.z / length;
    *out = {a, b, c, -(a * point.x + b * point.y + c * point.z)};
    return 0;
}

// z points from eye to target, x = up × z, and y = z × x. The axes form the matrix's columns, and
// row 3 holds minus each axis dotted with eye. So eye maps to the origin and target lies on +z.
int CreateLookAtMatrixD(Matrix4x4D *out, Vector3D eye, Vector3D target, Vector3D up) {
    Vector3D x, y, z;
    SubtractVectorD(&z, target, eye);
    NormalizeVectorD(&z, z);
    // up must not be parallel to the view direction; otherwise the cross product is zero and
    // NormalizeVectorD divides by zero.
    CrossVectorD(&x, up, z);
    NormalizeVectorD(&x, x);
    CrossVectorD(&y, z, x);
    NormalizeVectorD(&y, y);
    *out = {{{x.x, y.x, z.x, 0.0},
             {x.y, y.y, z.y, 0.0},
             {x.z, y.z, z.z, 0.0},
             {-(x.x * eye.x + x.y * eye.y + x.z * eye.z), -(y.x * eye.x + y.y * eye.y + y.z * eye.z),
              -(z.x * eye.x + z.y * eye.y + z.z * eye.z), 1.0}}};
    return 0;
}

// A field of view of π/2 gives s = c = √0.5, so m[1][1] = 1, and with aspect 0.75, m[0][0] = 0.75.
// m[2][2] = f/(f-n) and m[3][2] = -n·f/(f-n), and m[2][3] = 1 copies the view z into w. After the
// divide by w, z = n maps to depth 0 and z = f to 1.
int CreatePerspectiveMatrixD(Matrix4x4D *out, double fieldOfView, double nearZ, double farZ, double aspect) {
    double s = 0.0;
    double c = 0.0;
    SinCosD(&s, &c, fieldOfView / 2.0);
    const double depth = farZ - nearZ;
    // Both guards use a band of ±1e-4; a field of view near zero makes s near zero, and the
    // cotangent c / s has no finite value.
    if ((depth < 1e-4 && depth > -1e-4) || (s < 1e-4 && s > -1e-4)) {
        return -1;
    }
    Matrix4x4D r = {};
    r.m[1][1] = c / s;
    r.m[0][0] = r.m[1][1] * ResolveAspect(aspect);
    r.m[2][2] = farZ / depth;
    r.m[3][2] = -r.m[2][2] * nearZ;
    r.m[2][3] = 1.0;
    *out = r;
    return 0;
}

// m[1][1] = 2/size maps a view height of size onto -1..1. m[0][0] = 2 × aspect / size, so size 480
// with aspect 0.75 spans x ±320. Depth becomes (z - n)/(f - n), from m[2][2] = 1/(f - n) and
// m[3][2] = n/(n - f).
int CreateOrthoMatrixD(Matrix4x4D *out, double size, double nearZ, double farZ, double aspect) {
    const double gap = nearZ - farZ;
    if (gap < 1e-4 && gap > -1e-4) {
        return -1;
    }
    Matrix4x4D r = {};
    r.m[1][1] = 2.0 / size;
    r.m[0][0] = 2.0 / (size / ResolveAspect(aspect));
    r.m[2][2] = 1.0 / (farZ - nearZ);
    r.m[3][2] = nearZ / gap;
    r.m[3][3] = 1.0;
    *out = r;
    return 0;
}

// Clip x and y in -1..1 become pixels centred on (x, y). Clip (-1, 1) goes to (x - width/2, y -
// height/2), and the negative m[1][1] flips y because screen rows grow downward.
int CreateViewportMatrixD(Matrix4x4D *out, double width, double height, double x, double y) {
    Matrix4x4D r = {};
    r.m[0][0] = width / 2.0;
    r.m[1][1] = -height / 2.0;
    r.m[2][2] = 1.0;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][3] = 1.0;
    *out = r;
    return 0;
}

// Only stored: matrices built earlier keep the aspect they were made with.
void SetMatrixScreenSize(int width, int height) {
    gScreenWidth = width;
    gScreenHeight = height;
}

// First an inverted rectangle is made empty: left 10 with right 5 becomes right 10. Then each edge
// is clamped on its own. A rectangle wholly outside collapses onto the nearest bound: left 700,
// right 800 against a bounds right of 640 gives 640..640.
int ClampRectToRect(IntRect *rect, const IntRect &bounds) {
    if (rect->right < rect->left) {
        rect->right = rect->left;
    }
    if (rect->bottom < rect->top) {
        rect->bottom = rect->top;
    }
    auto clamp = [](int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); };
    rect->left = clamp(rect->left, bounds.left, bounds.right);
    rect->right = clamp(rect->right, bounds.left, bounds.right);
    rect->top = clamp(rect->top, bounds.top, bounds.bottom);
    rect->bottom = clamp(rect->bottom, bounds.top, bounds.bottom);
    return 0;
}
