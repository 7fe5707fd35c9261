// Matrices, quaternions and projections checked against GLM as an independent reference.
#include "math/ZKMatrix3x3.h"
#include "math/ZKMatrix4x4.h"
#include "math/ZKQuaternion.h"

#include <gtest/gtest.h>

#define GLM_FORCE_CTOR_INIT
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <random>
#include <vector>

using namespace zk;

namespace {

// The constant is cut to float, so kPi / 2 misses the true quarter turn by a few 1e-8. Tests on
// exact angles therefore still need a small tolerance.
constexpr float kPi = 3.14159265358979f;

// Yields 13 angles from -pi to pi. In C++ i % 3 takes the sign of i, so the offset pushes outwards
// on both sides: i = 4 gives 2.094 + 0.05 and i = -5 gives -2.618 - 0.1. Multiples of three get no
// offset, which keeps 0, the quarter turns and the half turns exact.
std::vector<float> angleGrid()
{
    std::vector<float> a;
    for (int i = -6; i <= 6; ++i)
        a.push_back(float(i) * kPi / 6.0f + 0.05f * float(i % 3)); // off the exact multiples too
    return a;
}

::testing::AssertionResult near4(const Matrix4x4& ours, const glm::mat4& ref, float tol = 2e-5f)
{
    // value_ptr walks the reference column by column, so comparing index by index also fixes the
    // storage order of ours: a transposed matrix fails here.
    const float* r = glm::value_ptr(ref);
    // The tolerance is absolute for reference elements up to 1 and relative above that: with 2e-5,
    // an element of 50 may be off by 1e-3. The condition is written as a negated <= so that a NaN
    // on either side fails; a plain > would let it pass.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(ours.m[i] - r[i]) <= tol * std::max(1.0f, std::fabs(r[i]))))
            return ::testing::AssertionFailure() << "element " << i << ": " << ours.m[i] << " vs " << r[i] << "\n"
                                                 << ours.toString(true);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult near3(const Matrix3x3& ours, const glm::mat3& ref, float tol = 2e-5f)
{
    const float* r = glm::value_ptr(ref);
    // Same rule as near4, over nine elements, including the negated comparison that catches NaN.
    for (int i = 0; i < 9; ++i)
        if (!(std::fabs(ours.m[i] - r[i]) <= tol * std::max(1.0f, std::fabs(r[i]))))
            return ::testing::AssertionFailure() << "element " << i << ": " << ours.m[i] << " vs " << r[i];
    return ::testing::AssertionSuccess();
}

// make_mat4 reads 16 floats in column order, so the array is taken over as it stands, without a
// transpose.
glm::mat4 toGlm(const Matrix4x4& m) { return glm::make_mat4(m.m); }
// Reference rotation in radians, counter-clockwise when the axis points at the viewer. Products of
// these act on a vector from right to left.
glm::mat4 R(float a, glm::vec3 axis) { return glm::rotate(glm::mat4(1.0f), a, axis); }
const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);

// The bottom row is random as well, so these matrices are not affine, and a shortcut that assumes
// a last row of 0 0 0 1 would show up as a mismatch.
Matrix4x4 randomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    Matrix4x4 m;
    for (float& v : m.m)
        v = d(rng);
    return m;
}

// A quaternion and its negation describe the same rotation. Conversions and interpolation may
// return either sign, so tests that care about the rotation alone compare through this.
bool sameRotation(const Quaternion& a, const Quaternion& b) { return a == b || a == -b; }

} // namespace

// ---------------------------------------------------------------- 3x3

TEST(Matrix3x3, RotationTurnsCounterClockwise)
{
    Matrix3x3 m;
    m.rotation(kPi / 2);
    TVec2<float> p = m * TVec2<float>(1, 0);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
}

TEST(Matrix3x3, PostAndPreMultiplyOrder)
{
    // translate and rotate multiply on the right, giving T * R, so the last call acts on the point
    // first: (1, 0) turns to (0, 1) and then moves to (10, 1).
    Matrix3x3 a;
    a.translate(10, 0);
    a.rotate(kPi / 2);
    TVec2<float> p = a * TVec2<float>(1, 0);
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);

    Matrix3x3 b;
    b.translate(10, 0);
    // The pre form multiplies on the left, giving R * T: (1, 0) moves to (11, 0) first and then
    // turns to (0, 11).
    b.preRotate(kPi / 2);
    p = b * TVec2<float>(1, 0);
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, 11.0f, 1e-5f);
}

