#pragma once

#include "math/ZKMatrix3x3.h"
#include "math/ZKRect.h"
#include "math/ZKVector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zk {

namespace detail {
template <typename T>
constexpr T sqrt3();
template <>
constexpr float sqrt3<float>() { return 1.7320508f; }
template <>
constexpr double sqrt3<double>() { return 1.7320508075688772; }
} // namespace detail

// Real roots of a*x^3 + b*x^2 + c*x + d = 0 into roots (room for three); returns their count,
// or -1 when every x is a solution. Cubic roots come unsorted; a double root is reported twice.
template <typename T>
int solveCubic(T* roots, T a, T b, T c, T d)
{
    if (a != T(0))
    {
        T p = (T(3) * c / a - b * b / (a * a)) / T(3);
        T q = (T(2) * b * b * b / (a * a * a) - T(9) * b * c / (a * a) + T(27) * d / a) / T(27);
        T D = p * p * p / T(27) + q * q / T(4);
        if (p == T(0) && q == T(0) && D == T(0))
        {
            roots[0] = -std::cbrt(d / a);
            return 1;
        }
        if (D > T(0))
        {
            // Cardano's sum with the cancelling cube root taken from u * v = -p / 3 instead of
            // from the difference sqrt(D) - |q| / 2, which loses every digit when p is tiny.
            T sd = std::sqrt(D);
            T u = std::cbrt(q > T(0) ? -sd - q / T(2) : sd - q / T(2));
            T v = u != T(0) ? -p / (T(3) * u) : std::cbrt(q > T(0) ? sd - q / T(2) : -sd - q / T(2));
            roots[0] = b / (T(-3) * a) + u + v;
            return 1;
        }
        T r = std::sqrt(q * q / T(4) - D);
        T B = std::cbrt(r);
        // Rounding can push the cosine a hair outside [-1, 1]; acos would give NaN there.
        T cosArg = std::clamp(q / (T(-2) * r), T(-1), T(1));
        T phi = std::acos(cosArg) / T(3);
        T s = b / (T(3) * a);
        T cp = std::cos(phi), sp = std::sin(phi);
        roots[0] = T(2) * B * cp - s;
        roots[1] = -s - B * (cp + detail::sqrt3<T>() * sp);
        roots[2] = -s - B * (cp - detail::sqrt3<T>() * sp);
        return 3;
    }
    if (b != T(0))
    {
        T D = c * c - T(4) * b * d;
        if (D < T(0))
            return 0;
        if (D != T(0))
        {
            T sd = std::sqrt(D);
            T r0 = (-c - sd) / (T(2) * b), r1 = (sd - c) / (T(2) * b);
            if (b < T(0))
                std::swap(r0, r1);
            roots[0] = r0;
            roots[1] = r1;
            return 2;
        }
        roots[0] = c / (T(-2) * b);
        return 1;
    }
    if (c != T(0))
    {
        roots[0] = -d / c;
        return 1;
    }
    return d == T(0) ? -1 : 0;
}

// Solves in place a row-major (n - 1) x n augmented system; the solution ends in the last column.
template <typename T>
void gaussianElimination(T* m, int n)
{
    if (n < 2)
        return;
    const int rows = n - 1;
    auto at = [&](int r, int j) -> T& { return m[r * n + j]; };
    int i = 0;
    for (int j = 0; j < n && i < rows; ++j)
    {
        int a = i;
        for (int r = i + 1; r < rows; ++r)
            if (std::fabs(at(r, j)) > std::fabs(at(a, j)))
                a = r;
        if (at(a, j) == T(0))
            continue;
        if (a != i)
            for (int k = 0; k < n; ++k)
                std::swap(at(i, k), at(a, k));
        T pivot = at(i, j);
        for (int k = 0; k < n; ++k)
            at(i, k) /= pivot;
        for (int r = i + 1; r < rows; ++r)
        {
            T f = at(r, j);
            for (int k = 0; k < n; ++k)
                at(r, k) -= f * at(i, k);
        }
        ++i;
    }
    for (int r = n - 3; r >= 0; --r)
        for (int k = r + 1; k <= n - 2; ++k)
            at(r, n - 1) -= at(r, k) * at(k, n - 1);
}

// Maps source onto its proportional fit inside target.
Matrix3x3 getFittingMatrix(const RectT<float>& source, const RectT<float>& target, bool centre);

TVec2<float> nearestPointOnSegment(const TVec2<float>& p, const TVec2<float>& a, const TVec2<float>& b);
float distanceToSegment(const TVec2<float>& p, const TVec2<float>& a, const TVec2<float>& b);
float squareDistanceToSegment(const TVec2<float>& p, const TVec2<float>& a, const TVec2<float>& b);

std::vector<float> linspace(float start, float stop, int count);

class MathUtils
{
public:
    // Whether segment p1-p2 meets segment p3-p4, end points included.
    static bool doLineSegmentsHit(const TVec2<float>& p1, const TVec2<float>& p2, const TVec2<float>& p3,
                                  const TVec2<float>& p4);
    // The greatest common divisor, despite the name.
    static int greatestCommonDenominator(int a, int b);
};

// A simple fraction within 0.1 of a number (not a best rational approximation).
class Fraction
{
public:
    Fraction() = default;
    explicit Fraction(double x);
    Fraction(int64_t integral_, int64_t numerator_, uint64_t denominator_)
        : integral(integral_), numerator(numerator_), denominator(denominator_)
    {
    }

    int64_t getIntegral() const { return integral; }
    int64_t getNumerator() const { return numerator; }
    uint64_t getDenominator() const { return denominator; }
    Fraction withoutIntegral() const;
    double asDecimalNumber() const;

private:
    int64_t integral = 0;
    int64_t numerator = 0;
    uint64_t denominator = 1;
};

} // namespace zk
