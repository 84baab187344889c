/*
 * Tests for the double and float matrix, vector, plane and projection helpers, checked against
 * hand-computed numbers. Points are row vectors: translation sits in row 3, and
 * MultiplyMatrixD(out, a, b) applies a first. Success returns 0, while singular or degenerate
 * input returns -1 and leaves the output as it was. Float results are converted to double for
 * checking. The screen size used for a negative aspect is a global, set back to 640 by 480 after
 * use.
 */
#include "rezov/base/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// All 16 entries are compared, and a failure names the row and column.
template <typename M> void ExpectMatrixNear(const M &actual, const M &expected, double tolerance) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "at [" << i << "][" << j << "]";
        }
    }
}

Matrix4x4D IdentityD() {
    Matrix4x4D m;
    CreateIdentityMatrixD(&m);
    return m;
}

// Translation goes in the bottom row, because points are multiplied as rows.
Matrix4x4D TranslationD(double x, double y, double z) {
    Matrix4x4D m = IdentityD();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

Matrix4x4D ScaleD(double x, double y, double z) {
    Matrix4x4D m = {};
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    m.m[3][3] = 1.0;
    return m;
}

// A 4-vector through a double matrix, for hand-checked projections.
void Project(const Matrix4x4D &m, Vector3D v, double w, Vector3D *out, double *outW) {
    // A failed ASSERT inside this helper returns only from the helper, not from the calling test.
    ASSERT_EQ(TransformVector4D(out, outW, v, w, m), 0);
}

TEST(VectorMath, ProductAppliesLeftMatrixFirst) {
    // Translate by (1, 0, 0), then scale by 2: the point (1, 1, 1) goes to (4, 2, 2).
    Matrix4x4D product;
    // Translating (1, 1, 1) gives (2, 1, 1), and scaling by 2 then gives (4, 2, 2), with w staying
    // 1.
    ASSERT_EQ(MultiplyMatrixD(&product, TranslationD(1, 0, 0), ScaleD(2, 2, 2)), 0);
    Vector3D p;
    double w = 0;
    Project(product, {1, 1, 1}, 1, &p, &w);
    EXPECT_DOUBLE_EQ(p.x, 4);
    EXPECT_DOUBLE_EQ(p.y, 2);
    EXPECT_DOUBLE_EQ(p.z, 2);
    EXPECT_DOUBLE_EQ(w, 1);

    // The float form agrees, may write over an input, and ignores a null output.
    Matrix4x4F a, b;
    ConvertMatrixDToF(&a, TranslationD(1, 0, 0));
    ConvertMatrixDToF(&b, ScaleD(2, 2, 2));
    // The output is also input a. The entries are small integers, so the float result matches the
    // double one exactly.
    ASSERT_EQ(MultiplyMatrixF(&a, a, b), 0);
    Matrix4x4D aD;
    ConvertMatrixFToD(&aD, a);
    ExpectMatrixNear(aD, product, 0.0);
    EXPECT_EQ(MultiplyMatrixF(nullptr, a, b), 0);
}

TEST(VectorMath, TransformsPointsAndDirections) {
    Matrix4x4F m;
    ConvertMatrixDToF(&m, TranslationD(10, 20, 30));
    m.m[0][0] = 2.0f; // x scaled by 2
    Vector3F out;
    // With w = 1: x = 1 * 2 + 10 = 12, y = 2 + 20 = 22, z = 3 + 30 = 33. The SR form leaves out
    // the translation row and gives (2, 2, 3).
    ASSERT_EQ(TransformVectorF(&out, {1, 2, 3}, m), 0);
    EXPECT_FLOAT_EQ(out.x, 12);
    EXPECT_FLOAT_EQ(out.y, 22);
    EXPECT_FLOAT_EQ(out.z, 33);
    ASSERT_EQ(TransformVectorSRF(&out, {1, 2, 3}, m), 0);
    EXPECT_FLOAT_EQ(out.x, 2);
    EXPECT_FLOAT_EQ(out.y, 2);
    EXPECT_FLOAT_EQ(out.z, 3);

    Matrix4x4F t;
    // Transposing moves the translation from row 3 into column 3.
    ASSERT_EQ(TransposeMatrixF(&t, m), 0);
    EXPECT_FLOAT_EQ(t.m[0][3], 10);
    EXPECT_FLOAT_EQ(t.m[2][3], 30);
    EXPECT_FLOAT_EQ(t.m[3][0], 0);
}

TEST(VectorMath, InverseTimesMatrixIsIdentity) {
    Matrix4x4D rotation = IdentityD();
    const double angle = 0.7;
    rotation.m[0][0] = std::cos(angle);
    rotation.m[0][1] = std::sin(angle);
    rotation.m[1][0] = -std::sin(angle);
    rotation.m[1][1] = std::cos(angle);
    Matrix4x4D rigid;
    MultiplyMatrixD(&rigid, rotation, TranslationD(5, -3, 8));
    Matrix4x4D scaled;
    MultiplyMatrixD(&scaled, ScaleD(0.5, 4, 3), rigid);
    Matrix4x4D projection;
    ASSERT_EQ(CreatePerspectiveMatrixD(&projection, std::numbers::pi / 3, 1, 100, 0.75), 0);
    const Matrix4x4D general = {{{2, 1, 0, 3}, {-1, 4, 2, 0}, {0, 5, 1, 1}, {7, 0, 3, 2}}};

    // The four cases are a rigid move, a scaled one, a projection and a general matrix. Each
    // inverse times the matrix must give the identity within 1e-12 in double and within 1e-5 in
    // float.
    for (const Matrix4x4D &m : {rigid, scaled, projection, general}) {
        Matrix4x4D inverse, product;
        ASSERT_EQ(InverseMatrixD(&inverse, m), 0);
        MultiplyMatrixD(&product, inverse, m);
        ExpectMatrixNear(product, IdentityD(), 1e-12);

        Matrix4x4F mF, inverseF, productF;
        ConvertMatrixDToF(&mF, m);
        ASSERT_EQ(InverseMatrixF(&inverseF, mF), 0);
        MultiplyMatrixF(&productF, inverseF, mF);
        Matrix4x4D productD;
        ConvertMatrixFToD(&productD, productF);
        ExpectMatrixNear(productD, IdentityD(), 1e-5);
    }
}

TEST(VectorMath, InverseOfNearSingularMatrixFailsAndLeavesOutput) {
    // Determinant 5e-8 (float) and 0 (a repeated row, double).
    Matrix4x4F tiny;
    CreateIdentityMatrixF(&tiny);
    tiny.m[0][0] = 5e-8f;
    Matrix4x4F outF;
    std::memset(&outF, 0x5A, sizeof outF);
    const Matrix4x4F before = outF;
    // The bytes of the 0x5A pattern must survive, so a failed inversion writes nothing.
    EXPECT_EQ(InverseMatrixF(&outF, tiny), -1);
    EXPECT_EQ(std::memcmp(&outF, &before, sizeof outF), 0);

    const Matrix4x4D repeated = {{{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 0, 0}, {0, 0, 0, 1}}};
    Matrix4x4D outD = IdentityD();
    EXPECT_EQ(InverseMatrixD(&outD, repeated), -1);
    ExpectMatrixNear(outD, IdentityD(), 0.0);

    // Just outside the band still inverts.
    Matrix4x4D small = IdentityD();
    small.m[2][2] = 2e-7;
    EXPECT_EQ(InverseMatrixD(&outD, small), 0);
    // The inverse of 2e-7 on the diagonal is 1 / 2e-7 = 5e6.
    EXPECT_NEAR(outD.m[2][2], 5e6, 1e-3);
}

TEST(VectorMath, VectorHelpers) {
    Vector3F n;
    // (3, 0, 4) has length 5, so it normalizes to (0.6, 0, 0.8). The dot product is 4 - 10 + 18 =
    // 12.
    ASSERT_EQ(NormalizeVectorF(&n, {3, 0, 4}), 0);
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    EXPECT_FLOAT_EQ(VectorLengthF({3, 0, 4}), 5.0f);
    EXPECT_FLOAT_EQ(DotVectorF({1, 2, 3}, {4, -5, 6}), 12.0f);

    // A squared length below 1e-7 counts as no direction.
    ASSERT_EQ(NormalizeVectorF(&n, {0, 0, 0.0001f}), 0);
    // 0.0001 squared is 1e-8, below the limit. The output is marked with -1 in every part, the
    // call still returns 0, and the length reads as 0.
    EXPECT_EQ(n.x, -1.0f);
    EXPECT_EQ(n.y, -1.0f);
    EXPECT_EQ(n.z, -1.0f);
    EXPECT_EQ(VectorLengthF({0, 0, 0.0001f}), 0.0f);

    Vector3D d;
    ASSERT_EQ(CrossVectorD(&d, {1, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.z, 1);
    // (3*7 - 4*6, 4*5 - 2*7, 2*6 - 3*5) = (-3, 6, -3).
    ASSERT_EQ(CrossVectorD(&d, {2, 3, 4}, {5, 6, 7}), 0);
    EXPECT_EQ(d.x, -3);
    EXPECT_EQ(d.y, 6);
    EXPECT_EQ(d.z, -3);
    ASSERT_EQ(SubtractVectorD(&d, {5, 6, 7}, {1, 2, 3}), 0);
    EXPECT_EQ(d.x, 4);
    EXPECT_EQ(d.z, 4);
    ASSERT_EQ(NormalizeVectorD(&d, {0, -2, 0}), 0);
    EXPECT_EQ(d.y, -1);
}

TEST(VectorMath, PlaneFromPointAndNormal) {
    PlaneD plane;
    // The normal is normalized to (0, 0, 1), and d = -(n · p) = -5. In the next case (3, 4, 0)
    // becomes (0.6, 0.8, 0), and d = -(0.6 + 0.8) = -1.4.
    ASSERT_EQ(CreatePlaneFromPointNormalD(&plane, {1, 2, 5}, {0, 0, 2}), 0);
    EXPECT_DOUBLE_EQ(plane.a, 0);
    EXPECT_DOUBLE_EQ(plane.b, 0);
    EXPECT_DOUBLE_EQ(plane.c, 1);
    EXPECT_DOUBLE_EQ(plane.d, -5);

    ASSERT_EQ(CreatePlaneFromPointNormalD(&plane, {1, 1, 1}, {3, 4, 0}), 0);
    EXPECT_DOUBLE_EQ(plane.a, 0.6);
    EXPECT_DOUBLE_EQ(plane.b, 0.8);
    EXPECT_DOUBLE_EQ(plane.d, -1.4);

    // A normal of length 3e-5 is too short. All four plane values are set to -1, while the call
    // still returns 0.
    ASSERT_EQ(CreatePlaneFromPointNormalD(&plane, {1, 1, 1}, {0, 3e-5, 0}), 0);
    EXPECT_EQ(plane.a, -1);
    EXPECT_EQ(plane.b, -1);
    EXPECT_EQ(plane.c, -1);
    EXPECT_EQ(plane.d, -1);
}

TEST(VectorMath, LookAtMatchesHandComputedValues) {
    struct Case {
        Vector3D eye, target, up;
        Matrix4x4D expected;
    };
    const std::vector<Case> cases = {
        // Looking down +z from z = -10: identity rotation, origin 10 in front.
        {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}}}},
        // Looking down -x from x = 10.
        {{10, 0, 0}, {0, 0, 0}, {0, 1, 0}, {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 10, 1}}}},
        // An up vector that is not perpendicular is straightened.
        {{0, 5, 0}, {0, 5, 4}, {0, 1, 1}, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -5, 0, 1}}}},
    };
    for (const Case &c : cases) {
        Matrix4x4D view;
        // The camera axes fill the rotation columns, and the last row holds the eye moved into
        // view space. In the third case the tilted up vector (0, 1, 1) is straightened to plain y.
        ASSERT_EQ(CreateLookAtMatrixD(&view, c.eye, c.target, c.up), 0);
        ExpectMatrixNear(view, c.expected, 1e-12);
    }
}