TEST(Matrix3x3, ProductsAndInverseAgreeWithReference)
{
    // The fixed seed repeats the same matrices on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    for (int n = 0; n < 200; ++n)
    {
        Matrix3x3 a, b;
        for (int i = 0; i < 9; ++i)
            a.m[i] = d(rng), b.m[i] = d(rng);
        glm::mat3 ga = glm::make_mat3(a.m), gb = glm::make_mat3(b.m);
        EXPECT_TRUE(near3(a * b, ga * gb, 1e-5f));
        EXPECT_NEAR(a.determinant(), glm::determinant(ga), 1e-3f);
        // Inversion divides by the determinant, which magnifies rounding errors when it is small.
        // Near-singular samples are left out because their inverse would miss even the wide 1e-3
        // tolerance.
        if (std::fabs(glm::determinant(ga)) > 0.1f)
        {
            EXPECT_TRUE(near3(a.inverted(1e-5f), glm::inverse(ga), 1e-3f));
        }
        // multiply puts its argument on the right and preMultiply puts it on the left. Starting
        // from a with b on the right, or from b with a on the left, must therefore both end at a *
        // b.
        Matrix3x3 c(a);
        c.multiply(b);
        EXPECT_EQ(c, a * b);
        c = b;
        c.preMultiply(a);
        EXPECT_EQ(c, a * b);
    }
}

TEST(Matrix3x3, SingularInverseIsIdentityOnlyWithTolerance)
{
    Matrix3x3 s;
    // A zero scale makes the determinant 0. With a positive tolerance the inverse falls back to
    // the identity; with tolerance 0 the division goes ahead and leaves infinities or NaNs.
    // Callers that need finite values have to pass a tolerance.
    s.scaling(0, 1);
    EXPECT_EQ(s.inverted(1e-5f), Matrix3x3());
    Matrix3x3 raw = s.inverted(0.0f);
    bool nonFinite = false;
    for (float v : raw.m)
        nonFinite |= !std::isfinite(v);
    EXPECT_TRUE(nonFinite);
}

TEST(Matrix3x3, EqualityTolerance)
{
    // Matrix equality is approximate: 1e-5 in a single element counts as different, while 1e-6 in
    // all nine does not. Each EXPECT_EQ on matrices in these tests relies on that margin.
    Matrix3x3 a, b;
    b.m[4] += 1e-5f;
    EXPECT_NE(a, b);
    Matrix3x3 c;
    for (float& v : c.m)
        v += 1e-6f;
    EXPECT_EQ(a, c);
    EXPECT_FALSE(a != c);
}

TEST(Matrix3x3, TextForms)
{
    // Rows are printed although columns are stored, so a translation shows up at the end of the
    // first two rows. The one-line form puts two spaces after the first row and three after the
    // second; the multi-line form ends each row, the last included, with a newline.
    Matrix3x3 id;
    EXPECT_EQ(id.toString(false),
              "1.00000 0.00000 0.00000  0.00000 1.00000 0.00000   0.00000 0.00000 1.00000");
    EXPECT_EQ(id.toString(true), "1.00000 0.00000 0.00000\n0.00000 1.00000 0.00000\n0.00000 0.00000 1.00000\n");
    Matrix3x3 t = Matrix3x3::translationMatrix(2.5f, -3);
    EXPECT_EQ(t.toString(false), "1.00000 0.00000 2.50000  0.00000 1.00000 -3.00000   0.00000 0.00000 1.00000");
}

TEST(Matrix3x3, PartialSetAndAccessors)
{
    Matrix3x3 m;
    const float v[4] = { 5, 6, 7, 8 };
    // Overwrites just the first four floats in storage order; the rest keep their identity values.
    // The call operator takes row, then column, so (1, 0) reads m[1] = 6 and (0, 1) reads m[3] =
    // 8.
    m.set(v, 4);
    EXPECT_EQ(m.m[0], 5);
    EXPECT_EQ(m.m[3], 8);
    EXPECT_EQ(m.m[4], 1);
    EXPECT_EQ(m.m[8], 1);
    EXPECT_EQ(m(1, 0), 6);
    EXPECT_EQ(m(0, 1), 8);
    m.setTrans({ 3, 4 });
    EXPECT_EQ(m.trans(), TVec2<float>(3, 4));
    EXPECT_EQ(m.col(2).z, 1.0f);
    // Comparing addresses shows that the identity is one shared object handed out by reference,
    // not a fresh matrix per call.
    EXPECT_EQ(&Matrix3x3::identityMatrix(), &Matrix3x3::identityMatrix());
}

// ---------------------------------------------------------------- 4x4

