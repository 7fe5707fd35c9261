/*
 * Compares the easing curves, each called as start, end and t, with end values, library curves and
 * hand-worked points. The tables curves and spans drive the sweep over both ends, and spans also
 * drives the bit-for-bit comparison of the quadratic forms.
 */
#include "tarnel/coreext/ZKEasingCurves.h"

#include "animation/modifiers/ZKEasing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Fixes both exponents, so that the five-argument power curve fits the three-float signature of
// the table.
float powerInOutSquare(float s, float e, float t)
{
    return zk::easePowerInOut(s, e, t, 2.0f, 2.0f);
}

float powerInOutMixed(float s, float e, float t)
{
    return zk::easePowerInOut(s, e, t, 3.0f, 1.5f);
}

const struct Curve
{
    const char* name;
    float (*ease)(float, float, float);
} curves[] = {
    { "quad in", zk::easeQuadIn },         { "quad out", zk::easeQuadOut },
    { "quad in-out", zk::easeQuadInOut },  { "power in-out 2/2", powerInOutSquare },
    { "power in-out 3/1.5", powerInOutMixed }, { "expo in", zk::easeExpoIn },
    { "elastic in", zk::easeElasticIn },   { "elastic out", zk::easeElasticOut },
    { "bounce out", zk::easeBounceOut },
};

// Start and end pairs of both directions, small and large spans (the elastic amplitude rules
// switch at spans of 3 and 1).
const struct Span
{
    // The last pair has a span of 0, where a curve has to stay at 3 at both ends.
    float s, e;
} spans[] = { { 0.0f, 1.0f }, { 1.0f, 0.2f }, { 0.2f, 1.0f }, { -5.0f, 12.0f }, { 10.0f, 2.5f }, { 3.0f, 3.0f } };

TEST(EasingCurvesTest, QuarterPulsesOfTheArtNetOutput)
{
    // In: 1 - 0.8 · 0.25 = 0.8. Out: 0.2 + 0.8 · 0.75 = 0.8. Halfway through, the falling and the
    // rising curve meet at the same level.
    EXPECT_FLOAT_EQ(zk::easeQuadIn(1.0f, 0.2f, 0.5f), 0.8f);
    EXPECT_FLOAT_EQ(zk::easeQuadOut(0.2f, 1.0f, 0.5f), 0.8f);
}

TEST(EasingCurvesTest, EveryCurveRunsFromStartToEnd)
{
    for (const Curve& curve : curves)
        for (const Span& span : spans)
        {
            EXPECT_FLOAT_EQ(curve.ease(span.s, span.e, 0.0f), span.s) << curve.name << " from " << span.s;
            // The exponential curve stops a thousandth of the span short of its end: from -5 to 12
            // it reaches 12 - 0.017 = 11.983. At t = 0 it must still give the start itself.
            const bool expo = curve.ease == zk::easeExpoIn;
            const float end = expo ? span.e - 0.001f * (span.e - span.s) : span.e;
            EXPECT_NEAR(curve.ease(span.s, span.e, 1.0f), end, 1e-5f * (1.0f + std::fabs(span.e)))
                << curve.name << " to " << span.e;
        }
}

// The quadratic forms are the library's curves scaled, to the bit; the power curve with
// exponents 2 is the same curve in double precision.
TEST(EasingCurvesTest, QuadraticFormsFollowTheLibraryCurves)
{
    const struct
    {
        const char* name;
        float (*ease)(float, float, float);
        float (*library)(float);
    } forms[] = {
        { "quad in", zk::easeQuadIn, zk::QuadraticEaseIn<float> },
        { "quad out", zk::easeQuadOut, zk::QuadraticEaseOut<float> },
        { "quad in-out", zk::easeQuadInOut, zk::QuadraticEaseInOut<float> },
    };
    // t runs from -0.02 to 1.02 in steps of 0.001, so the forms must also agree with the library
    // just outside the two ends.
    for (const Span& span : spans)
        for (int i = -20; i <= 1020; ++i)
        {
            const float t = static_cast<float>(i) / 1000.0f;
            for (const auto& form : forms)
            {
                const float expected = span.s + (span.e - span.s) * form.library(t);
                const float got = form.ease(span.s, span.e, t);
                // Comparing bytes is stricter than ==, since 0 and -0 differ. It holds only while
                // the curve does the same float steps in the same order as expected.
                EXPECT_EQ(std::memcmp(&got, &expected, sizeof(float)), 0) << form.name << " at " << t;
            }
            EXPECT_NEAR(powerInOutSquare(span.s, span.e, t), zk::easeQuadInOut(span.s, span.e, t),
                        1e-5f * (1.0f + std::fabs(span.s) + std::fabs(span.e)))
                << "at " << t;
        }
}

// Points inside the curves, worked by hand from their definitions.
TEST(EasingCurvesTest, InnerPoints)
{
    // Expo in: 2^-5 = 0.03125, less 0.001. First bounce arc: 7.5625 · 0.2² = 0.3025. Elastic out
    // overshoots its end of 5: 5 + 5 · 2^-1.5 is about 6.77.
    const struct
    {
        const char* name;
        float got, expected;
    } cases[] = {
        { "expo in halfway", zk::easeExpoIn(0.0f, 1.0f, 0.5f), 0.03125f - 0.001f },
        { "bounce out first arc", zk::easeBounceOut(0.0f, 1.0f, 0.2f), 7.5625f * 0.04f },
        { "bounce out second arc top", zk::easeBounceOut(0.0f, 1.0f, 1.5f / 2.75f), 0.75f },
        { "bounce out third arc top", zk::easeBounceOut(0.0f, 1.0f, 2.25f / 2.75f), 0.9375f },
        { "bounce out last arc top", zk::easeBounceOut(0.0f, 1.0f, 2.625f / 2.75f), 0.984375f },
        // Span 1 with amplitude 3: shift asin(1/3)·0.01/2π; at t = 1 - 0.0025 + shift the sine is 1.
        { "elastic in crest", zk::easeElasticIn(0.0f, 1.0f, static_cast<float>(1.0 - 0.0025)),
          static_cast<float>(3.0 * std::exp2(-0.025) *
                             std::sin(-(-0.0025 - std::asin(1.0 / 3.0) * 0.01 / (2.0 * 3.14159265358979)) *
                                      2.0 * 3.14159265358979 / 0.01)) },
        // Span 5 over 1: a = c, shift 0.075; at t = 0.15 the sine is sin(π/2) = 1.
        { "elastic out crest", zk::easeElasticOut(0.0f, 5.0f, 0.15f), static_cast<float>(5.0 + 5.0 * std::exp2(-1.5)) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.got, c.expected, 1e-4f) << c.name;
}

} // namespace
