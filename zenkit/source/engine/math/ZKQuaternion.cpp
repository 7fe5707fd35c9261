/*
 * Builds rotation quaternions from an axis and angle, Euler angles, a matrix or a direction,
 * converts them back, and combines or blends them. Angles are in radians. Some conversions need
 * unit length: getMatrix4x4() normalises a copy for itself, while getAngle(), getAxis() and the
 * product with a vector leave that to the caller. Blends by lerp() and the linear branch of
 * slerp() can come out shorter than unit length, so callers that need a unit result have to
 * normalise it.
 */
#include "math/ZKQuaternion.h"

#include "math/ZKMatrix4x4.h"

#include <algorithm>
#include <cmath>

namespace zk {

void Quaternion::axisAngle(const TVec3<float>& axis, float angle)
{
    // The axis must have unit length, otherwise the quaternion does not have it either.
    float s = std::sin(angle / 2.0f);
    set(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

void Quaternion::euler(float ex, float ey, float ez)
{
    Quaternion qx(std::sin(ex / 2.0f), 0.0f, 0.0f, std::cos(ex / 2.0f));
    Quaternion qy(0.0f, std::sin(ey / 2.0f), 0.0f, std::cos(ey / 2.0f));
    Quaternion qz(0.0f, 0.0f, std::sin(ez / 2.0f), std::cos(ez / 2.0f));
    *this = qx * qy * qz;
}

void Quaternion::fromMatrix4x4(const Matrix4x4& mat)
{
    static const int plus1mod3[3] = { 1, 2, 0 };
    auto M = [&](int r, int c) { return mat(r, c); };
    int i = 0;
    if (M(1, 1) > M(0, 0))
        i = 1;
    if (M(2, 2) > M(i, i))
        i = 2;
    int j = plus1mod3[i], k = plus1mod3[j];
    float q[4];
    // The largest diagonal entry has chosen i, the largest of x, y and z. For a rotation matrix
    // the four values are the wanted components times -4 * q[i], so dividing by their length
    // leaves a unit quaternion, possibly negated, which is the same rotation. Without any turn all
    // four are 0, and identity() replaces the division.
    q[i] = M(j, j) + M(k, k) - M(i, i) - 1.0f;
    q[3] = M(j, k) - M(k, j);
    q[j] = -(M(i, j) + M(j, i));
    q[k] = -(M(i, k) + M(k, i));
    float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (l > 1e-5f)
        set(q[0] / l, q[1] / l, q[2] / l, q[3] / l);
    else
        identity();
}

void Quaternion::direction(const TVec3<float>& v)
{
    // The general formula would give four zeros here, which normalize() cannot turn into a
    // rotation.
    if (v.y == 0.0f && v.x == 0.0f && v.z + 1.0f == 0.0f)
    {
        set(0.0f, 1.0f, 0.0f, 0.0f); // along -z: a half turn about y
        return;
    }
    set(v.y, -v.x, 0.0f, v.z + 1.0f);
    // Up to here the vector part is v cross +z and w is 1 + cos(angle), which have the proportions
    // of the half angle. For v = (1, 0, 0) that is (0, -1, 0, 1), a quarter turn about -y.
    normalize();
}

void Quaternion::getMatrix4x4(Matrix4x4* m) const
{
    // The entries below hold for unit length only. A zero quaternion stays zero and yields the
    // identity matrix.
    Quaternion q = getUnit();
    float X = q.x, Y = q.y, Z = q.z, W = q.w;
    m->identity();
    float* e = m->m;
    e[0] = 1 - 2 * Y * Y - 2 * Z * Z, e[4] = 2 * X * Y - 2 * Z * W, e[8] = 2 * X * Z + 2 * Y * W;
    e[1] = 2 * X * Y + 2 * Z * W, e[5] = 1 - 2 * X * X - 2 * Z * Z, e[9] = 2 * Y * Z - 2 * X * W;
    e[2] = 2 * X * Z - 2 * Y * W, e[6] = 2 * Y * Z + 2 * X * W, e[10] = 1 - 2 * X * X - 2 * Y * Y;
}

// Needs w within [-1, 1], as acos gives NaN outside it; the result runs from 0 to 2 pi.
float Quaternion::getAngle() const { return 2.0f * std::acos(w); }

TVec3<float> Quaternion::getAxis() const
{
    double s = std::sin(std::acos(double(w)));
    // Without a turn there is no axis to recover, so a zero vector is returned instead of dividing
    // by almost 0.
    if (s > -1e-5 && s < 1e-5)
        return { 0.0f, 0.0f, 0.0f };
    return { float(x / s), float(y / s), float(z / s) };
}

void Quaternion::setAngle(float angle)
{
    TVec3<float> axis = getAxis();
    float s = std::sin(angle / 2.0f);
    set(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

void Quaternion::scaleAngle(float f) { setAngle(2.0f * std::acos(w) * f); }

float Quaternion::magnitude() const { return std::sqrt(x * x + y * y + z * z + w * w); }

// A zero quaternion has no direction: it is left as it is rather than turned into NaNs.
void Quaternion::normalize()
{
    float l = magnitude();
    if (l > 0.0f)
        *this /= l;
}

Quaternion Quaternion::getUnit() const
{
    Quaternion q(*this);
    q.normalize();
    return q;
}

Quaternion Quaternion::inverse() const
{
    // Dividing by the squared length makes this valid for other than unit length too; the length
    // must not be 0.
    float n = x * x + y * y + z * z + w * w;
    return Quaternion(-x, -y, -z, w) / n;
}

TVec3<float> Quaternion::getXYZRotation() const
{
    TVec3<float> r;
    // This is the sine of the z angle. Rounding can push it slightly past 1, where asin would give
    // NaN, hence the clamp.
    float pole = 2.0f * x * y + 2.0f * z * w;
    r.z = std::asin(std::clamp(pole, -1.0f, 1.0f));
    // Near the poles the atan2 terms lose their meaning: the twist goes to y, x is 0.
    if (pole > 0.99999f)
    {
        r.y = 2.0f * std::atan2(x, w);
        r.x = 0.0f;
    }
    else if (pole < -0.99999f)
    {
        r.y = -2.0f * std::atan2(x, w);
        r.x = 0.0f;
    }
    else
    {
        r.y = std::atan2(2.0f * y * w - 2.0f * x * z, 1.0f - 2.0f * y * y - 2.0f * z * z);
        r.x = std::atan2(2.0f * x * w - 2.0f * y * z, 1.0f - 2.0f * x * x - 2.0f * z * z);
    }
    return r;
}

Quaternion Quaternion::operator*(const Quaternion& o) const
{
    return { w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
             w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z };
}

TVec3<float> Quaternion::operator*(const TVec3<float>& v) const
{
    // Expands q * v * conjugate(q) into two cross products, which is a pure rotation for unit
    // length only.
    TVec3<float> q(x, y, z);
    TVec3<float> qv = q.cross(v);
    return v + qv * (2.0f * w) + q.cross(qv) * 2.0f;
}

bool Quaternion::operator==(const Quaternion& o) const
{
    // The comparison is per component, so q and -q are unequal although they rotate alike.
    return std::fabs(x - o.x) < 1e-5f && std::fabs(y - o.y) < 1e-5f && std::fabs(z - o.z) < 1e-5f &&
           std::fabs(w - o.w) < 1e-5f;
}

float dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

void lerp(Quaternion* result, const Quaternion& a, const Quaternion& b, float t) { *result = a + (b - a) * t; }

Quaternion slerp(const Quaternion& a, const Quaternion& b, float t, float threshold)
{
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    Quaternion from = a;
    float d = dot(a, b);
    if (d < 0.0f)
    {
        // Negating keeps the rotation but takes the shorter arc: a dot of -0.707 gives theta 0.785
        // instead of 2.356.
        from = -from;
        d = -d;
    }
    // Rounding may leave d just above 1, and acos would then return NaN.
    d = std::clamp(d, -1.0f, 1.0f);
    float theta = std::acos(d);
    // sin(theta) is 0 for equal rotations: a threshold of 0 or less still takes the linear branch.
    if (theta >= threshold && theta > 0.0f)
        return (from * std::sin((1.0f - t) * theta) + b * std::sin(t * theta)) / std::sin(theta);
    return from + (b - from) * t;
}

} // namespace zk