TEST(Matrix4x4, RotationBuildersOverAngleGrid)
{
    for (float a : angleGrid())
    {
        Matrix4x4 m;
        m.rotationX(a);
        EXPECT_TRUE(near4(m, R(a, X)));
        // The builders replace the whole matrix instead of multiplying onto it. That is why m can
        // be reused here without a reset.
        m.rotationY(a);
        EXPECT_TRUE(near4(m, R(a, Y)));
        m.rotationZ(a);
        EXPECT_TRUE(near4(m, R(a, Z)));
        // The axis builder turns the other way round.
        glm::vec3 axis = glm::normalize(glm::vec3(1, -2, 0.5f));
        m.axisRotation(a, { axis.x, axis.y, axis.z });
        EXPECT_TRUE(near4(m, R(-a, axis)));
    }
}

TEST(Matrix4x4, EulerOrdersOverAngleGrid)
{
    for (float x : angleGrid())
        for (float y : angleGrid())
            for (float z : { -2.0f, -0.4f, 0.0f, 1.1f, 3.0f })
            {
                // The letters give the order in which the rotations act, while the arguments stay
                // x, y, z. ZXY turns about z first, so its product reads Y * X * Z. yawPitchRoll
                // builds that same product but takes the y angle first.
                Matrix4x4 m;
                m.rotationZXY(x, y, z);
                EXPECT_TRUE(near4(m, R(y, Y) * R(x, X) * R(z, Z)));
                m.rotationYXZ(x, y, z);
                EXPECT_TRUE(near4(m, R(z, Z) * R(x, X) * R(y, Y)));
                m.yawPitchRoll(y, x, z);
                EXPECT_TRUE(near4(m, R(y, Y) * R(x, X) * R(z, Z)));
            }
}

TEST(Matrix4x4, ComposedTransformsFollowOrder)
{
    // Scaling after translating gives T * S, so x goes 1, 2, 3. With preScale the product is S * T
    // and x goes 1, 2, 4.
    Matrix4x4 m;
    m.translate(1, 0, 0);
    m.scale(2);
    TVec3<float> p = m * TVec3<float>(1, 0, 0);
    EXPECT_NEAR(p.x, 3, 1e-6f);
    Matrix4x4 n;
    n.translate(1, 0, 0);
    n.preScale(2, 2, 2);
    p = n * TVec3<float>(1, 0, 0);
    EXPECT_NEAR(p.x, 4, 1e-6f);

    Matrix4x4 r;
    // A quarter turn about y carries +z onto +x, which pins the sign of the rotation without help
    // from the reference.
    r.rotationZXY(0, kPi / 2, 0);
    p = r * TVec3<float>(0, 0, 1);
    EXPECT_NEAR(p.x, 1, 1e-6f);
    EXPECT_NEAR(p.z, 0, 1e-6f);

    // post-multiplying forms equal the reference product in the same order
    Matrix4x4 t;
    // Plain calls append on the right and pre calls prepend on the left. The last pre call thus
    // becomes the leftmost factor, and the last plain call, rotateX, the rightmost. The single
    // rotate call with three angles expands to Y * X * Z.
    t.translate(1, 2, 3);
    t.rotate(0.3f, -0.2f, 0.9f);
    t.scale(2, 3, 4);
    t.rotateX(0.5f);
    t.preRotateZ(-0.7f);
    t.preTranslate(-1, 0, 5);
    glm::mat4 g = glm::translate(glm::mat4(1), glm::vec3(-1, 0, 5)) * R(-0.7f, Z) *
                  glm::translate(glm::mat4(1), glm::vec3(1, 2, 3)) * R(-0.2f, Y) * R(0.3f, X) * R(0.9f, Z) *
                  glm::scale(glm::mat4(1), glm::vec3(2, 3, 4)) * R(0.5f, X);
    EXPECT_TRUE(near4(t, g));
}

TEST(Matrix4x4, ProductDeterminantInverseAgainstReference)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 300; ++n)
    {
        Matrix4x4 a = randomMatrix(rng), b = randomMatrix(rng);
        EXPECT_TRUE(near4(a * b, toGlm(a) * toGlm(b), 1e-5f));
        float det = glm::determinant(toGlm(a));
        // The allowance grows with the determinant, since the rounding error of its summed
        // products does too; below 1 it stays at 1e-3.
        EXPECT_NEAR(a.determinant(), det, 1e-3f * std::max(1.0f, std::fabs(det)));
        if (std::fabs(det) > 0.2f)
        {
            // invert works in place and reports success, while inverted returns a copy. Inverting
            // a copy keeps a intact for the checks that follow.
            Matrix4x4 inv(a);
            EXPECT_TRUE(inv.invert(1e-5f));
            EXPECT_TRUE(near4(inv, glm::inverse(toGlm(a)), 2e-3f));
            EXPECT_TRUE(near4(a.inverted(1e-5f), glm::inverse(toGlm(a)), 2e-3f));
        }
        // The product with a four-component vector keeps w as computed. With a random bottom row w
        // is generally not 1, and nothing divides by it.
        TVec4<float> v(0.5f, -1, 2, 1);
        glm::vec4 gv = toGlm(a) * glm::vec4(0.5f, -1, 2, 1);
        TVec4<float> ov = a * v;
        EXPECT_NEAR(ov.x, gv.x, 1e-5f);
        EXPECT_NEAR(ov.w, gv.w, 1e-5f);
    }
}