TEST(VectorMath, PerspectiveMapsNearToZeroAndFarToOne) {
    Matrix4x4D p;
    // With a 90-degree field, tan(45°) = 1 gives a y scale of 1 and an x scale of 0.75 * 1. Depth
    // is 101 / (101 - 1) = 1.01 with offset -1 * 101 / 100 = -1.01, and m[2][3] = 1 copies z into
    // w.
    ASSERT_EQ(CreatePerspectiveMatrixD(&p, std::numbers::pi / 2, 1, 101, 0.75), 0);
    Matrix4x4D expected = {};
    expected.m[0][0] = 0.75;
    expected.m[1][1] = 1;
    expected.m[2][2] = 1.01;
    expected.m[3][2] = -1.01;
    expected.m[2][3] = 1;
    ExpectMatrixNear(p, expected, 1e-12);

    Vector3D out;
    double w = 0;
    // z = 1 gives 1.01 - 1.01 = 0, and z = 101 gives (102.01 - 1.01) / 101 = 1.
    Project(p, {0, 0, 1}, 1, &out, &w);
    EXPECT_NEAR(out.z / w, 0.0, 1e-12);
    Project(p, {0, 0, 101}, 1, &out, &w);
    EXPECT_NEAR(out.z / w, 1.0, 1e-12);
    // x' = 4 * 0.75 = 3 and y' = 3, both over w = 3.
    Project(p, {4, 3, 3}, 1, &out, &w);
    EXPECT_NEAR(out.x / w, 1.0, 1e-12); // 45 degrees to the side, narrowed by the aspect
    EXPECT_NEAR(out.y / w, 1.0, 1e-12);
}

