/*
 * Builds, combines, inverts and takes apart column-major 4x4 transforms. Builders overwrite the
 * whole matrix; the incremental calls build a temporary with them and multiply it in on the right,
 * or on the left for the pre* forms. Inversion and determinant share the minor helpers, and
 * decompose and getRotation share the scale and angle helpers. Those angle helpers assume the
 * rotation order of rotationZXY, so the two must change together. Rotation angles are in radians,
 * but shears and buildPerspectiveMatrix take degrees.
 */
#include "math/ZKMatrix4x4.h"

#include "core/text/ZKStringUtils.h"
#include "math/ZKQuaternion.h"

#include <cmath>

namespace zk {

namespace {

// Rounded to six decimals: 180 degrees gives 3.14154, so converted angles are very slightly short.
constexpr float kDegToRad = 0.017453f;

Matrix4x4 makeRotX(float a) { Matrix4x4 r; r.rotationX(a); return r; }
Matrix4x4 makeRotY(float a) { Matrix4x4 r; r.rotationY(a); return r; }
Matrix4x4 makeRotZ(float a) { Matrix4x4 r; r.rotationZ(a); return r; }

} // namespace

Matrix4x4::Matrix4x4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
                     float m9, float m10, float m11, float m12, float m13, float m14, float m15)
{
    set(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15);
}

Matrix4x4::Matrix4x4(const Matrix3x3& a)
{
    // The 2D bottom row goes to the 4D bottom row and the 2D translation to m[12] and m[13]. The z
    // row and column are not assigned below, so they need the identity first.
    identity();
    m[0] = a[0], m[1] = a[1], m[3] = a[2];
    m[4] = a[3], m[5] = a[4], m[7] = a[5];
    m[12] = a[6], m[13] = a[7], m[15] = a[8];
}

Matrix4x4::Matrix4x4(const Quaternion& q) { q.getMatrix4x4(this); }

Matrix4x4::Matrix4x4(const Quaternion& q, const TVec3<float>& translation, const TVec3<float>& scale)
{
    fromQuaternion(q, translation, scale);
}

// T * R(q) * S: every rotation column is scaled, not just the diagonal, so a non-uniform scale
// of a rotated object stays a true scale along its own axes.
void Matrix4x4::fromQuaternion(const Quaternion& q, const TVec3<float>& translation, const TVec3<float>& scale)
{
    // The quaternion matrix must be written first, since the loop scales its columns in place.
    q.getMatrix4x4(this);
    for (int r = 0; r < 3; ++r)
    {
        // Column 0 is the rotated x axis, so it takes scale.x alone; the next two follow suit.
        // Scaling rows instead would stretch along the parent's axes.
        m[r] *= scale.x;
        m[4 + r] *= scale.y;
        m[8 + r] *= scale.z;
    }
    // Set after the scaling and outside its loop, so the translation is not scaled.
    m[12] = translation.x, m[13] = translation.y, m[14] = translation.z;
}

void Matrix4x4::set(const float* v, int n)
{
    // Entries beyond n keep their old values, and a count above 16 is cut to 16. With n = 12 the
    // translation column stays as it was.
    for (int i = 0; i < n && i < 16; ++i)
        m[i] = v[i];
}

void Matrix4x4::set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
                    float m9, float m10, float m11, float m12, float m13, float m14, float m15)
{
    const float v[16] = { m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15 };
    set(v, 16);
}

void Matrix4x4::identity()
{
    // Diagonal entries sit at 0, 5, 10 and 15, which are the multiples of 5.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Matrix4x4::zero()
{
    for (float& v : m)
        v = 0.0f;
}

void Matrix4x4::setRotation(const float* nine)
{
    // The source is packed three floats per column and the target four, hence the two strides.
    // Translation and bottom row stay untouched.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m[4 * c + r] = nine[3 * c + r];
}

void Matrix4x4::setRotation(const Matrix4x4& o)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m[4 * c + r] = o.m[4 * c + r];
}

void Matrix4x4::rotationX(float a)
{
    identity();
    float c = std::cos(a), s = std::sin(a);
    // A positive angle turns +y towards +z: at 90 degrees column 1 becomes (0, 0, 1).
    m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
}

void Matrix4x4::rotationY(float a)
{
    identity();
    float c = std::cos(a), s = std::sin(a);
    // A positive angle turns +z towards +x, so the minus sign sits in column 0 here.
    m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
}