TEST(Matrix4x4, InvertSingularAndTranslation)
{
    Matrix4x4 s;
    s.scaling(0, 1, 1);
    // A failed inversion returns false and also overwrites the matrix with the identity, so a
    // caller who needs the old values must copy them first.
    EXPECT_FALSE(s.invert(1e-5f));
    EXPECT_EQ(s, Matrix4x4());
    Matrix4x4 t;
    t.translation(1, -2, 3);
    EXPECT_TRUE(t.invert(1e-5f));
    EXPECT_EQ(t.getTranslation(), TVec3<float>(-1, 2, -3));
}

TEST(Matrix4x4, ProjectionsAgainstReference)
{
    for (float fov : { 0.3f, 0.8f, 1.2f, 2.0f })
        for (float aspect : { 0.5f, 1.0f, 16.0f / 9.0f })
        {
            Matrix4x4 p;
            // The field of view is vertical and in radians, the camera looks down -z and depth
            // runs from 0 to 1. The last argument selects reversed depth.
            p.perspective(fov, aspect, 0.1f, 100.0f, false);
            EXPECT_TRUE(near4(p, glm::perspectiveRH_ZO(fov, aspect, 0.1f, 100.0f)));
            // This builder takes degrees, so 2.0 radians goes in as about 114.59. The reference
            // angle makes the same round trip to cancel the conversion error.
            p.buildPerspectiveMatrix(fov * 57.29578f, aspect, 0.5f, 50.0f);
            // The degree constant 0.017453 is not exactly pi/180.
            EXPECT_TRUE(near4(p, glm::perspectiveRH_ZO(fov * 57.29578f * 0.017453f, aspect, 0.5f, 50.0f), 1e-4f));
        }
    Matrix4x4 o;
    // Arguments run left, right, bottom, top, near, far. The shorter ortho form takes a width and
    // height centred on the axis, so 8 by 4 spans -4 to 4 and -2 to 2.
    o.orthoOffCenter(-3, 5, -1, 2, 0.5f, 20);
    EXPECT_TRUE(near4(o, glm::orthoRH_ZO(-3.f, 5.f, -1.f, 2.f, 0.5f, 20.f)));
    o.ortho(8, 4, 1, 10);
    EXPECT_TRUE(near4(o, glm::orthoRH_ZO(-4.f, 4.f, -2.f, 2.f, 1.f, 10.f)));
    o.buildOrthoMatrix(10, 20, 100, 50, 1, 10);
    // y grows downwards: the top row of pixels maps to +1
    EXPECT_TRUE(near4(o, glm::orthoRH_ZO(10.f, 110.f, 70.f, 20.f, 1.f, 10.f)));
    // The short form centres the volume on the origin. The diagonal follows from the sizes: 2 /
    // 200 = 0.01, 2 / 100 = 0.02 and -2 / 4 = -0.5.
    o.buildOrthoMatrix(200, 100, 4);
    EXPECT_FLOAT_EQ(o.m[0], 0.01f);
    EXPECT_FLOAT_EQ(o.m[5], 0.02f);
    EXPECT_FLOAT_EQ(o.m[10], -0.5f);
    EXPECT_FLOAT_EQ(o.m[15], 1.0f);
    EXPECT_EQ(o.m[12], 0.0f);

    Matrix4x4 f;
    // Unlike the perspective and ortho builders above, this one maps depth to -1 to 1, so its
    // results cannot be mixed with theirs under one depth setup.
    f.buildFrustrumMatrix(-1, 2, -0.5f, 1.5f, 0.5f, 30);
    EXPECT_TRUE(near4(f, glm::frustumRH_NO(-1.f, 2.f, -0.5f, 1.5f, 0.5f, 30.f)));
}

