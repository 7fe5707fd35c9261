/*
 * Declares the 4x4 transform used for placing objects, for cameras and for projections. A matrix
 * is usually started with a builder, which discards the old contents, then refined with translate,
 * rotate and scale, and finally applied to vectors with operator*. Vector overloads forward to the
 * float versions, and the rotate and rotation names without a suffix mean the ZXY order.
 * Projections need the TVec4 product, since the TVec3 one drops w. The free functions below the
 * class work on raw float arrays or serve inversion.
 */
#pragma once

#include "math/ZKMatrix3x3.h"
#include "math/ZKVector.h"

#include <string>

namespace zk {

// A forward declaration is enough, because this header only takes quaternions by reference.
class Quaternion;

// 3D transform and projection, sixteen floats column by column, handed to OpenGL as is.
// Applies to column vectors (M * v); translate/rotate/scale post-multiply, pre* forms pre-multiply.
class Matrix4x4
{
public:
    // m[0..2], m[4..6] and m[8..10] are the x, y and z axes, and m[12..14] is the translation.
    // m[3], m[7], m[11] and m[15] form the bottom row, 0 0 0 1 for an affine transform. The
    // builders write these indices directly, so the layout can't change in one place only.
    float m[16];

    Matrix4x4() { identity(); }
    // Reads sixteen floats, so a shorter array must go through set with a count.
    explicit Matrix4x4(const float* v) { set(v, 16); }
    Matrix4x4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9,
              float m10, float m11, float m12, float m13, float m14, float m15);
    explicit Matrix4x4(const Matrix3x3& a);
    explicit Matrix4x4(const Quaternion& q);
    Matrix4x4(const Quaternion& q, const TVec3<float>& translation, const TVec3<float>& scale);

    void fromQuaternion(const Quaternion& q, const TVec3<float>& translation, const TVec3<float>& scale);