void Matrix4x4::rotationZ(float a)
{
    identity();
    float c = std::cos(a), s = std::sin(a);
    m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
}

// The rightmost factor acts first on a vector: z, then x, then y. anglesFromScaled undoes exactly
// this product.
void Matrix4x4::rotationZXY(float x, float y, float z) { *this = makeRotY(y) * makeRotX(x) * makeRotZ(z); }

// The reverse order, y first and z last. getRotation does not return the angles for this form.
void Matrix4x4::rotationYXZ(float x, float y, float z) { *this = makeRotZ(z) * makeRotX(x) * makeRotY(y); }

void Matrix4x4::axisRotation(float angle, const TVec3<float>& axis)
{
    identity();
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    m[0] = x * x * t + c, m[4] = x * y * t + z * s, m[8] = x * z * t - y * s;
    m[1] = x * y * t - z * s, m[5] = y * y * t + c, m[9] = y * z * t + x * s;
    m[2] = x * z * t + y * s, m[6] = y * z * t - x * s, m[10] = z * z * t + c;
}

void Matrix4x4::translation(float x, float y, float z)
{
    identity();
    m[12] = x, m[13] = y, m[14] = z;
}

void Matrix4x4::scaling(float x, float y, float z)
{
    identity();
    m[0] = x, m[5] = y, m[10] = z;
}

void Matrix4x4::shearingX(float a, float b)
{
    identity();
    // Adds multiples of x to y and z: with a = 45 degrees, y grows by about x. The other shears
    // work the same way from their own source axis.
    m[1] = std::tan(a * kDegToRad), m[2] = std::tan(b * kDegToRad);
}

void Matrix4x4::shearingY(float a, float b)
{
    identity();
    m[4] = std::tan(a * kDegToRad), m[6] = std::tan(b * kDegToRad);
}

void Matrix4x4::shearingZ(float a, float b)
{
    identity();
    m[8] = std::tan(a * kDegToRad), m[9] = std::tan(b * kDegToRad);
}

void Matrix4x4::shear2D(float a, float b)
{
    identity();
    // Here a slants x along y and b slants y along x, both within the plane.
    m[4] = std::tan(a * kDegToRad), m[1] = std::tan(b * kDegToRad);
}

void Matrix4x4::perspective(float fovY, float aspect, float n, float f, bool reversed)
{
    // m[15] has to be 0 so that w becomes -z, through the -1 in m[11]; starting from identity
    // would add 1 to w.
    zero();
    // fovY is in radians here, unlike in buildPerspectiveMatrix.
    float t = std::tan(fovY * 0.5f);
    m[0] = (1.0f / t) / aspect;
    m[5] = 1.0f / t;
    m[11] = -1.0f;
    if (reversed)
    {
        // Near maps to depth 1 and far to 0. With n = 1, f = 3: m[10] = 0.5, m[14] = 1.5, so z =
        // -1 gives 1 / 1 and z = -3 gives 0 / 3.
        m[10] = n / (f - n);
        m[14] = n * f / (f - n);
    }
    else
    {
        // Near maps to 0 and far to 1. With n = 1, f = 3 both entries are -1.5, so z = -1 gives 0
        // and z = -3 gives 3 / 3 = 1.
        m[10] = f / (n - f);
        m[14] = n * f / (n - f);
    }
}

void Matrix4x4::orthoOffCenter(float left, float right, float bottom, float top, float n, float f)
{
    zero();
    // Maps left..right and bottom..top to -1..1, and z from -n to -f to depth 0..1. For left = 0,
    // right = 800, x is scaled by 0.0025 and moved by -1. Opposite bounds must differ, as must n
    // and f.
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = 1.0f / (n - f);
    m[12] = (left + right) / (left - right);
    m[13] = (bottom + top) / (bottom - top);
    m[14] = n / (n - f);
    m[15] = 1.0f;
}

void Matrix4x4::ortho(float w, float h, float n, float f) { orthoOffCenter(-w / 2, w / 2, -h / 2, h / 2, n, f); }

// Builds a right-handed orthonormal frame with F as its z axis. The up vector needs neither unit
// length nor a right angle to forward, but it must not be parallel to it: the cross product would
// be zero and leave no direction for R.
static void cameraAxes(Matrix4x4& out, const TVec3<float>& forward, const TVec3<float>& up)
{
    out.identity();
    TVec3<float> F = forward;
    F.normalize();
    TVec3<float> R = up.cross(F);
    TVec3<float> U = F.cross(R);
    R.normalize();
    U.normalize();
    out.setX(R);
    out.setY(U);
    out.setZ(F);
}

