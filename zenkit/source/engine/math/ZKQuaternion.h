/*
 * Declares a quaternion value type whose constructors, call operators and named setters accept the
 * same sources: components, axis and angle, Euler angles. The arithmetic operators work on raw
 * components and do not restore unit length, so after sums or scalings the caller decides when to
 * call normalize(). The free functions at the end blend two quaternions.
 */
#pragma once

#include "math/ZKVector.h"

namespace zk {

class Matrix4x4;

// Rotation quaternion (x, y, z vector part, w scalar). Nothing renormalises implicitly;
// q1 * q2 applies q2 first.
class Quaternion
{
public:
    // The default value is the identity. operator[] counts from x to w, so the order of these
    // fields must stay.
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    Quaternion() = default;
    Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Expects a unit axis and an angle in radians.
    Quaternion(const TVec3<float>& axis, float angle) { axisAngle(axis, angle); }
    // Three floats are Euler angles in radians, while four floats are raw components.
    Quaternion(float ex, float ey, float ez) { euler(ex, ey, ez); }
    // Explicit, so that a vector of angles is not silently taken for a rotation where a quaternion
    // is expected.
    explicit Quaternion(const TVec3<float>& e) { euler(e); }
    explicit Quaternion(const Matrix4x4& m) { fromMatrix4x4(m); }
    ~Quaternion() = default;

    void identity() { set(0.0f, 0.0f, 0.0f, 1.0f); }
    void set(float x_, float y_, float z_, float w_) { x = x_, y = y_, z = z_, w = w_; }
    Quaternion& operator()(float x_, float y_, float z_, float w_) { set(x_, y_, z_, w_); return *this; }
    void axisAngle(const TVec3<float>& axis, float angle);
    Quaternion& operator()(const TVec3<float>& axis, float angle) { axisAngle(axis, angle); return *this; }
    // qx * qy * qz: the z rotation acts first, then y, then x.
    void euler(float ex, float ey, float ez);
    void euler(const TVec3<float>& e) { euler(e.x, e.y, e.z); }
    Quaternion& operator()(float ex, float ey, float ez) { euler(ex, ey, ez); return *this; }
    Quaternion& operator()(const TVec3<float>& e) { euler(e); return *this; }
    void fromMatrix4x4(const Matrix4x4& m);
    // The shortest rotation that turns the unit vector v onto +z.
    void direction(const TVec3<float>& v);

    // Overwrites the whole matrix, so m must not be null.
    void getMatrix4x4(Matrix4x4* m) const;
    float getAngle() const;
    TVec3<float> getAxis() const;
    // Keeps the axis found by getAxis() and replaces the angle.
    void setAngle(float angle);
    void scaleAngle(float f);
    float magnitude() const;
    void normalize();
    Quaternion getUnit() const;
    // Equals inverse() for unit length only, but needs no division.
    Quaternion conjugate() const { return { -x, -y, -z, w }; }
    Quaternion inverse() const;
    // The same rotation with the opposite sign, not the reverse rotation; that is conjugate().
    Quaternion operator-() const { return { -x, -y, -z, -w }; }
    float operator[](int i) const { return (&x)[i]; }
    TVec3<float> getXYZRotation() const;

    Quaternion operator*(const Quaternion& o) const;
    // Multiplies on the right, so o acts before the rotation already held.
    Quaternion& operator*=(const Quaternion& o) { return *this = *this * o; }
    TVec3<float> operator*(const TVec3<float>& v) const;
    Quaternion operator+(const Quaternion& o) const { return { x + o.x, y + o.y, z + o.z, w + o.w }; }
    Quaternion operator-(const Quaternion& o) const { return { x - o.x, y - o.y, z - o.z, w - o.w }; }
    Quaternion& operator+=(const Quaternion& o) { return *this = *this + o; }
    Quaternion& operator-=(const Quaternion& o) { return *this = *this - o; }
    Quaternion operator*(float f) const { return { x * f, y * f, z * f, w * f }; }
    Quaternion operator/(float f) const { return { x / f, y / f, z / f, w / f }; }
    Quaternion& operator*=(float f) { return *this = *this * f; }
    Quaternion& operator/=(float f) { return *this = *this / f; }

    bool operator==(const Quaternion& o) const;
    bool operator!=(const Quaternion& o) const { return !(*this == o); }
};

float dot(const Quaternion& a, const Quaternion& b);
// t is not clamped, and the sign of a is not adjusted to find the shorter way.
void lerp(Quaternion* result, const Quaternion& a, const Quaternion& b, float t);
// Below threshold, an angle in radians between the two as 4D vectors, the blend is linear. t
// outside 0 to 1 returns an end point.
Quaternion slerp(const Quaternion& a, const Quaternion& b, float t, float threshold);

} // namespace zk