TEST(Matrix4x4, PerspectiveDepthRange)
{
    for (bool reversed : { false, true })
    {
        Matrix4x4 p;
        p.perspective(kPi / 2, 1, 1, 10, reversed);
        // Points in front of the camera have negative z. After the division by w the near point
        // must land on 0 and the far one on 1, and the reverse with reversed depth.
        TVec4<float> nearP = p * TVec4<float>(0, 0, -1, 1), farP = p * TVec4<float>(0, 0, -10, 1);
        EXPECT_NEAR(nearP.z / nearP.w, reversed ? 1.0f : 0.0f, 1e-6f);
        EXPECT_NEAR(farP.z / farP.w, reversed ? 0.0f : 1.0f, 1e-6f);
    }
    Matrix4x4 b;
    b.buildPerspectiveMatrix(60, 1.5f, 1, 10);
    // Multiplying by a three-component vector applies the translation but does not divide by w.
    // Here w would be 3, yet x stays m[0] * 1. Code that needs projected coordinates has to use
    // TVec4 and divide itself.
    TVec3<float> q = b * TVec3<float>(1, 2, -3);
    EXPECT_FLOAT_EQ(q.x, b.m[0]);
    EXPECT_FLOAT_EQ(q.y, b.m[5] * 2);
    EXPECT_FLOAT_EQ(q.z, b.m[10] * -3 + b.m[14]);
}

TEST(Matrix4x4, CameraMatrices)
{
    // No eye sits straight above or below the target. There the view direction would be parallel
    // to up and their cross product, needed for the side axis, would vanish.
    const TVec3<float> eyes[] = { { 0, 0, 5 }, { 3, 2, -4 }, { -1, 7, 2 } };
    const TVec3<float> target(0.5f, 0.2f, -0.3f), up(0, 1, 0);
    for (const auto& eye : eyes)
    {
        Matrix4x4 v;
        v.lookAt(eye, target, up);
        EXPECT_TRUE(near4(v, glm::lookAtRH(glm::vec3(eye.x, eye.y, eye.z), glm::vec3(target.x, target.y, target.z),
                                           glm::vec3(0, 1, 0)),
                          1e-5f));
        Matrix4x4 p;
        // lookAt yields a view matrix, from world to camera, with the camera facing -z. pointAt
        // instead places an object in the world: its translation is the eye itself and its +z axis
        // points at the target. The two are not inverses of each other.
        p.pointAt(eye, target, up);
        EXPECT_EQ(p.getTranslation(), eye);
        TVec3<float> z = p.getZAxis(), dir = target - eye;
        dir.normalize();
        EXPECT_NEAR(z.dot(dir), 1.0f, 1e-5f);
    }
}

TEST(Matrix4x4, ShearsUseDegrees)
{
    Matrix4x4 s;
    // The tangent of 45 degrees is 1, so y gains the full x and (2, 0, 0) gets y = 2. In shear2D
    // the first angle lands in m[4] instead, the weight of y in the resulting x.
    s.shearingX(45, 0);
    TVec3<float> p = s * TVec3<float>(2, 0, 0);
    EXPECT_NEAR(p.y, 2.0f, 1e-3f);
    s.shear2D(45, 0);
    EXPECT_NEAR(s.m[4], 1.0f, 1e-3f);
}

TEST(Matrix4x4, DecomposeRoundTrip)
{
    for (float rx : { -1.2f, -0.3f, 0.1f, 0.9f })
        for (float ry : angleGrid())
            for (float rz : { -2.5f, 0.3f, 1.4f })
                for (TVec3<float> s : { TVec3<float>(2, 3, 4), TVec3<float>(-2, 3, 4), TVec3<float>(0.5f, 0.5f, 1) })
                {
                    Matrix4x4 m;
                    // The x angles stay inside -pi/2 to pi/2, away from the poles where the other
                    // two angles stop being unique.
                    m.buildTRS({ 1, 2, 3 }, { rx, ry, rz }, s);
                    TVec3<float> t, r, sc;
                    m.decompose(&t, &r, &sc);
                    EXPECT_NEAR(t.y, 2, 1e-5f);
                    // A mirrored matrix does not tell which axis was flipped. The case with scale
                    // -2 requires decompose to put the minus sign on x.
                    EXPECT_NEAR(sc.x, s.x, 1e-4f);
                    EXPECT_NEAR(sc.z, s.z, 1e-4f);
                    Matrix4x4 again;
                    // Angles near a half turn can come back with the opposite sign and still mean
                    // the same rotation, so the rebuilt matrix is compared rather than the angles.
                    again.buildTRS(t, r, sc);
                    EXPECT_TRUE(near4(again, toGlm(m), 1e-4f));
                    EXPECT_EQ(m.getRotation(), r);
                }
    Matrix4x4 m;
    m.buildTRS({ 1, 2, 3 }, { 0.1f, 0.2f, 0.3f }, { 2, 3, 4 });
    TVec3<float> r;
    // Each output is optional: a null pointer skips that part.
    m.decompose(nullptr, &r, nullptr);
    EXPECT_NEAR(r.x, 0.1f, 1e-5f);
    EXPECT_NEAR(r.y, 0.2f, 1e-5f);
    EXPECT_NEAR(r.z, 0.3f, 1e-5f);

    Matrix4x4 lock;
    // With x at a quarter turn, y and z turn about the same line and cannot be told apart.
    // decompose settles this by reporting y as 0.
    lock.buildR(kPi / 2, 0.4f, 0.2f);
    lock.decompose(nullptr, &r, nullptr);
    EXPECT_EQ(r.y, 0.0f);

    Matrix4x4 flat;
    // An axis of zero length carries no direction, so the rotation is reported as zero angles
    // instead of NaNs.
    flat.scaling(0, 1, 1);
    EXPECT_EQ(flat.getRotation(), TVec3<float>(0, 0, 0));
}