void Matrix4x4::pointAt(const TVec3<float>& eye, const TVec3<float>& target, const TVec3<float>& up)
{
    // The z axis points from eye to target, so this places an object facing the target; lookAt
    // builds the opposite, a view matrix.
    cameraAxes(*this, target - eye, up);
    setTrans(eye);
}

void Matrix4x4::lookAt(const TVec3<float>& eye, const TVec3<float>& target, const TVec3<float>& up)
{
    // The z axis points away from the target, because the camera looks down -z.
    cameraAxes(*this, eye - target, up);
    // Transposing inverts the orthonormal rotation. It must come before the translation, which
    // would otherwise end up in the bottom row.
    transpose();
    // Post-multiplied, so the eye is moved to the origin before the rotation acts.
    translate(-eye.x, -eye.y, -eye.z);
}

Matrix4x4& Matrix4x4::buildTRS(const TVec3<float>& t, const TVec3<float>& r, const TVec3<float>& s)
{
    // Starts afresh, then post-multiplies, giving T * Ry * Rx * Rz * S. That is the product
    // decompose takes apart; another order of these calls would break the round trip.
    translation(t);
    rotate(r);
    scale(s);
    return *this;
}

Matrix4x4& Matrix4x4::buildPerspectiveMatrix(float fovYDegrees, float aspect, float n, float f)
{
    zero();
    float t = std::tan(fovYDegrees * kDegToRad * 0.5f);
    m[0] = (1.0f / t) / aspect;
    m[5] = 1.0f / t;
    // The same depth range as perspective without reversal: near 0, far 1.
    m[10] = -f / (f - n);
    m[14] = -(n * f) / (f - n);
    m[11] = -1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::buildOrthoMatrix(float w, float h, float depth)
{
    zero();
    m[0] = 2.0f / w;
    m[5] = 2.0f / h;
    // Centred on the origin with depth -1..1: z = -depth / 2 maps to 1 and z = depth / 2 to -1.
    // The overload with n and f uses 0..1 instead.
    m[10] = -2.0f / depth;
    m[15] = 1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::buildOrthoMatrix(float x, float y, float w, float h, float n, float f)
{
    zero();
    float right = x + w, bottom = y + h;
    m[0] = 2.0f / (right - x);
    // y grows downwards: y maps to 1 and y + h to -1. For y = 0, h = 600 the factor is -1/300 and
    // the offset 1.
    m[5] = 2.0f / (y - bottom);
    m[10] = 1.0f / (n - f);
    m[12] = (right + x) / (x - right);
    m[13] = (bottom + y) / (bottom - y);
    m[14] = n / (n - f);
    m[15] = 1.0f;
    return *this;
}

// The OpenGL frustum in the same column-major layout as every other builder (depth -1..1).
Matrix4x4& Matrix4x4::buildFrustrumMatrix(float left, float right, float bottom, float top, float n, float f)
{
    zero();
    m[0] = 2.0f * n / (right - left);
    m[5] = 2.0f * n / (top - bottom);
    // Shifts an off-centre window, whose bounds are measured on the near plane; a symmetric one
    // gives 0 here and in m[9].
    m[8] = (right + left) / (right - left);
    m[9] = (top + bottom) / (top - bottom);
    m[10] = -(f + n) / (f - n);
    m[11] = -1.0f;
    m[14] = -2.0f * f * n / (f - n);
    return *this;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const
{
    // Column c of the result is this matrix applied to column c of o. The separate result keeps
    // both operands readable when they are the same object.
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r.m[4 * c + row] = m[row] * o.m[4 * c] + m[4 + row] * o.m[4 * c + 1] + m[8 + row] * o.m[4 * c + 2] +
                               m[12 + row] * o.m[4 * c + 3];
    return r;
}

// Steps act in local space: after a scale by 2, translate(3, 0, 0) moves the origin by 6, while
// preTranslate moves it by 3.
void Matrix4x4::translate(float x, float y, float z) { Matrix4x4 t; t.translation(x, y, z); multiply(t); }
void Matrix4x4::rotate(float x, float y, float z) { Matrix4x4 t; t.rotationZXY(x, y, z); multiply(t); }
void Matrix4x4::scale(float x, float y, float z) { Matrix4x4 t; t.scaling(x, y, z); multiply(t); }
void Matrix4x4::rotateX(float a) { multiply(makeRotX(a)); }
void Matrix4x4::rotateY(float a) { multiply(makeRotY(a)); }
void Matrix4x4::rotateZ(float a) { multiply(makeRotZ(a)); }
void Matrix4x4::rotateYXZ(float x, float y, float z) { Matrix4x4 t; t.rotationYXZ(x, y, z); multiply(t); }
void Matrix4x4::preTranslate(float x, float y, float z) { Matrix4x4 t; t.translation(x, y, z); preMultiply(t); }
void Matrix4x4::preRotate(float x, float y, float z) { Matrix4x4 t; t.rotationZXY(x, y, z); preMultiply(t); }
void Matrix4x4::preScale(float x, float y, float z) { Matrix4x4 t; t.scaling(x, y, z); preMultiply(t); }
void Matrix4x4::preRotateX(float a) { preMultiply(makeRotX(a)); }
void Matrix4x4::preRotateY(float a) { preMultiply(makeRotY(a)); }
void Matrix4x4::preRotateZ(float a) { preMultiply(makeRotZ(a)); }
void Matrix4x4::preRotateYXZ(float x, float y, float z) { Matrix4x4 t; t.rotationYXZ(x, y, z); preMultiply(t); }

Matrix4x4 Matrix4x4::operator+(const Matrix4x4& o) const { Matrix4x4 r(*this); r += o; return r; }
Matrix4x4 Matrix4x4::operator-(const Matrix4x4& o) const { Matrix4x4 r(*this); r -= o; return r; }
Matrix4x4& Matrix4x4::operator+=(const Matrix4x4& o) { for (int i = 0; i < 16; ++i) m[i] += o.m[i]; return *this; }
Matrix4x4& Matrix4x4::operator-=(const Matrix4x4& o) { for (int i = 0; i < 16; ++i) m[i] -= o.m[i]; return *this; }
// Scales the bottom row too. A point divided by w is unchanged by that, but the TVec3 product
// ignores w and does see the factor.
Matrix4x4& Matrix4x4::operator*=(float f) { for (float& v : m) v *= f; return *this; }
Matrix4x4& Matrix4x4::operator/=(float f) { for (float& v : m) v /= f; return *this; }
Matrix4x4 Matrix4x4::operator-() const { Matrix4x4 r(*this); for (float& v : r.m) v = -v; return r; }

void m44submat(const float* m, float* result, int i, int j)
{
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
        {
            // Steps over the group left out: for i = 1, a = 0, 1, 2 reads groups 0, 2 and 3. In
            // this storage a group is a column and a position is a row.
            int ap = a + (a >= i ? 1 : 0);
            int bp = b + (b >= j ? 1 : 0);
            result[3 * a + b] = m[4 * ap + bp];
        }
}

float m33det(const float* m)
{
    // A transposed matrix has the same determinant, so the minor's layout does not matter.
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

float Matrix4x4::determinant() const
{
    // Expansion along the first column.
    float det = 0.0f, minor[9];
    for (int r = 0; r < 4; ++r)
    {
        m44submat(m, minor, 0, r);
        // The sign alternates down the column: plus for rows 0 and 2, minus for 1 and 3.
        float term = m[r] * m33det(minor);
        det += (r % 2 == 0) ? term : -term;
    }
    return det;
}

bool m44inverse(Matrix4x4* result, const Matrix4x4& m, float tolerance)
{
    float d = m.determinant();
    // The test is absolute and depends on scale: a uniform scale of 0.01 has determinant 0.000001
    // and is rejected by a tolerance of 0.00001. Only a positive tolerance catches a determinant
    // of 0.
    if (std::fabs(d) < tolerance)
    {
        result->identity();
        return false;
    }
    float minor[9];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            m44submat(m.m, minor, i, j);
            float cof = m33det(minor) / d;
            // The minor left out column i and row j, and its cofactor goes to row i, column j.
            // That swap is the transposition the adjugate needs.
            result->m[i + 4 * j] = ((i + j) % 2 == 0) ? cof : -cof;
        }
    return true;
}

TVec3<float> Matrix4x4::getScale() const
{
    // Lengths of the three axis columns, hence never negative; a mirror is lost here and recovered
    // by signedScale.
    return { std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]), std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]),
             std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]) };
}