    void set(float* v) { set(v, 16); }
    // Copies at most sixteen values and leaves the remaining entries as they were.
    void set(const float* v, int n);
    void set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9,
             float m10, float m11, float m12, float m13, float m14, float m15);
    void identity();
    void zero();

    // Row first, although storage runs by column: (0, 3) is m[12], the x translation. Indices are
    // not range checked.
    float& operator()(int row, int column) { return m[4 * column + row]; }
    const float& operator()(int row, int column) const { return m[4 * column + row]; }

    // The axis and translation setters write three floats and leave the bottom row alone, so they
    // expect a matrix that already has a valid one.
    void setX(const TVec3<float>& v) { m[0] = v.x, m[1] = v.y, m[2] = v.z; }
    void setY(const TVec3<float>& v) { m[4] = v.x, m[5] = v.y, m[6] = v.z; }
    void setZ(const TVec3<float>& v) { m[8] = v.x, m[9] = v.y, m[10] = v.z; }
    void setTrans(const TVec3<float>& v) { m[12] = v.x, m[13] = v.y, m[14] = v.z; }
    // The axes are returned with their scale still in them; they have unit length only in an
    // unscaled matrix.
    TVec3<float> getXAxis() const { return { m[0], m[1], m[2] }; }
    TVec3<float> getYAxis() const { return { m[4], m[5], m[6] }; }
    TVec3<float> getZAxis() const { return { m[8], m[9], m[10] }; }
    TVec3<float> getTranslation() const { return { m[12], m[13], m[14] }; }
    // Expects nine floats packed column by column. Any scale in the source comes along, since all
    // nine values are copied as they are.
    void setRotation(const float* nine);
    void setRotation(const Matrix4x4& o);

    // Builders: overwrite the whole matrix.
    void rotationX(float a);
    void rotationY(float a);
    void rotationZ(float a);
    // Acts on a vector about z first, then x, then y; the arguments are still given as x, y, z.
    void rotationZXY(float x, float y, float z);
    void rotationZXY(const TVec3<float>& r) { rotationZXY(r.x, r.y, r.z); }
    void rotation(float x, float y, float z) { rotationZXY(x, y, z); }
    void rotation(const TVec3<float>& r) { rotationZXY(r.x, r.y, r.z); }
    void rotationYXZ(float x, float y, float z);
    void rotationYXZ(const TVec3<float>& r) { rotationYXZ(r.x, r.y, r.z); }
    // The arguments are reordered: yaw turns about y, pitch about x and roll about z.
    void yawPitchRoll(float yaw, float pitch, float roll) { rotationZXY(pitch, yaw, roll); }
    void axisRotation(float angle, const TVec3<float>& axis);
    void translation(float x, float y, float z);
    void translation(const TVec3<float>& t) { translation(t.x, t.y, t.z); }
    void scaling(float x, float y, float z);
    void scaling(const TVec3<float>& s) { scaling(s.x, s.y, s.z); }
    // Shear angles are in degrees, unlike the rotation angles.
    void shearingX(float a, float b);
    void shearingY(float a, float b);
    void shearingZ(float a, float b);
    void shear2D(float a, float b);
    // fovY is in radians and depth runs 0..1, or 1..0 when reversed. n and f are positive
    // distances along -z.
    void perspective(float fovY, float aspect, float n, float f, bool reversed);
    void orthoOffCenter(float left, float right, float bottom, float top, float n, float f);
    void ortho(float w, float h, float n, float f);
    // Places an object at eye with its z axis towards the target.
    void pointAt(const TVec3<float>& eye, const TVec3<float>& target, const TVec3<float>& up);
    // A view matrix: takes eye to the origin and the target onto the negative z axis.
    void lookAt(const TVec3<float>& eye, const TVec3<float>& target, const TVec3<float>& up);

    // The build* forms return the matrix for use in an expression. Each one still overwrites
    // everything, so buildT(t).buildR(r) keeps only the rotation; buildTRS combines the parts.
    Matrix4x4& buildS(float s) { scaling(s, s, s); return *this; }
    Matrix4x4& buildS(float x, float y, float z) { scaling(x, y, z); return *this; }
    Matrix4x4& buildS(const TVec3<float>& s) { scaling(s); return *this; }
    Matrix4x4& buildR(float x, float y, float z) { rotationZXY(x, y, z); return *this; }
    Matrix4x4& buildR(const TVec3<float>& r) { rotationZXY(r); return *this; }
    Matrix4x4& buildT(float x, float y, float z) { translation(x, y, z); return *this; }
    Matrix4x4& buildT(const TVec3<float>& t) { translation(t); return *this; }
    Matrix4x4& buildTRS(const TVec3<float>& t, const TVec3<float>& r, const TVec3<float>& s);
    // Takes degrees, unlike perspective.
    Matrix4x4& buildPerspectiveMatrix(float fovYDegrees, float aspect, float n, float f);
    // Depth runs -1..1 here, but 0..1 in the overload with n and f.
    Matrix4x4& buildOrthoMatrix(float w, float h, float depth);
    // Takes a rectangle with y growing downwards, its corner (x, y) being the top left.
    Matrix4x4& buildOrthoMatrix(float x, float y, float w, float h, float n, float f);
    Matrix4x4& buildFrustrumMatrix(float left, float right, float bottom, float top, float n, float f);

    Matrix4x4 operator*(const Matrix4x4& o) const;
    // The product is complete before it is assigned, so m.multiply(m) squares the matrix
    // correctly.
    void multiply(const Matrix4x4& o) { *this = *this * o; }
    Matrix4x4& operator*=(const Matrix4x4& o) { multiply(o); return *this; }
    // Here o acts last, in the parent's space; for a pure translation it shifts the object
    // regardless of its own rotation and scale.
    void preMultiply(const Matrix4x4& o) { *this = o * *this; }

    void translate(float x, float y, float z);
    void translate(const TVec3<float>& t) { translate(t.x, t.y, t.z); }
    void rotate(float x, float y, float z);
    void rotate(const TVec3<float>& r) { rotate(r.x, r.y, r.z); }
    void scale(float x, float y, float z);
    void scale(float s) { scale(s, s, s); }
    void scale(const TVec3<float>& s) { scale(s.x, s.y, s.z); }
    void rotateX(float a);
    void rotateY(float a);
    void rotateZ(float a);
    void rotateZXY(float x, float y, float z) { rotate(x, y, z); }
    void rotateZXY(const TVec3<float>& r) { rotate(r.x, r.y, r.z); }
    void rotateYXZ(float x, float y, float z);
    void rotateYXZ(const TVec3<float>& r) { rotateYXZ(r.x, r.y, r.z); }
    void preTranslate(float x, float y, float z);
    void preTranslate(const TVec3<float>& t) { preTranslate(t.x, t.y, t.z); }
    void preRotate(float x, float y, float z);
    void preRotate(const TVec3<float>& r) { preRotate(r.x, r.y, r.z); }
    void preScale(float x, float y, float z);
    void preScale(const TVec3<float>& s) { preScale(s.x, s.y, s.z); }
    void preRotateX(float a);
    void preRotateY(float a);
    void preRotateZ(float a);
    void preRotateZXY(float x, float y, float z) { preRotate(x, y, z); }
    void preRotateZXY(const TVec3<float>& r) { preRotate(r.x, r.y, r.z); }
    void preRotateYXZ(float x, float y, float z);
    void preRotateYXZ(const TVec3<float>& r) { preRotateYXZ(r.x, r.y, r.z); }

    // The point with w = 1; the projective row is ignored and nothing is divided.
    TVec3<float> operator*(const TVec3<float>& v) const
    {
        // The translation is always added, so this suits points. For a direction use TVec4 with w
        // = 0, which cancels m[12..14].
        return { m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                 m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] };
    }
    TVec4<float> operator*(const TVec4<float>& v) const
    {
        // Returns w undivided. After a perspective matrix w is -z, and the caller divides x, y and
        // z by it.
        return { m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                 m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                 m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                 m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w };
    }

    Matrix4x4 operator+(const Matrix4x4& o) const;
    Matrix4x4 operator-(const Matrix4x4& o) const;
    Matrix4x4& operator+=(const Matrix4x4& o);
    Matrix4x4& operator-=(const Matrix4x4& o);
    Matrix4x4& operator*=(float f);
    Matrix4x4& operator/=(float f);
    Matrix4x4 operator-() const;

    float determinant() const;
    float trace() const { return m[0] + m[5] + m[10] + m[15]; }
    // For a pure rotation by an angle a this is 1 + 2 * cos(a).
    float trace33() const { return m[0] + m[5] + m[10]; }
    // Column lengths, never negative, so a mirror shows only in decompose.
    TVec3<float> getScale() const;
    Matrix4x4 unscaled() const;
    void transpose();
    Matrix4x4 transposed() const;
    // Returns false and leaves the identity when the determinant is below the tolerance; the old
    // contents are lost either way.
    bool invert(float tolerance);
    Matrix4x4 inverted(float tolerance) const;
    // Outputs may be null. The rotation is in the ZXY order and stays unwritten when a scale is 0.
    void decompose(TVec3<float>* translation, TVec3<float>* rotation, TVec3<float>* scale) const;
    TVec3<float> getRotation() const;

    // Compares entry by entry with a small absolute tolerance, so equality is not transitive and
    // unfit for hashing.
    bool operator==(const Matrix4x4& o) const;
    bool operator!=(const Matrix4x4& o) const { return !(*this == o); }

    std::string toString(bool multiline) const;
};

// Adjugate over determinant; result must not alias m. Singular (|det| < tolerance): identity, false.
bool m44inverse(Matrix4x4* result, const Matrix4x4& m, float tolerance);
// 3x3 minor of a sixteen-float array without group i and position j.
void m44submat(const float* m, float* result, int i, int j);
// Takes nine packed floats, as m44submat writes them.
float m33det(const float* m);

} // namespace zk
