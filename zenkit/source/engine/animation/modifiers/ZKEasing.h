/*
 * Maps progress t through a segment, from 0 to 1, to the share of the value change reached by
 * then. The curves are stateless template functions, and the switch in getEasingPointer turns a
 * curve number into one of them. Apart from Hold, they start at 0 and end at 1 up to rounding,
 * though the back and elastic curves leave that range on the way. The InOut curves run an ease-in
 * over the first half and an ease-out over the second, and the halves meet at 0.5.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>

namespace zk {

// Selects an easing curve by number; numbers outside the table (0, 1 and 32 among them) are linear.
enum class AnimationCurve : int32_t
{
    // Envelope documents store these numbers in their curve attribute, so renumbering an entry
    // would change how saved envelopes read.
    Linear = 1,
    QuadraticEaseIn = 2,
    QuadraticEaseOut = 3,
    QuadraticEaseInOut = 4,
    CubicEaseIn = 5,
    CubicEaseOut = 6,
    CubicEaseInOut = 7,
    SineEaseIn = 8,
    SineEaseOut = 9,
    SineEaseInOut = 10,
    CircularEaseIn = 11,
    CircularEaseOut = 12,
    CircularEaseInOut = 13,
    ExponentialEaseIn = 14,
    ExponentialEaseOut = 15,
    ExponentialEaseInOut = 16,
    ElasticEaseIn = 17,
    ElasticEaseOut = 18,
    ElasticEaseInOut = 19,
    BackEaseIn = 20,
    BackEaseOut = 21,
    BackEaseInOut = 22,
    BounceEaseIn = 23,
    BounceEaseOut = 24,
    BounceEaseInOut = 25,
    QuarticEaseIn = 26,
    QuarticEaseOut = 27,
    QuarticEaseInOut = 28,
    QuinticEaseIn = 29,
    QuinticEaseOut = 30,
    QuinticEaseInOut = 31,
    Hold = 33,
};

namespace easing {
// Single-precision values on purpose: the curves are defined with them.
constexpr double kPi = 3.141592025756836;
// About 8.5 times kPi, which puts the sine at 1 for t = 1: ElasticEaseIn ends at 1 * 2^0 = 1, and
// ElasticEaseOut starts at -1 * 2^0 + 1 = 0.
constexpr double kElastic = 26.703536987304688;
} // namespace easing

template <typename T> T LinearInterpolation(T t) { return t; }
// Returns 0 even at t = 1, so a frame with this curve keeps the previous value over its whole
// span. Going from 0.2 to a destination of 0.8 it reads 0.2 up to the frame's own phase, and the
// next frame then starts from 0.8.
template <typename T> T Hold(T) { return T(0); }
template <typename T> T QuadraticEaseIn(T t) { return t * t; }
template <typename T> T QuadraticEaseOut(T t) { return -(t * (t - 2)); }
// At t = 0.5 both formulas give 0.5: 2 * 0.25 on the left, 2 - 0.5 - 1 on the right.
template <typename T> T QuadraticEaseInOut(T t) { return t < T(0.5) ? 2 * t * t : 4 * t - 2 * t * t - 1; }
template <typename T> T CubicEaseIn(T t) { return t * t * t; }
template <typename T> T CubicEaseOut(T t) { const T f = t - 1; return f * f * f + 1; }
template <typename T> T CubicEaseInOut(T t)
{
    if (t < T(0.5))
        return 4 * t * t * t;
    // f runs from -1 at the midpoint to 0 at the end, so the result climbs from 0.5 * -1 + 1 = 0.5
    // to 1.
    const T f = 2 * t - 2;
    return T(0.5) * f * f * f + 1;
}
template <typename T> T SineEaseIn(T t) { return std::sin((t - 1) * T(easing::kPi) * T(0.5)) + 1; }
template <typename T> T SineEaseOut(T t) { return std::sin(t * T(easing::kPi) * T(0.5)); }
template <typename T> T SineEaseInOut(T t) { return T(0.5) * (1 - std::cos(t * T(easing::kPi))); }
// Beyond t = 1 the root's argument turns negative and the result is NaN, which the clamp in
// KeyFrame::ease does not remove.
template <typename T> T CircularEaseIn(T t) { return 1 - std::sqrt(1 - t * t); }
template <typename T> T CircularEaseOut(T t) { return std::sqrt((2 - t) * t); }
template <typename T> T CircularEaseInOut(T t)
{
    if (t < T(0.5))
        return T(0.5) * (1 - std::sqrt(1 - 4 * t * t));
    return T(0.5) * (std::sqrt(-((2 * t) - 3) * ((2 * t) - 1)) + 1);
}
// Without the test the curve would start at 2^-10, about 0.001, instead of 0. ExponentialEaseOut
// tests for 1 for the same reason at its end.
template <typename T> T ExponentialEaseIn(T t) { return t == 0 ? t : std::exp2(10 * (t - 1)); }
template <typename T> T ExponentialEaseOut(T t) { return t == 1 ? t : 1 - std::exp2(-10 * t); }
template <typename T> T ExponentialEaseInOut(T t)
{
    // The formulas alone would miss both ends by 0.5 * 2^-10, about 0.0005.
    if (t == 0 || t == 1)
        return t;
    if (t < T(0.5))
        return T(0.5) * std::exp2(20 * t - 10);
    return 1 - T(0.5) * std::exp2(10 - 20 * t);
}
template <typename T> T ElasticEaseIn(T t) { return std::sin(T(easing::kElastic) * t) * std::exp2(10 * (t - 1)); }
template <typename T> T ElasticEaseOut(T t)
{
    return std::sin(-T(easing::kElastic) * (t + 1)) * std::exp2(-10 * t) + 1;
}
template <typename T> T ElasticEaseInOut(T t)
{
    if (t < T(0.5))
        return T(0.5) * std::sin(T(easing::kElastic) * (2 * t)) * std::exp2(10 * ((2 * t) - 1));
    // At t = 0.5 the sine is -1 and the power 1, giving 0.5 * (-1 + 2) = 0.5, which is where the
    // first half arrives.
    return T(0.5) * (std::sin(-T(easing::kElastic) * (2 * t)) * std::exp2(-10 * ((2 * t) - 1)) + 2);
}
// Dips below 0 before it rises: at t = 0.5 it is 0.125 - 0.5 = -0.375. The curve itself is not
// limited; KeyFrame::ease clamps the value made from it.
template <typename T> T BackEaseIn(T t) { return t * t * t - t * std::sin(t * T(easing::kPi)); }
template <typename T> T BackEaseOut(T t) { return 1 - BackEaseIn(1 - t); }
template <typename T> T BackEaseInOut(T t)
{
    if (t < T(0.5))
        return T(0.5) * BackEaseIn(2 * t);
    return T(0.5) * (1 - BackEaseIn(1 - (2 * t - 1))) + T(0.5);
}
template <typename T> T BounceEaseOut(T t)
{
    // Four parabola arcs that meet at 1, so limits and coefficients belong together: at 4/11 this
    // arc gives 121 * (16/121) / 16 = 1. The arcs after it dip to about 0.7, 0.91 and 0.97 and
    // come back to 1.
    if (t < T(4.0 / 11.0))
        return (121 * t * t) / 16;
    if (t < T(8.0 / 11.0))
        return T(9.075) * t * t - T(9.9) * t + T(3.4);
    if (t < T(0.9))
        return T(12.066481994459833) * t * t - T(19.63545706371191) * t + T(8.898060941828255);
    return T(10.8) * t * t - T(20.52) * t + T(10.72);
}
// The ease-out run backwards and upside down: the small bounces come first and touch 0 instead of
// 1.
template <typename T> T BounceEaseIn(T t) { return 1 - BounceEaseOut(1 - t); }
template <typename T> T BounceEaseInOut(T t)
{
    if (t < T(0.5))
        return T(0.5) * (1 - BounceEaseOut(1 - t * 2));
    return T(0.5) * BounceEaseOut(t * 2 - 1) + T(0.5);
}
template <typename T> T QuarticEaseIn(T t) { return t * t * t * t; }
// f * f * f * (1 - t) is minus the fourth power of f. The plain even power would be positive and
// push the result above 1, which the odd powers of the cubic and quintic versions do not.
template <typename T> T QuarticEaseOut(T t) { const T f = t - 1; return f * f * f * (1 - t) + 1; }
template <typename T> T QuarticEaseInOut(T t)
{
    if (t < T(0.5))
        return 8 * t * t * t * t;
    const T f = t - 1;
    return -8 * f * f * f * f + 1;
}
template <typename T> T QuinticEaseIn(T t) { return t * t * t * t * t; }
template <typename T> T QuinticEaseOut(T t) { const T f = t - 1; return f * f * f * f * f + 1; }
template <typename T> T QuinticEaseInOut(T t)
{
    if (t < T(0.5))
        return 16 * t * t * t * t * t;
    const T f = 2 * t - 2;
    return T(0.5) * f * f * f * f * f + 1;
}

template <typename T>
using EasingPointer = T (*)(T);

// A plain pointer, so that a reader can swap curves through an atomic.
template <typename T>
EasingPointer<T> getEasingPointer(AnimationCurve curve)
{
    // The enum has a fixed underlying type, so a cast from any int32_t is a valid value, and
    // unknown numbers from a document or parameter end at the default.
    switch (curve)
    {
    case AnimationCurve::QuadraticEaseIn: return QuadraticEaseIn<T>;
    case AnimationCurve::QuadraticEaseOut: return QuadraticEaseOut<T>;
    case AnimationCurve::QuadraticEaseInOut: return QuadraticEaseInOut<T>;
    case AnimationCurve::CubicEaseIn: return CubicEaseIn<T>;
    case AnimationCurve::CubicEaseOut: return CubicEaseOut<T>;
    case AnimationCurve::CubicEaseInOut: return CubicEaseInOut<T>;
    case AnimationCurve::SineEaseIn: return SineEaseIn<T>;
    case AnimationCurve::SineEaseOut: return SineEaseOut<T>;
    case AnimationCurve::SineEaseInOut: return SineEaseInOut<T>;
    case AnimationCurve::CircularEaseIn: return CircularEaseIn<T>;
    case AnimationCurve::CircularEaseOut: return CircularEaseOut<T>;
    case AnimationCurve::CircularEaseInOut: return CircularEaseInOut<T>;
    case AnimationCurve::ExponentialEaseIn: return ExponentialEaseIn<T>;
    case AnimationCurve::ExponentialEaseOut: return ExponentialEaseOut<T>;
    case AnimationCurve::ExponentialEaseInOut: return ExponentialEaseInOut<T>;
    case AnimationCurve::ElasticEaseIn: return ElasticEaseIn<T>;
    case AnimationCurve::ElasticEaseOut: return ElasticEaseOut<T>;
    case AnimationCurve::ElasticEaseInOut: return ElasticEaseInOut<T>;
    case AnimationCurve::BackEaseIn: return BackEaseIn<T>;
    case AnimationCurve::BackEaseOut: return BackEaseOut<T>;
    case AnimationCurve::BackEaseInOut: return BackEaseInOut<T>;
    case AnimationCurve::BounceEaseIn: return BounceEaseIn<T>;
    case AnimationCurve::BounceEaseOut: return BounceEaseOut<T>;
    case AnimationCurve::BounceEaseInOut: return BounceEaseInOut<T>;
    case AnimationCurve::QuarticEaseIn: return QuarticEaseIn<T>;
    case AnimationCurve::QuarticEaseOut: return QuarticEaseOut<T>;
    case AnimationCurve::QuarticEaseInOut: return QuarticEaseInOut<T>;
    case AnimationCurve::QuinticEaseIn: return QuinticEaseIn<T>;
    case AnimationCurve::QuinticEaseOut: return QuinticEaseOut<T>;
    case AnimationCurve::QuinticEaseInOut: return QuinticEaseInOut<T>;
    case AnimationCurve::Hold: return Hold<T>;
    default: return LinearInterpolation<T>;
    }
}

template <typename T>
std::function<T(T)> getEasingFunction(AnimationCurve curve)
{
    return getEasingPointer<T>(curve);
}

} // namespace zk
