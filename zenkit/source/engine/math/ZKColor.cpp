/*
 * Implements a colour of four float channels and its conversions to packed bytes,
 * hue/saturation/value, hexadecimal text and streamed decimal numbers. Packing copies bytes, so
 * the layout is fixed in memory while the number it reads as depends on the host; the stream
 * operators even that out with a byte swap. The arithmetic operators build a new colour and pass
 * it through clamped(), whereas premultiply and the HSV conversions store their results unclamped.
 * Edits such as withHue run toHSV, replace one component, call HSVtoRGB and put the old alpha
 * back.
 */
#include "math/ZKColor.h"

#include "core/text/ZKNumberUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zk {

namespace {

// Channel * 255 truncated toward zero, low 8 bits kept: out-of-range channels wrap, not clamp.
uint8_t channelByte(float v)
{
    float scaled = v * 255.0f;
    // Converting a float beyond the int64 range is undefined in C++, so the range is tested first.
    // The test is a negated conjunction because comparisons with NaN are false, which sends NaN
    // down this branch too.
    if (!(scaled > -9.2e18f && scaled < 9.2e18f))
        return 0; // NaN or beyond any integer: no defined byte
    // 1.5 scales to 382.5, becomes 382 and keeps 126; -0.5 scales to -127.5, becomes -127 and
    // keeps 129.
    return static_cast<uint8_t>(static_cast<int64_t>(scaled) & 0xFF);
}

float clamp01(float v)
{
    if (v > 1.0f)
        return 1.0f;
    if (v < 0.0f)
        return 0.0f;
    return v; // NaN stays NaN
}

// Swapping bytes twice restores the number, so operator<< and operator>> can share this one
// function for both directions.
unsigned int toLittleEndianNumber(unsigned int packed)
{
    return isLittleEndian() ? packed : __builtin_bswap32(packed);
}

} // namespace

unsigned int PACKCOLOR(float red, float green, float blue, float alpha)
{
    uint8_t bytes[4] = { channelByte(red), channelByte(green), channelByte(blue), channelByte(alpha) };
    unsigned int packed;
    // Copying bytes rather than shifting keeps red at the lowest address on any host. (1, 0, 0, 0)
    // therefore reads as 0x000000FF on a little-endian machine and as 0xFF000000 on a big-endian
    // one.
    std::memcpy(&packed, bytes, 4);
    return packed;
}

static uint8_t packedByte(unsigned int packed, int i)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &packed, 4);
    return bytes[i];
}

uint8_t GET_CHANNEL1(unsigned int packed) { return packedByte(packed, 0); }
uint8_t GET_CHANNEL2(unsigned int packed) { return packedByte(packed, 1); }
uint8_t GET_CHANNEL3(unsigned int packed) { return packedByte(packed, 2); }
uint8_t GET_CHANNEL4(unsigned int packed) { return packedByte(packed, 3); }

uint8_t to4bitChannel(float value) { return channelByte(value); }
uint8_t to4bitChannel(unsigned short value) { return static_cast<uint8_t>(value / 257); }
// 65535 is 257 * 255, so a 16-bit range divides down to 0..255. Larger input wraps through the
// mask: 65792 / 257 is 256, which becomes 0.
uint8_t to4bitChannel(unsigned int value) { return static_cast<uint8_t>((value / 257) & 0xFF); }
uint8_t to4bitChannel(unsigned char value) { return value; }

Color::Color(unsigned int packed)
    : r(GET_CHANNEL1(packed) / 255.0f), g(GET_CHANNEL2(packed) / 255.0f), b(GET_CHANNEL3(packed) / 255.0f),
      a(GET_CHANNEL4(packed) / 255.0f)
{
}

Color& Color::operator()(float red_, float green_, float blue_, float alpha_)
{
    r = red_;
    g = green_;
    b = blue_;
    a = alpha_;
    return *this;
}

Color& Color::operator()(float grey_, float alpha_) { return (*this)(grey_, grey_, grey_, alpha_); }
Color& Color::operator()(float grey_) { return (*this)(grey_, grey_, grey_, 1.0f); }

Color Color::getFrom255(float red_, float green_, float blue_, float alpha_)
{
    return Color(red_ / 255.0f, green_ / 255.0f, blue_ / 255.0f, alpha_ / 255.0f);
}