Matrix4x4 Matrix4x4::unscaled() const
{
    TVec3<float> s = getScale();
    Matrix4x4 d;
    d.scaling(1.0f / s.x, 1.0f / s.y, 1.0f / s.z);
    // Multiplying on the right divides the axis columns and keeps the translation. No scale may be
    // 0, and a mirrored matrix stays mirrored.
    return *this * d;
}

void Matrix4x4::transpose() { *this = transposed(); }

Matrix4x4 Matrix4x4::transposed() const
{
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r.m[4 * row + c] = m[4 * c + row];
    return r;
}

bool Matrix4x4::invert(float tolerance)
{
    // The inverse is written entry by entry while its source is still being read, so it needs a
    // copy.
    Matrix4x4 copy(*this);
    return m44inverse(this, copy, tolerance);
}

Matrix4x4 Matrix4x4::inverted(float tolerance) const
{
    Matrix4x4 r;
    // The success flag is dropped: a singular matrix yields the identity, which callers can't tell
    // from a real result.
    m44inverse(&r, *this, tolerance);
    return r;
}

// Scale with the mirror folded into x, or false when a scale component is 0.
static bool signedScale(const Matrix4x4& mat, TVec3<float>& s)
{
    s = mat.getScale();
    if (s.x == 0.0f || s.y == 0.0f || s.z == 0.0f)
        return false;
    // Lengths can't show which axis was mirrored, so x stands in. A mirror in y is reported as a
    // mirror in x plus a half turn about z.
    if (mat.determinant() < 0.0f)
        s.x = -s.x;
    return true;
}

