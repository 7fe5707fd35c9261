/*
 * Computes each curve as the start value plus a share of the distance to the end value, without
 * any state between calls. The shortcuts for t at 0 or 1 return the exact end points where the
 * formula would miss them or could round.
 */
#include "tarnel/coreext/ZKEasingCurves.h"

#include "animation/modifiers/ZKEasing.h"

#include <cmath>
#include <numbers>

namespace zk {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

} // namespace

float easeQuadIn(float s, float e, float t)
{
    return s + (e - s) * QuadraticEaseIn<float>(t);
}

float easeQuadOut(float s, float e, float t)
{
    return s + (e - s) * QuadraticEaseOut<float>(t);
}

float easeQuadInOut(float s, float e, float t)
{
    return s + (e - s) * QuadraticEaseInOut<float>(t);
}

float easePowerInOut(float s, float e, float t, float pIn, float pOut)
{
    const double b = s, c = static_cast<double>(e) - b, u = 2.0 * t;
    // Both halves give s + c/2 at t = 0.5 whatever the exponents, so the curve has no jump there.
    // From 0 to 10 with both exponents 2, t = 0.25 gives 5·0.25 = 1.25 and t = 0.75 gives 5 +
    // 5·0.75 = 8.75.
    if (u < 1.0)
        return static_cast<float>(b + 0.5 * c * std::pow(u, static_cast<double>(pIn)));
    return static_cast<float>(b + 0.5 * c + 0.5 * c * (1.0 - std::pow(2.0 - u, static_cast<double>(pOut))));
}

float easeExpoIn(float s, float e, float t)
{
    // The formula would start slightly off s: 2^-10 - 0.001 is about -0.00002 of c.
    if (t == 0.0f)
        return s;
    const double b = s, c = static_cast<double>(e) - b;
    return static_cast<float>(b + c * std::exp2(10.0 * (static_cast<double>(t) - 1.0)) - 0.001 * c);
}

float easeElasticIn(float s, float e, float t)
{
    if (t == 0.0f)
        return s;
    if (t == 1.0f)
        return e;
    const double b = s, c = static_cast<double>(e) - b, x = t;
    const double p = 0.01;
    double a, k;
    // The phase k makes the sine term equal c at t = 1, so the swing arrives at e. asin needs an
    // argument within -1 to 1, so a larger c becomes the amplitude itself, with a quarter period
    // as phase.
    if (std::fabs(c) > 3.0)
    {
        a = c;
        k = p / 4.0;
    }
    else
    {
        a = 3.0;
        k = std::asin(c / 3.0) * p / kTwoPi;
    }
    return static_cast<float>(b + a * std::exp2(10.0 * (x - 1.0)) * std::sin(-(x - 1.0 - k) * kTwoPi / p));
}

float easeElasticOut(float s, float e, float t)
{
    if (t == 0.0f)
        return s;
    if (t == 1.0f)
        return e;
    const double b = s, c = static_cast<double>(e) - b, x = t;
    const double p = 0.3;
    double a, k;
    if (std::fabs(c) > 1.0)
    {
        a = c;
        k = p / 4.0;
    }
    else
    {
        a = 1.0;
        k = std::asin(c) * p / kTwoPi;
    }
    return static_cast<float>(b + c + a * std::exp2(-10.0 * x) * std::sin((x - k) * kTwoPi / p));
}

float easeBounceOut(float s, float e, float t)
{
    const double b = s, c = static_cast<double>(e) - b, x = t;
    // Since 7.5625 is 2.75 squared, each arc meets the next at full height: at x = 2/2.75 the
    // second gives 0.25 + 0.75 = 1 and the third 0.0625 + 0.9375 = 1.
    if (x < 1.0 / 2.75)
        return static_cast<float>(b + 7.5625 * c * x * x);
    double shifted, lift;
    if (x < 2.0 / 2.75)
    {
        shifted = x - 1.5 / 2.75;
        lift = 0.75;
    }
    else if (x < 2.5 / 2.75)
    {
        shifted = x - 2.25 / 2.75;
        lift = 0.9375;
    }
    else
    {
        shifted = x - 2.625 / 2.75;
        lift = 0.984375;
    }
    return static_cast<float>(b + c * (7.5625 * shifted * shifted + lift));
}

} // namespace zk
