/*
 * Implements 3x3 matrices for 2D transforms, stored column by column, so the translation sits in
 * m[6] and m[7] and points are column vectors. The setters overwrite the whole matrix, whereas
 * translate, rotate, scale and their pre forms build a temporary matrix and combine it with the
 * current one. The order of those calls therefore matters.
 */
#include "math/ZKMatrix3x3.h"

#include "core/text/ZKStringUtils.h"

#include <cmath>
#include <cstring>

namespace zk {

void Matrix3x3::set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8)
{
    m[0] = m0, m[1] = m1, m[2] = m2;
    m[3] = m3, m[4] = m4, m[5] = m5;
    m[6] = m6, m[7] = m7, m[8] = m8;
}

// Copies at most nine values; with a smaller n the remaining entries keep what they had.
void Matrix3x3::set(const float* v, int n)
{
    for (int i = 0; i < n && i < 9; ++i)
        m[i] = v[i];
}

void Matrix3x3::identity() { set(1, 0, 0, 0, 1, 0, 0, 0, 1); }
void Matrix3x3::zero() { set(0, 0, 0, 0, 0, 0, 0, 0, 0); }

const Matrix3x3& Matrix3x3::identityMatrix()
{
    static const Matrix3x3 id;
    return id;
}

void Matrix3x3::translation(float tx, float ty)
{
    identity();
    m[6] = tx;
    m[7] = ty;
}

Matrix3x3 Matrix3x3::translationMatrix(float tx, float ty)
{
    Matrix3x3 r;
    r.translation(tx, ty);
    return r;
}

void Matrix3x3::scaling(float sx, float sy) { set(sx, 0, 0, 0, sy, 0, 0, 0, 1); }

// The angle is in radians and turns the x axis towards the y axis: a quarter turn sends (1, 0) to
// (0, 1).
void Matrix3x3::rotation(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    set(c, s, 0, -s, c, 0, 0, 0, 1);
}

// In a * b, b acts on a point first. The result is built in r because both operands are still
// being read.
Matrix3x3 Matrix3x3::operator*(const Matrix3x3& o) const
{
    Matrix3x3 r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.m[3 * c + row] = m[row] * o.m[3 * c] + m[3 + row] * o.m[3 * c + 1] + m[6 + row] * o.m[3 * c + 2];
    return r;
}

// getFittingMatrix relies on multiply putting the new step on the right, so that it reaches a
// point before the steps already stored.
void Matrix3x3::translate(float tx, float ty) { multiply(translationMatrix(tx, ty)); }

void Matrix3x3::rotate(float angle)
{
    Matrix3x3 r;
    r.rotation(angle);
    multiply(r);
}

void Matrix3x3::scale(float sx, float sy)
{
    Matrix3x3 s;
    s.scaling(sx, sy);
    multiply(s);
}

void Matrix3x3::preTranslate(float tx, float ty) { preMultiply(translationMatrix(tx, ty)); }

void Matrix3x3::preRotate(float angle)
{
    Matrix3x3 r;
    r.rotation(angle);
    preMultiply(r);
}

void Matrix3x3::preScale(float sx, float sy)
{
    Matrix3x3 s;
    s.scaling(sx, sy);
    preMultiply(s);
}

Matrix3x3 Matrix3x3::operator+(const Matrix3x3& o) const { Matrix3x3 r(*this); r += o; return r; }
Matrix3x3 Matrix3x3::operator-(const Matrix3x3& o) const { Matrix3x3 r(*this); r -= o; return r; }
Matrix3x3& Matrix3x3::operator+=(const Matrix3x3& o) { for (int i = 0; i < 9; ++i) m[i] += o.m[i]; return *this; }
Matrix3x3& Matrix3x3::operator-=(const Matrix3x3& o) { for (int i = 0; i < 9; ++i) m[i] -= o.m[i]; return *this; }
Matrix3x3 Matrix3x3::operator*(float f) const { Matrix3x3 r(*this); r *= f; return r; }
Matrix3x3 Matrix3x3::operator/(float f) const { Matrix3x3 r(*this); r /= f; return r; }
// Touches all nine entries, m[8] included, unlike scale(f, f), which leaves the bottom-right entry
// of its factor at 1.
Matrix3x3& Matrix3x3::operator*=(float f) { for (float& v : m) v *= f; return *this; }
Matrix3x3& Matrix3x3::operator/=(float f) { for (float& v : m) v /= f; return *this; }
Matrix3x3 Matrix3x3::operator-() const { Matrix3x3 r(*this); for (float& v : r.m) v = -v; return r; }

float Matrix3x3::determinant() const
{
    // Expands along the first column; scaling(2, 3) gives 6, the factor by which areas grow.
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

void Matrix3x3::transpose() { *this = transposed(); }

Matrix3x3 Matrix3x3::transposed() const { return Matrix3x3(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]); }

void Matrix3x3::invert(float tolerance)
{
    float d = determinant();
    // Callers get no signal when the identity replaces a near-singular matrix. The limit is
    // absolute: a uniform scale of 0.01 has determinant 0.0001 and would be dropped at a tolerance
    // of 0.001. The comparison is strict, so only a positive tolerance catches a determinant of 0.
    if (std::fabs(d) < tolerance)
    {
        identity();
        return;
    }
    const float* a = m;
    // The transposed cofactors over the determinant; they go into r first because a points at the
    // entries being replaced.
    Matrix3x3 r((a[4] * a[8] - a[5] * a[7]) / d, (a[2] * a[7] - a[1] * a[8]) / d, (a[1] * a[5] - a[2] * a[4]) / d,
                (a[5] * a[6] - a[3] * a[8]) / d, (a[0] * a[8] - a[2] * a[6]) / d, (a[2] * a[3] - a[0] * a[5]) / d,
                (a[3] * a[7] - a[4] * a[6]) / d, (a[1] * a[6] - a[0] * a[7]) / d, (a[0] * a[4] - a[1] * a[3]) / d);
    *this = r;
}

Matrix3x3 Matrix3x3::inverted(float tolerance) const
{
    Matrix3x3 r(*this);
    r.invert(tolerance);
    return r;
}

bool Matrix3x3::operator==(const Matrix3x3& o) const
{
    // The negated test makes NaN unequal to everything, itself included. Equality within a
    // tolerance is not transitive: 0 equals 0.000008, which equals 0.000016, yet the outer two
    // differ.
    for (int i = 0; i < 9; ++i)
        if (!(std::fabs(m[i] - o.m[i]) < 1e-5f))
            return false;
    return true;
}

std::string Matrix3x3::toString(bool multiline) const
{
    const char* fmt = multiline ? "%.5f %.5f %.5f\n%.5f %.5f %.5f\n%.5f %.5f %.5f\n"
                                : "%.5f %.5f %.5f  %.5f %.5f %.5f   %.5f %.5f %.5f";
    std::string out;
    // Entries are picked row by row from column storage, so a translation by (5, 7) shows 5 and 7
    // at the ends of the first two rows.
    stdPrintf(out, fmt, m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
    return out;
}

} // namespace zk