TEST(Matrix4x4, EmbedsTwoDimensionalTransform)
{
    Matrix3x3 a;
    a.translate(5, 6);
    a.rotate(0.4f);
    // The 2D translation moves to the fourth column and the third axis stays untouched, so z = 7
    // passes through unchanged.
    Matrix4x4 m(a);
    TVec2<float> p2 = a * TVec2<float>(2, -1);
    TVec3<float> p3 = m * TVec3<float>(2, -1, 7);
    EXPECT_NEAR(p3.x, p2.x, 1e-5f);
    EXPECT_NEAR(p3.y, p2.y, 1e-5f);
    EXPECT_NEAR(p3.z, 7, 1e-6f);
}

TEST(Matrix4x4, ScaleQueries)
{
    Matrix4x4 m;
    m.buildTRS({ 1, 2, 3 }, { 0.3f, 0.2f, 0.1f }, { 2, 3, 4 });
    TVec3<float> s = m.getScale();
    EXPECT_NEAR(s.y, 3, 1e-5f);
    // unscaled returns a new matrix with unit-length axes and the old translation; m keeps its
    // scale.
    Matrix4x4 u = m.unscaled();
    EXPECT_NEAR(u.getScale().z, 1, 1e-5f);
    EXPECT_EQ(u.getTranslation(), m.getTranslation());
    EXPECT_FLOAT_EQ(Matrix4x4().trace(), 4);
    EXPECT_FLOAT_EQ(Matrix4x4().trace33(), 3);
}

TEST(Matrix4x4, TextForms)
{
    Matrix4x4 id;
    // Here the one-line form puts two spaces between all rows, unlike the 3x3 form with its three
    // before the last.
    EXPECT_EQ(id.toString(true), "1.00000 0.00000 0.00000 0.00000\n0.00000 1.00000 0.00000 0.00000\n"
                                 "0.00000 0.00000 1.00000 0.00000\n0.00000 0.00000 0.00000 1.00000\n");
    EXPECT_EQ(id.toString(false), "1.00000 0.00000 0.00000 0.00000  0.00000 1.00000 0.00000 0.00000  "
                                  "0.00000 0.00000 1.00000 0.00000  0.00000 0.00000 0.00000 1.00000");
}

// ---------------------------------------------------------------- quaternions

TEST(Quaternion, MatchesReferenceOverAngleGrid)
{
    const glm::vec3 axes[] = { X, Y, Z, glm::normalize(glm::vec3(1, 1, 1)), glm::normalize(glm::vec3(-2, 0.5f, 3)) };
    for (const auto& ax : axes)
        for (float a : angleGrid())
        {
            Quaternion q({ ax.x, ax.y, ax.z }, a);
            glm::quat g = glm::angleAxis(a, ax);
            // Our constructor takes x, y, z, w, whereas glm::quat is built with w first. Going
            // through the named members avoids mixing up the two orders.
            EXPECT_EQ(q, Quaternion(g.x, g.y, g.z, g.w));
            Matrix4x4 m;
            q.getMatrix4x4(&m);
            EXPECT_TRUE(near4(m, glm::mat4_cast(g)));
            EXPECT_TRUE(near4(Matrix4x4(q), glm::mat4_cast(g)));
            // the quaternion's rotation is the one of the rotation builders
            EXPECT_TRUE(near4(m, R(a, ax), 1e-4f));

            TVec3<float> v = q * TVec3<float>(0.3f, -1, 2);
            glm::vec3 gv = g * glm::vec3(0.3f, -1, 2);
            EXPECT_NEAR(v.x, gv.x, 1e-5f);
            EXPECT_NEAR(v.y, gv.y, 1e-5f);
            EXPECT_NEAR(v.z, gv.z, 1e-5f);

            // Reading a quaternion back from a matrix loses its sign, hence the comparison as
            // rotations.
            Quaternion back(m);
            EXPECT_TRUE(sameRotation(back, q)) << a;

            Quaternion other({ 0, 1, 0 }, 0.7f - a);
            glm::quat go = glm::angleAxis(0.7f - a, Y);
            glm::quat gp = g * go;
            EXPECT_EQ(q * other, Quaternion(gp.x, gp.y, gp.z, gp.w));
            Quaternion acc(q);
            // The compound form multiplies on the right, so other acts before q, just as in q *
            // other.
            acc *= other;
            EXPECT_EQ(acc, q * other);
        }
}