TEST(VectorMath, OrthoAndViewportMatchHandComputedValues) {
    Matrix4x4D o;
    // Depth 10 to 110 maps to 0 to 1: 1 / 100 = 0.01 and -10 / 100 = -0.1, so z = 10 gives 0 and z
    // = 110 gives 1.
    ASSERT_EQ(CreateOrthoMatrixD(&o, 2, 10, 110, 0.5), 0);
    Matrix4x4D expected = {};
    expected.m[0][0] = 0.5;
    expected.m[1][1] = 1;
    expected.m[2][2] = 0.01;
    expected.m[3][2] = -0.1;
    expected.m[3][3] = 1;
    ExpectMatrixNear(o, expected, 1e-15);

    Matrix4x4D v;
    // Clip x from -1 to 1 goes to 0 to 640. Clip y is flipped, so +1 lands on row 0. Depth passes
    // through unchanged.
    ASSERT_EQ(CreateViewportMatrixD(&v, 640, 480, 320, 240), 0);
    Vector3D out;
    double w = 0;
    Project(v, {-1, 1, 0.5}, 1, &out, &w); // top-left of clip space
    EXPECT_DOUBLE_EQ(out.x, 0);
    EXPECT_DOUBLE_EQ(out.y, 0);
    EXPECT_DOUBLE_EQ(out.z, 0.5);
    Project(v, {1, -1, 0}, 1, &out, &w); // bottom-right
    EXPECT_DOUBLE_EQ(out.x, 640);
    EXPECT_DOUBLE_EQ(out.y, 480);
}

