/*
 * Pins down the observable results of the vector and colour types, mostly through tables of inputs
 * and expected values. The vector tests cover normalizing, clamping, memory layout and the empty
 * stream form. The colour tests go from construction through packing, text forms, arithmetic and
 * HSV conversion to random values. Colours are compared with a small tolerance, which
 * EqualityToleranceAndMetrics checks, whereas TVec3 values are compared exactly. Each test builds
 * its own values, so the tests do not depend on each other's order.
 */
#include "math/ZKColor.h"
#include "math/ZKVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace zk;

TEST(Vector, NormalizeAndClamp)
{
    // The length is sqrt(9 + 16) = 5, giving 3/5 and 4/5.
    TVec3<float> v(3, 0, 4);
    v.normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    TVec3<float> zero;
    zero.normalize();
    EXPECT_EQ(zero, TVec3<float>(0, 0, 0));
    // One NaN component makes the whole length NaN. The check reads y, since a NaN x would never
    // compare equal.
    TVec3<float> nan(std::nanf(""), 1, 1);
    nan.normalize();
    EXPECT_EQ(nan.y, 1.0f);

    struct ClampCase
    {
        char low, high;
        int value;
        char expected;
    };
    // The values of 1000 and -1000 show that the comparison happens in int: cut to a signed 8-bit
    // char first, 1000 would become -24 and give -5 instead of 5.
    const ClampCase cases[] = {
        { 0, 10, 10, 10 },   { 0, 10, -3, 0 },   { 0, 10, 9, 9 },   { 0, 10, 0, 0 }, { -5, 5, 1000, 5 },
        { -5, 5, -1000, -5 },
        // low > high: below low gives low, high only from low upwards
        { 10, 0, 5, 10 },    { 10, 5, 7, 10 },   { 10, 5, 4, 10 },  { 10, 5, 10, 5 }, { 10, 5, 12, 5 },
    };
    // The int casts make a failure print the bounds as numbers rather than as raw characters.
    for (const auto& c : cases)
        EXPECT_EQ(clamp(c.low, c.high, c.value), c.expected) << int(c.low) << " " << int(c.high) << " " << c.value;
}

TEST(Vector, LayoutAndStreams)
{
    TVec4<float> v(1, 2, 3, 4);
    const float* p = v.data();
    EXPECT_EQ(p[3], 4.0f);
    std::stringstream ss;
    TVec3<float> a(1, 2, 3);
    ss << a;
    EXPECT_TRUE(ss.str().empty());
    // The text would parse as three numbers, so an unchanged vector proves that nothing was
    // extracted.
    ss.str("5 6 7");
    ss >> a;
    EXPECT_EQ(a, TVec3<float>(1, 2, 3));
    EXPECT_EQ(TVec3<float>(1, 0, 0).cross(TVec3<float>(0, 1, 0)), TVec3<float>(0, 0, 1));
}