// Angles as rotationZXY takes them, for matrices built as T * Ry * Rx * Rz * S.
static TVec3<float> anglesFromScaled(const float* m, const TVec3<float>& s)
{
    TVec3<float> r;
    // In Ry * Rx * Rz this entry is -sin(x), once the column's scale is divided out.
    float r9 = m[9] / s.z;
    r.x = std::asin(-r9);
    float ar9 = std::fabs(r9);
    // Near x = +-90 degrees (from about 87.4) cos(x) vanishes, and y and z turn about the same
    // axis. Only their combination can be read, so y is set to 0 and z takes it all.
    if (ar9 > 0.999f && ar9 < 1.001f)
    {
        r.y = 0.0f;
        r.z = std::atan2(-m[4] / s.y, m[0] / s.x);
    }
    else
    {
        // Both arguments carry the same factor cos(x), positive here, so atan2 cancels it and
        // keeps the quadrant.
        r.y = std::atan2(m[8] / s.z, m[10] / s.z);
        r.z = std::atan2(m[1] / s.x, m[5] / s.y);
    }
    return r;
}

void Matrix4x4::decompose(TVec3<float>* translation, TVec3<float>* rotation, TVec3<float>* scale) const
{
    if (translation)
        *translation = getTranslation();
    TVec3<float> s;
    bool ok = signedScale(*this, s);
    if (scale)
        *scale = s;
    // With a zero scale the rotation output is left unwritten, though translation and scale are
    // still filled. Callers should set it beforehand. Null outputs are skipped.
    if (ok && rotation)
        *rotation = anglesFromScaled(m, s);
}

TVec3<float> Matrix4x4::getRotation() const
{
    TVec3<float> s;
    // Unlike decompose, a zero scale gives a defined result here: zero angles.
    if (!signedScale(*this, s))
        return { 0.0f, 0.0f, 0.0f };
    return anglesFromScaled(m, s);
}

bool Matrix4x4::operator==(const Matrix4x4& o) const
{
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(m[i] - o.m[i]) < 1e-5f))
            return false;
    return true;
}

std::string Matrix4x4::toString(bool multiline) const
{
    const char* fmt = multiline ? "%.5f %.5f %.5f %.5f\n%.5f %.5f %.5f %.5f\n%.5f %.5f %.5f %.5f\n%.5f %.5f %.5f %.5f\n"
                                : "%.5f %.5f %.5f %.5f  %.5f %.5f %.5f %.5f  %.5f %.5f %.5f %.5f  %.5f %.5f %.5f %.5f";
    std::string out;
    // Arguments step by four to print rows, so the translation appears at the end of the first
    // three rows. Only the multiline form ends with a newline.
    stdPrintf(out, fmt, m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14], m[3], m[7], m[11],
              m[15]);
    return out;
}

} // namespace zk
