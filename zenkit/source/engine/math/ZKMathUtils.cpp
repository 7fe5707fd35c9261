/*
 * Collects small numeric helpers: rectangle fitting, point-to-segment distance, even spacing,
 * segment intersection, the common divisor and simple fractions. The two distance functions both
 * rest on the nearest-point search, so its handling of end points and zero-length segments carries
 * over to them.
 */
#include "math/ZKMathUtils.h"

#include <climits>
#include <cmath>

namespace zk {

Matrix3x3 getFittingMatrix(const RectT<float>& source, const RectT<float>& target, bool centre)
{
    RectT<float> f = source;
    f.fitProportional(target, centre);
    TVec2<float> g((source.left + source.right) / 2, (source.top + source.bottom) / 2);
    TVec2<float> h((f.left + f.right) / 2, (f.top + f.bottom) / 2);
    // Both source extents are divisors, so the source needs a nonzero width and height.
    float sx = std::fabs(f.right - f.left) / std::fabs(source.right - source.left);
    float sy = std::fabs(f.bottom - f.top) / std::fabs(source.bottom - source.top);
    Matrix3x3 m;
    // A point goes through these steps from last to first: centre to origin, scale, back, then the
    // shift to the fitted centre. With g = 5, scale 2 and h = 30, x = 10 becomes 5, 10, 15 and
    // finally 40.
    m.translate(h - g);
    m.translate(g);
    m.scale(sx, sy);
    m.translate(-g);
    return m;
}

TVec2<float> nearestPointOnSegment(const TVec2<float>& p, const TVec2<float>& a, const TVec2<float>& b)
{
    TVec2<float> u = b - a;
    // t is the projection times the segment's length, so it is compared with the squared length.
    // When a equals b, t is 0 and a is returned before the division. For a = (0, 0), b = (10, 0),
    // p = (3, 4): 30 / 100 gives (3, 0).
    float t = (p - a).dot(u);
    if (t <= 0.0f)
        return a;
    float len2 = u.lengthSquared();
    if (t >= len2)
        return b;
    return a + u * (t / len2);
}

float squareDistanceToSegment(const TVec2<float>& p, const TVec2<float>& a, const TVec2<float>& b)
{
    return (p - nearestPointOnSegment(p, a, b)).lengthSquared();
}

float distanceToSegment(const TVec2<float>& p, const TVec2<float>& a, const TVec2<float>& b)
{
    return std::sqrt(squareDistanceToSegment(p, a, b));
}

std::vector<float> linspace(float start, float stop, int count)
{
    std::vector<float> out;
    if (count < 1)
        return out;
    out.resize(size_t(count));
    if (count > 1)
    {
        float step = (stop - start) / float(count - 1);
        float v = start;
        for (int i = 0; i < count; ++i, v += step)
            out[size_t(i)] = v;
    }
    // Repeated adding drifts, so the last value is set exactly. With a count of 1 the result is
    // stop, not start.
    out.back() = stop;
    return out;
}

bool MathUtils::doLineSegmentsHit(const TVec2<float>& p1, const TVec2<float>& p2, const TVec2<float>& p3,
                                  const TVec2<float>& p4)
{
    TVec2<float> dA = p2 - p1, dB = p4 - p3, e = p1 - p3;
    float den = dA.x * dB.y - dA.y * dB.x;
    float na = dB.x * e.y - dB.y * e.x;
    float nb = dA.x * e.y - dA.y * e.x;
    if (den == 0.0f)
    {
        // Both are checked because a zero-length segment makes one of them 0 wherever it lies; the
        // other still tells whether the point is on the line.
        if (na != 0.0f || nb != 0.0f)
            return false;
        // On one line: they meet only when their extents overlap along that line.
        float spanX = std::max({ p1.x, p2.x, p3.x, p4.x }) - std::min({ p1.x, p2.x, p3.x, p4.x });
        float spanY = std::max({ p1.y, p2.y, p3.y, p4.y }) - std::min({ p1.y, p2.y, p3.y, p4.y });
        auto overlap = [](float a0, float a1, float b0, float b1) {
            return std::max(std::min(a0, a1), std::min(b0, b1)) <= std::min(std::max(a0, a1), std::max(b0, b1));
        };
        // The wider axis decides: on a vertical line all x values are equal and would seem to
        // overlap even for separate segments.
        return spanX >= spanY ? overlap(p1.x, p2.x, p3.x, p4.x) : overlap(p1.y, p2.y, p3.y, p4.y);
    }
    float ua = na / den, ub = nb / den;
    return ua >= 0.0f && ua <= 1.0f && ub >= 0.0f && ub <= 1.0f;
}

int MathUtils::greatestCommonDenominator(int a, int b)
{
    // gcd(a, 0) is a itself (its magnitude); worked in 64 bits so INT_MIN % -1 cannot trap.
    int64_t larger = std::max(a, b), smaller = std::min(a, b);
    if (smaller == 0 || larger == 0)
    {
        int64_t other = smaller == 0 ? larger : smaller;
        other = other < 0 ? -other : other;
        // The magnitude of INT_MIN does not fit an int, so gcd(INT_MIN, 0) comes back as INT_MIN.
        return other > INT_MAX ? INT_MIN : int(other);
    }
    int64_t r = larger % smaller;
    while (r != 0)
    {
        larger = smaller;
        smaller = r;
        r = larger % smaller;
    }
    return smaller > INT_MAX ? INT_MIN : int(smaller);
}

Fraction::Fraction(double x)
{
    if (!std::isfinite(x))
        return; // 0/1: no fraction stands for NaN or infinity
    if (x < 0.0)
    {
        // Mirrored from the positive value; the search itself would never end below -0.1.
        Fraction f(-x);
        numerator = -f.numerator;
        denominator = f.denominator;
        return;
    }
    if (x >= 10.0)
    {
        // The search would stop at once with 1/0 here: use the nearest whole number instead.
        numerator = x >= 9.2e18 ? INT64_MAX : std::llround(x);
        denominator = 1;
        return;
    }
    // From 1 up the reciprocal is searched and the parts are swapped when stored; it exceeds 0.1
    // here, so h cannot end as 0 and become the denominator. For x = 0.7 the tries are 1/1, 1/2,
    // then 2/3, which is close enough.
    double t = x >= 1.0 ? 1.0 / x : x;
    int64_t h = 0, k = 1;
    for (;; ++k)
    {
        double d0 = std::fabs(t - double(h) / double(k));
        double d1 = std::fabs(t - double(h + 1) / double(k));
        if (d1 < d0)
            ++h;
        if (std::min(d0, d1) <= 0.1 || k >= 1000)
            break;
    }
    if (x >= 1.0)
    {
        numerator = k;
        denominator = uint64_t(h);
    }
    else
    {
        numerator = h;
        denominator = uint64_t(k);
    }
}

// Folds the whole part into the numerator: 2 and 1/3 becomes 7/3. A negative mixed number needs
// the sign on both parts: -2 and -1/3 gives -7/3.
Fraction Fraction::withoutIntegral() const
{
    return Fraction(0, int64_t(denominator) * integral + numerator, denominator);
}

double Fraction::asDecimalNumber() const { return double(integral) + double(numerator) / double(denominator); }

} // namespace zk
