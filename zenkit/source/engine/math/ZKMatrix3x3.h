/*
 * Holds a 2D affine transform in nine floats, with builders, post- and pre-multiplying steps,
 * arithmetic and inversion. Columns 0 and 1 are the images of the x and y axes and column 2 is the
 * translation. The vector overloads only forward to the float versions, so behaviour is changed
 * there. Matrix products come back by value, which lets multiply and preMultiply take the object
 * itself as operand.
 */
#pragma once

#include "math/ZKVector.h"

#include <string>

namespace zk {

// Homogeneous 2D transform, nine floats column by column; applies to column vectors (M * p).
class Matrix3x3
{
public:
    // Index is 3 * column + row: m[6] and m[7] hold the translation, while m[2], m[5] and m[8]
    // form the bottom row, 0 0 1 for an affine transform.
    float m[9];

    Matrix3x3() { identity(); }
    explicit Matrix3x3(const float* v) { set(v, 9); }
    Matrix3x3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8)
    {
        set(m0, m1, m2, m3, m4, m5, m6, m7, m8);
    }

    void set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8);
    // Needs nine readable floats. A const array goes through the overload with a count.
    void set(float* v) { set(v, 9); }
    void set(const float* v, int n);
    void identity();
    void zero();

    // Row comes first although storage runs by column: (0, 2) is m[6], the x translation. Indices
    // are not range checked.
    float& operator()(int row, int column) { return m[3 * column + row]; }
    const float& operator()(int row, int column) const { return m[3 * column + row]; }
    const float& operator[](int i) const { return m[i]; }

    // A view into m, not a copy: writing to it changes the matrix. It relies on TVec3<float> being
    // exactly three packed floats.
    TVec3<float>& col(int c) { return *reinterpret_cast<TVec3<float>*>(&m[3 * c]); }
    const TVec3<float>& col(int c) const { return *reinterpret_cast<const TVec3<float>*>(&m[3 * c]); }
    // These two-float views, like the setters below, leave the bottom row entry of their column
    // alone.
    TVec2<float>& x() { return *reinterpret_cast<TVec2<float>*>(&m[0]); }
    const TVec2<float>& x() const { return *reinterpret_cast<const TVec2<float>*>(&m[0]); }
    TVec2<float>& y() { return *reinterpret_cast<TVec2<float>*>(&m[3]); }
    const TVec2<float>& y() const { return *reinterpret_cast<const TVec2<float>*>(&m[3]); }
    TVec2<float>& trans() { return *reinterpret_cast<TVec2<float>*>(&m[6]); }
    const TVec2<float>& trans() const { return *reinterpret_cast<const TVec2<float>*>(&m[6]); }
    void setX(const TVec2<float>& v) { m[0] = v.x; m[1] = v.y; }
    void setY(const TVec2<float>& v) { m[3] = v.x; m[4] = v.y; }
    void setTrans(const TVec2<float>& v) { m[6] = v.x; m[7] = v.y; }

    static const Matrix3x3& identityMatrix();

    void translation(float tx, float ty);
    void translation(const TVec2<float>& t) { translation(t.x, t.y); }
    static Matrix3x3 translationMatrix(float tx, float ty);
    void scaling(float sx, float sy);
    void scaling(const TVec2<float>& s) { scaling(s.x, s.y); }
    void rotation(float angle);

    Matrix3x3 operator*(const Matrix3x3& o) const;
    void multiply(const Matrix3x3& o) { *this = *this * o; }
    Matrix3x3& operator*=(const Matrix3x3& o) { multiply(o); return *this; }
    // Here o acts after the existing transform, whereas multiply makes it act before.
    void preMultiply(const Matrix3x3& o) { *this = o * *this; }

    void translate(float tx, float ty);
    void translate(const TVec2<float>& t) { translate(t.x, t.y); }
    void rotate(float angle);
    void scale(float sx, float sy);
    void scale(float s) { scale(s, s); }
    void scale(const TVec2<float>& s) { scale(s.x, s.y); }
    void preTranslate(float tx, float ty);
    void preTranslate(const TVec2<float>& t) { preTranslate(t.x, t.y); }
    void preRotate(float angle);
    void preScale(float sx, float sy);
    void preScale(const TVec2<float>& s) { preScale(s.x, s.y); }

    // Affine transform of a point: the third row is ignored and nothing is divided.
    TVec2<float> operator*(const TVec2<float>& p) const
    {
        // With plain axes and translation (10, 20), the point (1, 2) becomes (11, 22).
        return { m[0] * p.x + m[3] * p.y + m[6], m[1] * p.x + m[4] * p.y + m[7] };
    }

    Matrix3x3 operator+(const Matrix3x3& o) const;
    Matrix3x3 operator-(const Matrix3x3& o) const;
    Matrix3x3& operator+=(const Matrix3x3& o);
    Matrix3x3& operator-=(const Matrix3x3& o);
    Matrix3x3 operator*(float f) const;
    Matrix3x3 operator/(float f) const;
    Matrix3x3& operator*=(float f);
    Matrix3x3& operator/=(float f);
    Matrix3x3 operator-() const;

    float trace() const { return m[0] + m[4] + m[8]; }
    // Equals the full determinant when the bottom row is 0 0 1; a negative value means the
    // transform mirrors.
    float det22() const { return m[0] * m[4] - m[3] * m[1]; }
    float determinant() const;
    void transpose();
    Matrix3x3 transposed() const;
    // A determinant below the tolerance turns the matrix into the identity, without an error.
    void invert(float tolerance);
    Matrix3x3 inverted(float tolerance) const;

    bool operator==(const Matrix3x3& o) const;
    bool operator!=(const Matrix3x3& o) const { return !(*this == o); }

    std::string toString(bool multiline) const;
};

} // namespace zk