TEST(VectorMath, ProjectionsRefuseDegenerateInputsAndLeaveOutput) {
    Matrix4x4D out = IdentityD();
    // A near and far only 5e-5 apart, a zero field of view and an ortho depth range of 1e-5 are
    // all refused.
    EXPECT_EQ(CreatePerspectiveMatrixD(&out, 1.0, 1, 1.00005, 0.75), -1);
    EXPECT_EQ(CreatePerspectiveMatrixD(&out, 0.0, 1, 100, 0.75), -1);
    EXPECT_EQ(CreateOrthoMatrixD(&out, 2, 5, 5.00001, 0.75), -1);
    ExpectMatrixNear(out, IdentityD(), 0.0);
}

TEST(VectorMath, NegativeAspectTakesTheScreenSize) {
    Matrix4x4D p;
    // A negative aspect is taken from the screen as height over width: 480 / 640 = 0.75, and later
    // 720 / 1280 = 0.5625.
    ASSERT_EQ(CreatePerspectiveMatrixD(&p, std::numbers::pi / 2, 1, 100, -1), 0);
    EXPECT_NEAR(p.m[0][0], 0.75, 1e-12); // 640 x 480 by default

    SetMatrixScreenSize(1280, 720);
    ASSERT_EQ(CreatePerspectiveMatrixD(&p, std::numbers::pi / 2, 1, 100, -1), 0);
    EXPECT_NEAR(p.m[0][0], 0.5625, 1e-12);
    ASSERT_EQ(CreateOrthoMatrixD(&p, 2, 1, 100, -1), 0);
    EXPECT_NEAR(p.m[0][0], 0.5625, 1e-12);
    // The default size is set back so later tests see 0.75 again.
    SetMatrixScreenSize(640, 480);
}

TEST(VectorMath, ClampRectToRect) {
    struct Case {
        IntRect rect, bounds, expected;
    };
    // A right or bottom side before its left or top is first moved onto it, and then each side is
    // clamped into the bounds. A rect wholly outside collapses onto the nearest corner of the
    // bounds.
    const std::vector<Case> cases = {
        {{50, 60, 40, 10}, {0, 0, 100, 100}, {50, 60, 50, 60}}, // inverted sides collapse first
        {{-20, -5, 150, 300}, {0, 0, 100, 100}, {0, 0, 100, 100}},
        {{10, 20, 30, 40}, {0, 0, 100, 100}, {10, 20, 30, 40}},
        {{200, 200, 300, 300}, {0, 0, 100, 100}, {100, 100, 100, 100}},
        {{-50, 5, -10, 8}, {-20, 0, 20, 10}, {-20, 5, -10, 8}},
    };
    for (const Case &c : cases) {
        IntRect r = c.rect;
        ASSERT_EQ(ClampRectToRect(&r, c.bounds), 0);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

} // namespace
