/*
 * Small value templates whose components can be reached by name, by index or through a raw
 * pointer. The binary operators return new vectors, while the compound forms change the left
 * operand in place and return it, so calls can be chained. No state is shared between vectors and
 * nothing is allocated. Division and indexing check nothing, so an integer divisor must be
 * non-zero and an index must name an existing component. The char clamp and the TVec3<float>
 * stream operators are only declared here and have their bodies in ZKVector.cpp.
 */
#pragma once

#include <cmath>
#include <istream>
#include <ostream>

namespace zk {

// Plain vector values: contiguous components, no virtual operations, componentwise arithmetic.
template <typename T>
struct TVec2
{
    // The braces zero the components, so a default-constructed vector is the zero vector, not an
    // indeterminate one.
    T x{}, y{};

    constexpr TVec2() = default;
    constexpr TVec2(T x_, T y_) : x(x_), y(y_) {}

    T* data() { return &x; }
    const T* data() const { return &x; }
    // Counts from x, so 0 is x and 1 is y; the members must stay in this order with nothing
    // between them.
    T& operator[](int i) { return (&x)[i]; }
    const T& operator[](int i) const { return (&x)[i]; }

    constexpr TVec2 operator+(const TVec2& o) const { return { x + o.x, y + o.y }; }
    constexpr TVec2 operator-(const TVec2& o) const { return { x - o.x, y - o.y }; }
    constexpr TVec2 operator*(const TVec2& o) const { return { x * o.x, y * o.y }; }
    constexpr TVec2 operator/(const TVec2& o) const { return { x / o.x, y / o.y }; }
    constexpr TVec2 operator*(T s) const { return { x * s, y * s }; }
    constexpr TVec2 operator/(T s) const { return { x / s, y / s }; }
    constexpr TVec2 operator-() const { return { -x, -y }; }
    TVec2& operator+=(const TVec2& o) { x += o.x; y += o.y; return *this; }
    TVec2& operator-=(const TVec2& o) { x -= o.x; y -= o.y; return *this; }
    TVec2& operator*=(const TVec2& o) { x *= o.x; y *= o.y; return *this; }
    // s is taken by value, so v *= v.x scales y by the old x even though x is overwritten first.
    TVec2& operator*=(T s) { x *= s; y *= s; return *this; }
    TVec2& operator/=(T s) { x /= s; y /= s; return *this; }
    // Exact comparison without tolerance: for floats -0 equals 0, and a vector holding NaN is
    // unequal even to itself.
    constexpr bool operator==(const TVec2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const TVec2& o) const { return !(*this == o); }

    constexpr T dot(const TVec2& o) const { return x * o.x + y * o.y; }
    constexpr T lengthSquared() const { return x * x + y * y; }
    // The root is converted back to T, so an integer vector loses the fraction: (1, 1) has length
    // 1.
    T length() const { return std::sqrt(lengthSquared()); }
};

template <typename T>
struct TVec3
{
    T x{}, y{}, z{};

    constexpr TVec3() = default;
    constexpr TVec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    T* data() { return &x; }
    const T* data() const { return &x; }
    T& operator[](int i) { return (&x)[i]; }
    const T& operator[](int i) const { return (&x)[i]; }

    constexpr TVec3 operator+(const TVec3& o) const { return { x + o.x, y + o.y, z + o.z }; }
    constexpr TVec3 operator-(const TVec3& o) const { return { x - o.x, y - o.y, z - o.z }; }
    constexpr TVec3 operator*(const TVec3& o) const { return { x * o.x, y * o.y, z * o.z }; }
    constexpr TVec3 operator/(const TVec3& o) const { return { x / o.x, y / o.y, z / o.z }; }
    constexpr TVec3 operator*(T s) const { return { x * s, y * s, z * s }; }
    constexpr TVec3 operator/(T s) const { return { x / s, y / s, z / s }; }
    constexpr TVec3 operator-() const { return { -x, -y, -z }; }
    TVec3& operator+=(const TVec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    TVec3& operator-=(const TVec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    TVec3& operator*=(const TVec3& o) { x *= o.x; y *= o.y; z *= o.z; return *this; }
    TVec3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
    TVec3& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }
    constexpr bool operator==(const TVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const TVec3& o) const { return !(*this == o); }

    constexpr T dot(const TVec3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr TVec3 cross(const TVec3& o) const
    {
        // Operand order matters: swapping the two vectors negates the result.
        return { y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x };
    }
    constexpr T lengthSquared() const { return x * x + y * y + z * z; }
    T length() const { return std::sqrt(lengthSquared()); }

    // Divides by the length when it is positive; a zero or NaN length leaves the vector alone.
    void normalize()
    {
        // Taken once before the divisions, because x has already changed by the time y is divided.
        T len = length();
        if (len > T(0))
        {
            x /= len;
            y /= len;
            z /= len;
        }
    }
};

template <typename T>
struct TVec4
{
    T x{}, y{}, z{}, w{};

    constexpr TVec4() = default;
    constexpr TVec4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

    T* data() { return &x; }
    const T* data() const { return &x; }
    T& operator[](int i) { return (&x)[i]; }
    const T& operator[](int i) const { return (&x)[i]; }

    constexpr TVec4 operator+(const TVec4& o) const { return { x + o.x, y + o.y, z + o.z, w + o.w }; }
    constexpr TVec4 operator-(const TVec4& o) const { return { x - o.x, y - o.y, z - o.z, w - o.w }; }
    // w is scaled like the other components. Unlike TVec2 and TVec3, this type has no
    // componentwise product or quotient.
    constexpr TVec4 operator*(T s) const { return { x * s, y * s, z * s, w * s }; }
    constexpr TVec4 operator/(T s) const { return { x / s, y / s, z / s, w / s }; }
    constexpr TVec4 operator-() const { return { -x, -y, -z, -w }; }
    TVec4& operator+=(const TVec4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    TVec4& operator-=(const TVec4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    TVec4& operator*=(T s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    constexpr bool operator==(const TVec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const TVec4& o) const { return !(*this == o); }

    constexpr T dot(const TVec4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
};

// Lets the scalar stand on the left. T is deduced from both operands, so they must agree exactly:
// for a float vector 2.0f * v compiles and 2 * v does not, while v * 2 does because the member
// converts its argument.
template <typename T>
constexpr TVec2<T> operator*(T s, const TVec2<T>& v) { return v * s; }
template <typename T>
constexpr TVec3<T> operator*(T s, const TVec3<T>& v) { return v * s; }

// No padding is allowed, so an array of float vectors is also one tight run of floats: TVec3
// elements lie three floats apart.
static_assert(sizeof(TVec2<float>) == 2 * sizeof(float));
static_assert(sizeof(TVec3<float>) == 3 * sizeof(float));
static_assert(sizeof(TVec4<float>) == 4 * sizeof(float));

// value when low <= value < high; low when value < low; otherwise high.
char clamp(char low, char high, int value);

// The text form of a 3D vector is empty: nothing is written or read.
std::ostream& operator<<(std::ostream& os, const TVec3<float>& v);
// v keeps its old value and the stream its position and state, so a read cannot be used to detect
// missing input.
std::istream& operator>>(std::istream& is, TVec3<float>& v);

} // namespace zk