TEST(Quaternion, EulerComposesXYZ)
{
    for (float x : angleGrid())
        for (float y : { -1.0f, 0.2f, 2.5f })
            for (float z : { -2.0f, 0.0f, 0.6f })
            {
                // Three floats mean X * Y * Z, so z acts first. That differs from the Y * X * Z of
                // the matrix builders: the same three angles generally give another rotation
                // there.
                Quaternion q(x, y, z);
                glm::quat g = glm::angleAxis(x, X) * glm::angleAxis(y, Y) * glm::angleAxis(z, Z);
                EXPECT_EQ(q, Quaternion(g.x, g.y, g.z, g.w));
            }
    EXPECT_EQ(Quaternion(0.0f, 0.0f, 0.8f), Quaternion(TVec3<float>(0, 0, 1), 0.8f));
}

TEST(Quaternion, XYZRotationRebuildsTheRotation)
{
    // The angles undo y * z * x (x acts first), also at and near the poles of z.
    for (float x : angleGrid())
        for (float y : { -2.0f, -0.3f, 0.9f })
            for (float z : { -kPi / 2, -1.2f, 0.0f, 0.7f, kPi / 2 - 1e-4f, kPi / 2 })
            {
                // At z = pi/2 only a combination of x and y is determined, so the rebuilt rotation
                // is compared, not the angles. In float the sine of pi/2 - 1e-4 already rounds to
                // 1, which hides errors of that size in z; the 2e-3 tolerance leaves room for
                // this.
                Quaternion q = Quaternion({ 0, 1, 0 }, y) * Quaternion({ 0, 0, 1 }, z) * Quaternion({ 1, 0, 0 }, x);
                TVec3<float> r = q.getXYZRotation();
                Quaternion again =
                    Quaternion({ 0, 1, 0 }, r.y) * Quaternion({ 0, 0, 1 }, r.z) * Quaternion({ 1, 0, 0 }, r.x);
                Matrix4x4 a, b;
                q.getMatrix4x4(&a);
                again.getMatrix4x4(&b);
                EXPECT_TRUE(near4(a, toGlm(b), 2e-3f)) << x << " " << y << " " << z;
            }
}

TEST(Quaternion, FromMatrixSpecialCases)
{
    // The braces matter: with Matrix4x4() in their place this line would declare a function
    // instead of a variable.
    Quaternion q(Matrix4x4{});
    EXPECT_EQ(q, Quaternion());
    Matrix4x4 half;
    // A half turn has w = 0, so the vector part cannot be found by dividing by w. The sign of the
    // result is arbitrary.
    half.rotationX(kPi);
    EXPECT_TRUE(sameRotation(Quaternion(half), Quaternion(1, 0, 0, 0)));
}

TEST(Quaternion, AxisAngleQueries)
{
    Quaternion id;
    EXPECT_EQ(id.getAxis(), TVec3<float>(0, 0, 0));
    // The identity has no axis to turn about, so setAngle changes just w, to cos(0.5). The result
    // is not of unit length.
    id.setAngle(1);
    EXPECT_EQ(id, Quaternion(0, 0, 0, std::cos(0.5f)));
    Quaternion q({ 0, 0, 1 }, 1.2f);
    EXPECT_NEAR(q.getAngle(), 1.2f, 1e-5f);
    EXPECT_NEAR(q.getAxis().z, 1.0f, 1e-5f);
    q.scaleAngle(0.5f);
    EXPECT_EQ(q, Quaternion(TVec3<float>(0, 0, 1), 0.6f));
    Quaternion r(1, 2, 3, 4);
    // Here the squared length is 30. The inverse has to divide by it to get back to the identity,
    // while the conjugate merely flips the signs of x, y and z.
    EXPECT_EQ(r * r.inverse(), Quaternion());
    EXPECT_EQ(r.conjugate(), Quaternion(-1, -2, -3, 4));
    EXPECT_NEAR(r.getUnit().magnitude(), 1.0f, 1e-6f);
    Quaternion zero(0, 0, 0, 0);
    zero.normalize();
    EXPECT_EQ(zero, Quaternion(0, 0, 0, 0)); // no NaNs from a zero length
}