TEST(Color, DefaultsAndNamedColours)
{
    EXPECT_EQ(Color(), Color::transparentBlack);
    EXPECT_NE(Color(), Color::black);
    EXPECT_EQ(Color::make_turqouise(), Color::turquoise);
    EXPECT_EQ(Color::grey.r, 128.0f / 255.0f);
    EXPECT_EQ(Color::orange.g, 0.5f);
    EXPECT_EQ(Color::make_lemon().b, 64.0f / 255.0f);
    EXPECT_EQ(Color(0.5f), Color(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(Color(0.5f, 0.2f), Color(0.5f, 0.5f, 0.5f, 0.2f));
    Color c;
    // The call operator assigns in place and returns the same object, whereas withGreen returns a
    // changed copy and leaves c.g at 0.2.
    EXPECT_EQ(&c(0.1f, 0.2f, 0.3f, 0.4f), &c);
    EXPECT_EQ(c.withGreen(1).g, 1.0f);
    EXPECT_EQ(c.g, 0.2f);
}

TEST(Color, PackingTable)
{
    struct Case
    {
        float r, g, b, a;
        uint8_t bytes[4];
    };
    // Each channel is multiplied by 255 and truncated, then only the low byte is kept: 0.5 gives
    // 127.5 and so 127, while -0.5 gives -127 and wraps to 129.
    const Case cases[] = {
        { 0.5f, 0.5f, 0.5f, 1.0f, { 127, 127, 127, 255 } },
        { 1.5f, 0, 0, 0, { 126, 0, 0, 0 } }, // no clamping: 382 wraps to 126
        { 1, 0.999f, 0.004f, 0.0039f, { 255, 254, 1, 0 } },
        { -0.5f, 2.0f, 0.1f, 0.2f, { 129, 254, 25, 51 } },
    };
    for (const auto& k : cases)
    {
        unsigned int packed = PACKCOLOR(k.r, k.g, k.b, k.a);
        uint8_t mem[4];
        // Reads the packed value in memory order, so these byte checks expect red at the lowest
        // address, as on a little-endian machine.
        std::memcpy(mem, &packed, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(mem[i], k.bytes[i]) << "byte " << i << " of " << k.r << "," << k.g << "," << k.b;
        EXPECT_EQ(GET_CHANNEL1(packed), k.bytes[0]);
        EXPECT_EQ(GET_CHANNEL4(packed), k.bytes[3]);
        // The result is a full 8-bit value, the same byte that packing produces.
        EXPECT_EQ(to4bitChannel(k.r), k.bytes[0]);
    }
    Color grey(0.5f, 0.5f, 0.5f, 1.0f);
    // 4286545791 is 0xFF7F7F7F, with alpha in the top byte. Unpacking yields 127/255, so the
    // original 0.5 does not survive the round trip.
    EXPECT_EQ(grey.rgba(), 4286545791u);
    Color back(4286545791u);
    EXPECT_FLOAT_EQ(back.r, 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(back.a, 1.0f);
    // The four channels all differ, so a swapped pair cannot match by accident.
    Color c(0.2f, 0.4f, 0.6f, 0.8f);
    EXPECT_EQ(GET_CHANNEL1(c.bgra()), GET_CHANNEL3(c.rgba()));
    EXPECT_EQ(GET_CHANNEL1(c.argb()), GET_CHANNEL4(c.rgba()));
    // The casts select the 16-bit overload, whose results match integer division by 257: 65535
    // gives 255, and 256 gives 0.
    EXPECT_EQ(to4bitChannel(static_cast<unsigned short>(65535)), 255);
    EXPECT_EQ(to4bitChannel(static_cast<unsigned short>(257)), 1);
    EXPECT_EQ(to4bitChannel(static_cast<unsigned short>(256)), 0);
    EXPECT_EQ(to4bitChannel(static_cast<unsigned int>(65535u * 2)), 254); // 131070 / 257 = 510, low byte 254
    EXPECT_EQ(to4bitChannel(static_cast<unsigned char>(77)), 77);
    // C++ leaves a plain NaN-to-integer conversion undefined, so this zero is a result to preserve
    // when changing the packing.
    EXPECT_EQ(PACKCOLOR(std::nanf(""), 0, 0, 0) & 0xFF, 0u);
}

TEST(Color, DecimalStreamForm)
{
    std::stringstream out;
    out << Color(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(out.str(), "4286545791");
    // 4278190335 is 0xFF0000FF: red in the low byte and alpha in the top one.
    std::stringstream in("4278190335");
    Color c;
    in >> c;
    EXPECT_EQ(c, Color(1, 0, 0, 1));
    std::stringstream bad("red");
    // Starting from white shows that a failed parse overwrites the colour instead of leaving it
    // alone.
    c = Color::white;
    bad >> c;
    EXPECT_EQ(c, Color::transparentBlack);
    // Here red is the top byte and alpha the lowest, the reverse of the integer used by the stream
    // form.
    EXPECT_EQ(Color::fromBigEndianRGBA(0xff000080u), Color(1, 0, 0, 128.0f / 255.0f));
    EXPECT_EQ(Color::getFrom255(255, 0, 51, 255), Color(1, 0, 0.2f, 1));
}

TEST(Color, ArithmeticClamps)
{
    // 1.6, 1.2 and the doubled alpha are all cut to 1; only blue, at 0.8, stays below the limit.
    EXPECT_EQ(Color(0.8f, 0.6f, 0.4f, 1) * 2.0f, Color(1, 1, 0.8f, 1));
    // The second argument decides whether alpha is left alone (true) or scaled with the colour
    // (false).
    EXPECT_EQ(Color(0.2f, 0.2f, 0.2f, 0.4f).mul(2, true), Color(0.4f, 0.4f, 0.4f, 0.4f));
    EXPECT_EQ(Color(0.2f, 0.2f, 0.2f, 0.4f).mul(2, false), Color(0.4f, 0.4f, 0.4f, 0.8f));
    EXPECT_EQ(Color(0.2f, 0.3f, 0.4f, 0.5f) - Color(0.5f, 0.1f, 0.1f, 0.1f), Color(0, 0.2f, 0.3f, 0.4f));
    Color c(0.5f, 0.5f, 0.5f, 0.5f);
    c += Color(0.7f, 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(c, Color(1, 0.6f, 0.6f, 0.6f));
    c /= 0.5f;
    EXPECT_EQ(c, Color(1, 1, 1, 1));
    EXPECT_EQ(Color(0.4f, 0.4f, 0.4f, 0.4f).div(2, true), Color(0.2f, 0.2f, 0.2f, 0.4f));
    Color n(std::nanf(""), 2, -1, 0.5f);
    n.clampColor();
    EXPECT_TRUE(std::isnan(n.r));
    EXPECT_EQ(n.g, 1.0f);
    EXPECT_EQ(n.b, 0.0f);
    EXPECT_NE(n, n); // NaN never equals
}

TEST(Color, EqualityToleranceAndMetrics)
{
    Color a(0.5f, 0.5f, 0.5f, 0.5f);
    // The tolerance applies per channel and lies between these two offsets: 4e-5 still counts as
    // equal, 5e-5 does not.
    EXPECT_EQ(a, Color(0.5f + 4e-5f, 0.5f, 0.5f, 0.5f));
    EXPECT_NE(a, Color(0.5f, 0.5f, 0.5f + 5e-5f, 0.5f));
    EXPECT_FLOAT_EQ(Color(1, 1, 1, 1).luminosity(), 1.0f);
    // Alpha counts as a fourth axis: four differences of 1 give sqrt(4) = 2.
    EXPECT_FLOAT_EQ(Color(0, 0, 0, 0).distance(Color(1, 1, 1, 1)), 2.0f);
    EXPECT_FLOAT_EQ(Color(0, 0, 0, 0).squareDistance(Color(1, 1, 1, 1)), 4.0f);
    // Red above alpha cannot come from premultiplying a channel within 0..1, which is why the
    // premultiplied colours below must all return false.
    EXPECT_TRUE(Color(0.5f, 0, 0, 0.25f).isDefinitelyStraight());
    for (float alpha : { 0.0f, 0.3f, 1.0f })
        for (float v : { 0.0f, 0.5f, 1.0f })
            EXPECT_FALSE(Color(v, 1 - v, v * 0.5f, alpha).premultiplied().isDefinitelyStraight());
    EXPECT_EQ(Color(0.5f, 0.4f, 0.2f, 0.5f).premultiplied(), Color(0.25f, 0.2f, 0.1f, 0.5f));
    EXPECT_EQ(Color(0.2f, 0.5f, 1, 1).toCMY(), TVec3<float>(0.8f, 0.5f, 0));
    // Maps -1..1 onto 0..1, so a zero component becomes 0.5.
    EXPECT_EQ(Color::getNormalColor(0, 0, 1), Color(0.5f, 0.5f, 1, 1));
    EXPECT_EQ(Color::getNormalColorLuma(1, 1, 1), Color(1, 1, 1, 1));
}

TEST(Color, HSVTable)
{
    struct Case
    {
        float r, g, b;
        float h, s, v;
    };
    // Hue is a fraction of a full turn. For (0.2, 0.4, 0.8) the spread is 0.6, so saturation is
    // 0.6 / 0.8 = 0.75 and hue is (4 - 0.2 / 0.6) / 6 = 0.6111. Greys have no hue, and the table
    // fixes it at 0.
    const Case cases[] = {
        { 1, 0, 0, 0, 1, 1 },          { 0, 1, 0, 1.0f / 3, 1, 1 },    { 0, 0, 1, 2.0f / 3, 1, 1 },
        { 1, 1, 0, 1.0f / 6, 1, 1 },   { 1, 0, 1, 5.0f / 6, 1, 1 },    { 0.5f, 0.5f, 0.5f, 0, 0, 0.5f },
        { 0, 0, 0, 0, 0, 0 },          { 0.2f, 0.4f, 0.8f, 0.6111111f, 0.75f, 0.8f },
        { 1, 0.5f, 0, 1.0f / 12, 1, 1 },
    };
    for (const auto& k : cases)
    {
        TVec3<float> hsv = Color(k.r, k.g, k.b, 1).toHSV();
        EXPECT_NEAR(hsv.x, k.h, 1e-5f) << k.r << "," << k.g << "," << k.b;
        EXPECT_NEAR(hsv.y, k.s, 1e-5f);
        EXPECT_NEAR(hsv.z, k.v, 1e-5f);
        // and back
        EXPECT_EQ(Color::getHSV(hsv), Color(k.r, k.g, k.b, 1)) << k.r << "," << k.g << "," << k.b;
    }
    // This function takes degrees. A hue of 480 wraps to 120, but a negative one is not wrapped
    // and gives a grey of v * (1 - s).
    EXPECT_EQ(Color::HSVtoRGB(-30, 1, 1), Color(0, 0, 0, 1));
    EXPECT_EQ(Color::HSVtoRGB(-30, 0.5f, 1), Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(Color::HSVtoRGB(360 + 120, 1, 1), Color(0, 1, 0, 1));
    // Saturation and value are raised to at least 0.001 while hue may stay 0; the upper limit of
    // 0.999 shows in clampHSV below.
    EXPECT_EQ(Color::black.toHSVClamped(), TVec3<float>(0, 0.001f, 0.001f));
    float h = 1, s = 0.5f, v = 0.2f;
    Color::clampHSV(&h, &s, &v);
    EXPECT_EQ(h, 0.999f);
    Color c(1, 0, 0, 0.3f);
    EXPECT_EQ(c.withHue(1.0f / 3), Color(0, 1, 0, 0.3f));
    EXPECT_EQ(c.withSaturation(0), Color(1, 1, 1, 0.3f));
    EXPECT_EQ(c.withBrightness(0.5f), Color(0.5f, 0, 0, 0.3f));
    Color d(0.1f, 0.1f, 0.1f, 0.7f);
    d.HSV({ 2.0f / 3, 1, 1 });
    EXPECT_EQ(d, Color(0, 0, 1, 0.7f));
}

TEST(Color, HexText)
{
    // Hex output rounds, so 0.5 becomes 80 (128), where packing truncates to 127.
    EXPECT_EQ(Color(1, 0, 0.5f, 1).toHexString(), "0xff0080ff");
    EXPECT_EQ(Color(1, 0, 0, 1).toHexString(), "0xff0000ff");
    struct Case
    {
        const char* text;
        Color c;
    };
    // Six digits imply alpha 1 and eight carry their own. In 12zz56 only the digits before the
    // first bad character count, and 0x12 = 18 ends up in alpha.
    const Case cases[] = {
        { "00ff00", Color(0, 1, 0, 1) },
        { "FF0000", Color(1, 0, 0, 1) },
        { "ff000080", Color(1, 0, 0, 128.0f / 255) },
        { "#00ff00", Color() },
        { "", Color() },
        { "fff", Color() },
        { "12zz56", Color(0, 0, 0, 18.0f / 255) },
        { "zzzzzz", Color() },
        { "-1ffff", Color() },
    };
    for (const auto& k : cases)
        EXPECT_EQ(Color::fromHexString(k.text), k.c) << k.text;
    // The parser expects bare digits, so substr drops the 0x. Texts are compared because rounding
    // to 1/255 steps can move a channel by more than the colour tolerance.
    for (float v : { 0.0f, 0.2f, 0.6f, 1.0f })
    {
        Color c(v, 1 - v, v / 2, 1);
        EXPECT_EQ(Color::fromHexString(c.toHexString().substr(2)).toHexString(), c.toHexString());
    }
}

TEST(Color, RandomStaysInRange)
{
    std::srand(5);
    for (int i = 0; i < 100; ++i)
    {
        // With true, alpha is checked against the same half-open range as the other channels;
        // random() then has to set it to 1.
        Color c = Color::getRandom(true);
        for (float v : { c.r, c.g, c.b, c.a })
        {
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 1.0f);
        }
        c.random();
        EXPECT_EQ(c.a, 1.0f);
    }
}
