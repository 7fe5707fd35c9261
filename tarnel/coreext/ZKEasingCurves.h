#pragma once

// Easing from a start value s to an end value e as the progress t runs from 0 to 1 (t is not
// clamped); c stands for e - s. The quadratic curves are the library's normalised ones in
// start/end form, in single precision. The others are the application's own variants and work in
// double precision: the exponential one ends 0.001·c short of e, the elastic ones swing with
// periods 0.01 (in) and 0.3 (out).

namespace zk {

float easeQuadIn(float s, float e, float t);
float easeQuadOut(float s, float e, float t);
float easeQuadInOut(float s, float e, float t);
// Two halves with their own exponents: s + c/2·(2t)^pIn, then the mirrored curve with pOut.
float easePowerInOut(float s, float e, float t, float pIn, float pOut);
float easeExpoIn(float s, float e, float t);
float easeElasticIn(float s, float e, float t);
float easeElasticOut(float s, float e, float t);
float easeBounceOut(float s, float e, float t);

} // namespace zk
