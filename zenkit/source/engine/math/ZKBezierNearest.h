#pragma once

#include "math/ZKVector.h"

namespace zk {

// Nearest point on a cubic Bezier by root finding on the fifth-degree Bezier form of
// (B(t) - p) . B'(t), with recursive subdivision.
constexpr int MAXDEPTH = 64;

TVec2<float> nearestPointOnCurve(float* tOut, const TVec2<float>& p, const TVec2<float>& c0,
                                 const TVec2<float>& c1, const TVec2<float>& c2, const TVec2<float>& c3);
TVec2<float> nearestPointOnCurve(float* tOut, const TVec2<float>& p, TVec2<float>* controlPoints);
// Six points allocated with new[]; the caller deletes them with delete[].
TVec2<float>* convertToBezierForm(const TVec2<float>& p, TVec2<float>* controlPoints);
// Roots in [0, 1] of the polynomial with control polygon w, left to right; t needs room for degree values.
int findRoots(TVec2<float>* w, int degree, double* t, int depth);
TVec2<float> bezierCurve(TVec2<float>* v, int degree, double t, TVec2<float>* left, TVec2<float>* right);

} // namespace zk
