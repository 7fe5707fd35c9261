/*
 * Finds the nearest point by solving for the parameters where the line from p to the curve is
 * perpendicular to the tangent. convertToBezierForm turns that condition into a control polygon,
 * findRoots splits it with bezierCurve until each root is isolated, and nearestPointOnCurve
 * compares the distances at the roots and at both ends. In the polygon x carries the curve
 * parameter and y the value, so roots come out in the original parameter at any depth.
 */
#include "math/ZKBezierNearest.h"

#include <algorithm>
#include <memory>

namespace zk {

namespace {

constexpr int kDegree = 3;
constexpr int kWDegree = 5;
constexpr double kFlatnessTolerance = 4.37114e-05;
// Entry [j][i] is C(2,j) * C(3,i) / C(5,i+j), the weight for multiplying a quadratic by a cubic in
// Bezier form; [1][1] is 2 * 3 / 10 = 0.6.
constexpr float kZ[3][4] = { { 1.0f, 0.6f, 0.3f, 0.1f }, { 0.4f, 0.6f, 0.6f, 0.4f }, { 0.1f, 0.3f, 0.6f, 1.0f } };

// The count bounds the number of roots from above: 0 proves there is none, 1 that there is exactly
// one. Heights 1, -1, 2 give 2.
int crossingCount(const TVec2<float>* w, int degree)
{
    int count = 0;
    bool sign = w[0].y >= 0.0f; // zero counts as positive
    for (int i = 1; i <= degree; ++i)
    {
        bool s = w[i].y >= 0.0f;
        if (s != sign)
            ++count;
        sign = s;
    }
    return count;
}

// Measures how wide a stretch of the x axis the root can lie in. Call it only with exactly one
// crossing: the end points then have different signs, so a is not zero.
bool controlPolygonFlatEnough(const TVec2<float>* w, int degree)
{
    double a = double(w[0].y) - w[degree].y;
    double b = double(w[degree].x) - w[0].x;
    double c = double(w[0].x) * w[degree].y - double(w[degree].x) * w[0].y;
    double above = 0.0, below = 0.0;
    for (int i = 1; i < degree; ++i)
    {
        // Not a true distance, but the missing scale factor cancels in the divisions by a.
        double v = a * w[i].x + b * w[i].y + c;
        above = std::max(above, v);
        below = std::min(below, v);
    }
    // Lines parallel to the chord through the extremes, cut with y = 0.
    double i1 = (above - c) / a;
    double i2 = (below - c) / a;
    double error = std::max(i1, i2) - std::min(i1, i2);
    return error < kFlatnessTolerance;
}

// From (0.2, 1) to (0.4, -3) the result is 0.25. The end heights must differ.
double chordXIntercept(const TVec2<float>* w, int degree)
{
    double x0 = w[0].x, y0 = w[0].y, xn = w[degree].x, yn = w[degree].y;
    return x0 - y0 * (xn - x0) / (yn - y0);
}

} // namespace

// De Casteljau's scheme: each row blends neighbours of the row above. For degree 1, heights 0 and
// 8 and t = 0.25, the point is 2, left is 0, 2 and right is 2, 8. The input is copied first, so an
// output may overlap v.
TVec2<float> bezierCurve(TVec2<float>* v, int degree, double t, TVec2<float>* left, TVec2<float>* right)
{
    TVec2<float> tmp[kWDegree + 1][kWDegree + 1];
    // Keeps the indices inside tmp.
    degree = std::clamp(degree, 0, kWDegree);
    float ft = float(t);
    for (int j = 0; j <= degree; ++j)
        tmp[0][j] = v[j];
    for (int i = 1; i <= degree; ++i)
        for (int j = 0; j <= degree - i; ++j)
            tmp[i][j] = tmp[i - 1][j] * (1.0f - ft) + tmp[i - 1][j + 1] * ft;
    if (left)
        for (int j = 0; j <= degree; ++j)
            left[j] = tmp[j][0];
    if (right)
        for (int j = 0; j <= degree; ++j)
            right[j] = tmp[degree - j][j];
    return tmp[degree][0];
}

TVec2<float>* convertToBezierForm(const TVec2<float>& p, TVec2<float>* v)
{
    TVec2<float> c[kDegree + 1], d[kDegree];
    for (int i = 0; i <= kDegree; ++i)
        c[i] = v[i] - p;
    for (int i = 0; i < kDegree; ++i)
        d[i] = (v[i + 1] - v[i]) * 3.0f;
    float cd[kDegree][kDegree + 1];
    for (int j = 0; j < kDegree; ++j)
        for (int i = 0; i <= kDegree; ++i)
            cd[j][i] = d[j].dot(c[i]);
    auto* w = new TVec2<float>[kWDegree + 1];
    // Evenly spaced x values make x equal to t along the whole curve.
    for (int k = 0; k <= kWDegree; ++k)
        w[k] = { float(k) / float(kWDegree), 0.0f };
    for (int k = 0; k <= kWDegree; ++k)
    {
        // Limits i so that j = k - i stays within 0 to 2: for k = 4, i runs from 2 to 3.
        int lb = std::max(0, k - (kDegree - 1)), ub = std::min(k, kDegree);
        for (int i = lb; i <= ub; ++i)
        {
            int j = k - i;
            w[k].y += cd[j][i] * kZ[j][i];
        }
    }
    return w;
}

int findRoots(TVec2<float>* w, int degree, double* t, int depth)
{
    degree = std::clamp(degree, 1, kWDegree);
    switch (crossingCount(w, degree))
    {
    case 0:
        return 0;
    case 1:
        if (depth >= MAXDEPTH)
        {
            t[0] = (double(w[0].x) + w[degree].x) / 2.0;
            return 1;
        }
        if (controlPolygonFlatEnough(w, degree))
        {
            t[0] = chordXIntercept(w, degree);
            return 1;
        }
        break;
    default:
        // A tangency can keep two crossings in every half: stop at the depth limit all the same.
        if (depth >= MAXDEPTH)
        {
            t[0] = (double(w[0].x) + w[degree].x) / 2.0;
            return 1;
        }
        break;
    }
    TVec2<float> left[kWDegree + 1], right[kWDegree + 1];
    double leftT[kWDegree + 1], rightT[kWDegree + 1];
    // Halving splits the x range too, so roots from either half need no rescaling.
    bezierCurve(w, degree, 0.5, left, right);
    int nl = findRoots(left, degree, leftT, depth + 1);
    int nr = findRoots(right, degree, rightT, depth + 1);
    // Subdivision never adds crossings, so the halves together hold at most degree roots.
    int n = 0;
    for (int i = 0; i < nl && n < degree; ++i)
        t[n++] = leftT[i];
    for (int i = 0; i < nr && n < degree; ++i)
        t[n++] = rightT[i];
    return n;
}

TVec2<float> nearestPointOnCurve(float* tOut, const TVec2<float>& p, TVec2<float>* v)
{
    std::unique_ptr<TVec2<float>[]> w(convertToBezierForm(p, v));
    double roots[kWDegree + 1];
    int n = findRoots(w.get(), kWDegree, roots, 0);
    // The ends are candidates because the nearest point there need not be perpendicular. On a tie
    // the earlier candidate stays.
    float best = (p - v[0]).lengthSquared();
    double bestT = 0.0;
    for (int i = 0; i < n; ++i)
    {
        float d = (p - bezierCurve(v, kDegree, roots[i], nullptr, nullptr)).lengthSquared();
        if (d < best)
        {
            best = d;
            bestT = roots[i];
        }
    }
    if ((p - v[kDegree]).lengthSquared() < best)
        bestT = 1.0;
    if (tOut)
        *tOut = float(bestT);
    return bezierCurve(v, kDegree, bestT, nullptr, nullptr);
}

TVec2<float> nearestPointOnCurve(float* tOut, const TVec2<float>& p, const TVec2<float>& c0,
                                 const TVec2<float>& c1, const TVec2<float>& c2, const TVec2<float>& c3)
{
    TVec2<float> v[4] = { c0, c1, c2, c3 };
    return nearestPointOnCurve(tOut, p, v);
}

} // namespace zk