// The shifts act on the number's value, so unlike the packed constructor this does not depend on
// host byte order. 0xFF800000 gives r = 1, g = 128/255, b = 0, a = 0.
Color Color::fromBigEndianRGBA(unsigned int v)
{
    return Color(((v >> 24) & 0xFF) / 255.0f, ((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f,
                 (v & 0xFF) / 255.0f);
}

void Color::clampColor()
{
    r = clamp01(r);
    g = clamp01(g);
    b = clamp01(b);
    a = clamp01(a);
}

static Color clamped(Color c)
{
    c.clampColor();
    return c;
}

// Alpha takes part like the other channels: the sum of two opaque colours clamps back to opaque,
// but their difference has alpha 0.
Color Color::operator+(const Color& o) const { return clamped(Color(r + o.r, g + o.g, b + o.b, a + o.a)); }
Color Color::operator-(const Color& o) const { return clamped(Color(r - o.r, g - o.g, b - o.b, a - o.a)); }
Color Color::operator*(const Color& o) const { return clamped(Color(r * o.r, g * o.g, b * o.b, a * o.a)); }
Color Color::operator*(float f) const { return clamped(Color(r * f, g * f, b * f, a * f)); }
// With f at zero, a positive channel becomes infinity and clamps to 1, while a zero channel
// becomes NaN and stays NaN.
Color Color::operator/(float f) const { return clamped(Color(r / f, g / f, b / f, a / f)); }
Color& Color::operator+=(const Color& o) { return *this = *this + o; }
Color& Color::operator-=(const Color& o) { return *this = *this - o; }
Color& Color::operator*=(const Color& o) { return *this = *this * o; }
Color& Color::operator*=(float f) { return *this = *this * f; }
Color& Color::operator/=(float f) { return *this = *this / f; }

Color Color::mul(float f, bool keepAlpha) const
{
    return clamped(Color(r * f, g * f, b * f, keepAlpha ? a : a * f));
}

Color Color::div(float f, bool keepAlpha) const
{
    return clamped(Color(r / f, g / f, b / f, keepAlpha ? a : a / f));
}

// Nothing records that a colour is already premultiplied, so a second call multiplies by alpha
// again.
void Color::premultiply()
{
    r *= a;
    g *= a;
    b *= a;
}

Color Color::premultiplied() const
{
    Color c(*this);
    c.premultiply();
    return c;
}

// Premultiplying channels in 0..1 cannot leave one above alpha, so a larger channel proves
// straight alpha. False proves nothing: (0.2, 0.2, 0.2, 0.5) may be either.
bool Color::isDefinitelyStraight() const { return r > a || g > a || b > a; }

float Color::luminosity() const { return 0.3f * r + 0.59f * g + 0.11f * b; }

float Color::squareDistance(const Color& o) const
{
    float dr = r - o.r, dg = g - o.g, db = b - o.b, da = a - o.a;
    return dr * dr + dg * dg + db * db + da * da;
}

float Color::distance(const Color& o) const { return std::sqrt(squareDistance(o)); }

bool Color::operator==(const Color& o) const
{
    // The tolerance applies per channel and is far below one 8-bit step (1/255 is about 0.0039),
    // so colours made from different bytes stay different. Such equality is not transitive, and a
    // NaN channel makes a colour unequal to itself.
    constexpr double eps = 4.37114e-5;
    return std::fabs(double(r) - double(o.r)) <= eps && std::fabs(double(g) - double(o.g)) <= eps &&
           std::fabs(double(b) - double(o.b)) <= eps && std::fabs(double(a) - double(o.a)) <= eps;
}

// The sector picks the sixth of the colour wheel, c is the spread between strongest and weakest
// channel, x the part of the middle one, and m the floor added to all three. h = 90, s = v = 1
// gives sector 1.5, c = 1, x = 0.5, m = 0, so (0.5, 1, 0); toHSV turns that back into hue 0.25.
Color Color::HSVtoRGB(float h, float s, float v)
{
    float c = s * v;
    float sector = static_cast<float>(std::fmod(double(h / 60.0f), 6.0));
    float x = static_cast<float>(c * (1.0 - std::fabs(std::fmod(double(sector), 2.0) - 1.0)));
    float m = v - c;
    float rr = 0, gg = 0, bb = 0;
    if (sector >= 0 && sector < 1)
        rr = c, gg = x;
    else if (sector >= 1 && sector < 2)
        rr = x, gg = c;
    else if (sector >= 2 && sector < 3)
        gg = c, bb = x;
    else if (sector >= 3 && sector < 4)
        gg = x, bb = c;
    else if (sector >= 4 && sector < 5)
        rr = x, bb = c;
    else if (sector >= 5 && sector < 6)
        rr = c, bb = x;
    return Color(rr + m, gg + m, bb + m, 1.0f);
}

Color Color::getHSV(float hue, float saturation, float value) { return HSVtoRGB(hue * 360.0f, saturation, value); }
Color Color::getHSV(const TVec3<float>& hsv) { return getHSV(hsv.x, hsv.y, hsv.z); }

void Color::HSV(const TVec3<float>& hsv)
{
    Color c = getHSV(hsv);
    r = c.r;
    g = c.g;
    b = c.b;
}

void Color::toHSV(float* hue, float* saturation, float* value) const
{
    float v = std::max(r, std::max(g, b));
    float h = 0.0f, s = 0.0f;
    // Black keeps saturation 0 and greys keep hue 0, which also avoids dividing by a zero v or d.
    if (v != 0.0f)
    {
        float d = v - std::min(r, std::min(g, b));
        s = d / v;
        if (s != 0.0f)
        {
            if (r == v)
                h = (g - b) / d;
            else if (g == v)
                h = (b - r) / d + 2.0f;
            else
                h = (r - g) / d + 4.0f;
            h /= 6.0f;
            // A red with more blue than green lands below zero: (1, 0, 0.5) gives -0.5 / 6, about
            // -0.083, which is stored as 0.917.
            if (h < 0.0f)
                h += 1.0f;
        }
    }
    *hue = h;
    *saturation = s;
    *value = v;
}

TVec3<float> Color::toHSV() const
{
    TVec3<float> out;
    toHSV(&out.x, &out.y, &out.z);
    return out;
}

// Keeps a later trip through RGB from losing information: hue 1 would come back as 0, and zero
// saturation or value would discard the hue. The tests are exact, so 1.2 or -0.1 pass unchanged.
void Color::clampHSV(float* hue, float* saturation, float* value)
{
    if (*hue == 1.0f)
        *hue = 0.999f;
    if (*saturation == 0.0f)
        *saturation = 0.001f;
    if (*value == 0.0f)
        *value = 0.001f;
}

TVec3<float> Color::toHSVClamped() const
{
    TVec3<float> out = toHSV();
    clampHSV(&out.x, &out.y, &out.z);
    return out;
}

// HSVtoRGB returns an opaque colour, hence withAlpha. On a grey the saturation is 0, so a new hue
// has no visible effect.
Color Color::withHue(float hue) const
{
    TVec3<float> hsv = toHSV();
    return HSVtoRGB(hue * 360.0f, hsv.y, hsv.z).withAlpha(a);
}

Color Color::withSaturation(float saturation) const
{
    TVec3<float> hsv = toHSV();
    return HSVtoRGB(hsv.x * 360.0f, saturation, hsv.z).withAlpha(a);
}

Color Color::withBrightness(float value) const
{
    TVec3<float> hsv = toHSV();
    return HSVtoRGB(hsv.x * 360.0f, hsv.y, value).withAlpha(a);
}

TVec3<float> Color::toCMY() const { return { 1.0f - r, 1.0f - g, 1.0f - b }; }

Color Color::getNormalColor(float x, float y, float z)
{
    return Color(float(x * 0.5 + 0.5), float(y * 0.5 + 0.5), float(z * 0.5 + 0.5), 1.0f);
}

Color Color::getNormalColorLuma(float x, float y, float z)
{
    float xp = x * 0.5f + 0.5f, yp = y * 0.5f + 0.5f, zp = z * 0.5f + 0.5f;
    float m = (zp + (yp + xp)) / 3.0f;
    return Color(m, m, m, 1.0f);
}

// The factor is about 1/2^31, so results span 0..1 where RAND_MAX is 2^31 - 1.
static float randomChannel() { return float(std::rand() * 4.656613e-10); }

void Color::random()
{
    r = randomChannel();
    g = randomChannel();
    b = randomChannel();
    a = 1.0f;
}

Color Color::getRandom(bool randomAlpha)
{
    Color c;
    c.r = randomChannel();
    c.g = randomChannel();
    c.b = randomChannel();
    c.a = randomAlpha ? randomChannel() : 1.0f;
    return c;
}

std::string Color::toHexString() const
{
    char buf[64];
    auto byte = [](float v) { return static_cast<unsigned int>(static_cast<int>(std::lround(v * 255.0f))); };
    std::snprintf(buf, sizeof buf, "0x%02x%02x%02x%02x", byte(r), byte(g), byte(b), byte(a));
    return buf;
}

// A length other than 6 or 8 gives the default colour, whose four channels are 0. Six digits are
// read as opaque.
Color Color::fromHexString(const std::string& text)
{
    if (text.size() != 6 && text.size() != 8)
        return Color();
    std::string work = text;
    if (work.size() == 6)
        work += "ff";
    // Reads hex digits up to the first that is not one; nothing readable gives 0.
    unsigned int value = 0;
    for (char ch : work)
    {
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else
            break;
        value = (value << 4) | unsigned(digit);
    }
    return fromBigEndianRGBA(value);
}

// constinit makes the compiler reject a run-time initialiser, so these can be used from other
// static initialisers whatever their order.
constinit const Color Color::black(0.0f, 0.0f, 0.0f, 1.0f);
constinit const Color Color::white(1.0f, 1.0f, 1.0f, 1.0f);
constinit const Color Color::red(1.0f, 0.0f, 0.0f, 1.0f);
constinit const Color Color::green(0.0f, 1.0f, 0.0f, 1.0f);
constinit const Color Color::cyan(0.0f, 1.0f, 1.0f, 1.0f);
constinit const Color Color::blue(0.0f, 0.0f, 1.0f, 1.0f);
constinit const Color Color::yellow(1.0f, 1.0f, 0.0f, 1.0f);
constinit const Color Color::orange(1.0f, 0.5f, 0.0f, 1.0f);
constinit const Color Color::turquoise(0.0f, 196.0f / 255.0f, 200.0f / 255.0f, 1.0f);
constinit const Color Color::magenta(1.0f, 0.0f, 1.0f, 1.0f);
constinit const Color Color::lemon(195.0f / 255.0f, 1.0f, 64.0f / 255.0f, 1.0f);
constinit const Color Color::grey(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);
constinit const Color Color::darkGrey(16.0f / 255.0f, 16.0f / 255.0f, 16.0f / 255.0f, 1.0f);
constinit const Color Color::transparentBlack(0.0f, 0.0f, 0.0f, 0.0f);
constinit const Color Color::transparentWhite(1.0f, 1.0f, 1.0f, 0.0f);

Color Color::make_black() { return black; }
Color Color::make_white() { return white; }
Color Color::make_red() { return red; }
Color Color::make_green() { return green; }
Color Color::make_cyan() { return cyan; }
Color Color::make_blue() { return blue; }
Color Color::make_yellow() { return yellow; }
Color Color::make_orange() { return orange; }
Color Color::make_turqouise() { return turquoise; }
Color Color::make_magenta() { return magenta; }
Color Color::make_lemon() { return lemon; }
Color Color::make_grey() { return grey; }
Color Color::make_dark_grey() { return darkGrey; }
Color Color::make_transparent_black() { return transparentBlack; }
Color Color::make_transparent_white() { return transparentWhite; }

std::ostream& operator<<(std::ostream& os, const Color& c)
{
    return os << toLittleEndianNumber(c.rgba());
}

std::istream& operator>>(std::istream& is, Color& c)
{
    unsigned int value = 0;
    // Since C++11 a number too large for the type leaves the maximum in value, which would decode
    // as opaque white. Resetting it yields transparent black instead, and the stream stays in its
    // failed state for the caller to test.
    if (!(is >> value))
        value = 0;
    c = Color(toLittleEndianNumber(value));
    return is;
}

} // namespace zk