TEST(Quaternion, Direction)
{
    Quaternion q;
    // The result turns the given vector onto +z, not +z onto the vector. For -z the cross product
    // with +z vanishes and gives no axis, so a half turn about y is used.
    q.direction({ 0, 0, -1 });
    EXPECT_EQ(q, Quaternion(0, 1, 0, 0));
    q.direction({ 0, 0, 1 });
    EXPECT_EQ(q, Quaternion());
    for (TVec3<float> v : { TVec3<float>(1, 0, 0), TVec3<float>(0.6f, 0, 0.8f), TVec3<float>(0, -0.8f, -0.6f) })
    {
        q.direction(v);
        TVec3<float> r = q * v;
        EXPECT_NEAR(r.z, 1.0f, 1e-5f);
    }
}

TEST(Quaternion, SlerpAgainstReference)
{
    Quaternion a({ 0, 0, 1 }, 0.0f), b(0, 0, 1, 0); // exact half turn: both arcs are equal
    // The dot product of the two is exactly 0, and neither end is negated in that case: the
    // midpoint is a quarter turn forwards, not backwards.
    EXPECT_TRUE(sameRotation(slerp(a, b, 0.5f, 0.001f), Quaternion(TVec3<float>(0, 0, 1), kPi / 2)));
    EXPECT_EQ(slerp(a, a, 0.5f, 0.001f), a);
    EXPECT_EQ(slerp(a, a, 0.5f, 0.0f), a); // equal rotations and no threshold: no 0/0
    // t is clamped to 0 to 1, so values outside return the nearer end instead of extrapolating.
    EXPECT_EQ(slerp(a, b, -1, 0.001f), a);
    EXPECT_EQ(slerp(a, b, 2, 0.001f), b);
    const glm::vec3 ax = glm::normalize(glm::vec3(1, 2, -1));
    // At 4.5 radians the dot product with p is about -0.57, so this case covers the negation of
    // one end that keeps the path on the shorter arc.
    for (float t : { 0.1f, 0.25f, 0.5f, 0.9f })
        for (float angle : { 0.5f, 2.0f, 3.0f, 4.5f })
        {
            Quaternion p({ 1, 0, 0 }, 0.3f), q({ ax.x, ax.y, ax.z }, angle);
            glm::quat g = glm::slerp(glm::angleAxis(0.3f, X), glm::angleAxis(angle, ax), t);
            EXPECT_TRUE(sameRotation(slerp(p, q, t, 0.001f), Quaternion(g.x, g.y, g.z, g.w))) << t << " " << angle;
        }
    Quaternion r;
    // lerp blends the components and does not normalise: the result has length 0.707, so callers
    // that need a rotation must normalise it.
    lerp(&r, Quaternion(0, 0, 0, 1), Quaternion(1, 0, 0, 0), 0.5f);
    EXPECT_EQ(r, Quaternion(0.5f, 0, 0, 0.5f));
}

TEST(Quaternion, EqualityTolerance)
{
    // Normalised, both would be the identity, but == compares components, so a different length
    // makes them unequal.
    Quaternion a(0, 0, 0, 1), b(0, 0, 0, 1.1f);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
}

TEST(Matrix4x4, FromQuaternionScalesWholeAxes)
{
    for (float a : angleGrid())
    {
        glm::vec3 ax = glm::normalize(glm::vec3(0.3f, 1, -0.5f));
        Quaternion q({ ax.x, ax.y, ax.z }, a);
        // Arguments are rotation, translation, scale, but the product is T * R * S. The scale acts
        // first and so stretches each rotated axis as a whole column.
        Matrix4x4 m(q, { 1, -2, 3 }, { 2, 0.5f, 3 });
        glm::mat4 g = glm::translate(glm::mat4(1), glm::vec3(1, -2, 3)) * glm::mat4_cast(glm::angleAxis(a, ax)) *
                      glm::scale(glm::mat4(1), glm::vec3(2, 0.5f, 3));
        EXPECT_TRUE(near4(m, g));
    }
}
