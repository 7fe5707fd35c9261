/*
 * Declares a float RGBA colour with public channels, free functions that pack channels into 32
 * bits, and stream operators for the packed number. Construction does not clamp, so channels may
 * lie outside 0..1 until clampColor or an arithmetic operator limits them. The rgba, bgra and argb
 * methods share PACKCOLOR and differ just in the order of their arguments.
 */
#pragma once

#include "math/ZKVector.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace zk {

// Packed form: bytes R, G, B, A in memory order, each the low 8 bits of channel * 255 (truncated).
unsigned int PACKCOLOR(float red, float green, float blue, float alpha);
// These pick a byte by its position in memory, not by colour: on a value from bgra(), GET_CHANNEL1
// returns blue.
uint8_t GET_CHANNEL1(unsigned int packed);
uint8_t GET_CHANNEL2(unsigned int packed);
uint8_t GET_CHANNEL3(unsigned int packed);
uint8_t GET_CHANNEL4(unsigned int packed);

uint8_t to4bitChannel(float value);
uint8_t to4bitChannel(unsigned short value);
uint8_t to4bitChannel(unsigned int value);
uint8_t to4bitChannel(unsigned char value);

class Color
{
public:
    // Channels; the names red, green, blue belong to the named colours below.
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    // The default is transparent black, since alpha starts at 0 too; the three-channel and
    // single-grey constructors set alpha to 1.
    constexpr Color() = default;
    constexpr Color(float red_, float green_, float blue_) : r(red_), g(green_), b(blue_), a(1.0f) {}
    constexpr Color(float red_, float green_, float blue_, float alpha_) : r(red_), g(green_), b(blue_), a(alpha_) {}
    constexpr Color(float grey_, float alpha_) : r(grey_), g(grey_), b(grey_), a(alpha_) {}
    constexpr explicit Color(float grey_) : r(grey_), g(grey_), b(grey_), a(1.0f) {}
    // Reads v[0] to v[3] without a check, so v must point to at least four floats.
    explicit Color(const float* v) : r(v[0]), g(v[1]), b(v[2]), a(v[3]) {}
    explicit Color(unsigned int packed);
    // Integers are taken as packed bytes and floats as grey levels: Color(1) sets a single channel
    // to 1/255, whereas Color(1.0f) is opaque white.
    explicit Color(int packed) : Color(static_cast<unsigned int>(packed)) {}

    Color& operator()(float red_, float green_, float blue_, float alpha_);
    Color& operator()(float grey_, float alpha_);
    Color& operator()(float grey_);

    static Color getFrom255(float red_, float green_, float blue_, float alpha_);
    static Color fromBigEndianRGBA(unsigned int v);

    unsigned int rgba() const { return PACKCOLOR(r, g, b, a); }
    // The packed constructor expects red first, so passing it this value swaps red and blue.
    unsigned int bgra() const { return PACKCOLOR(b, g, r, a); }
    unsigned int argb() const { return PACKCOLOR(a, r, g, b); }

    // Callers index onward from r, so the four channels must stay adjacent and in this order. The
    // pointer is valid for as long as the colour itself.
    const float* getRGBAArray() const { return &r; }

    // The with... methods for single channels change a copy and store v as given, without
    // clamping.
    Color withRed(float v) const { Color c(*this); c.r = v; return c; }
    Color withGreen(float v) const { Color c(*this); c.g = v; return c; }
    Color withBlue(float v) const { Color c(*this); c.b = v; return c; }
    Color withAlpha(float v) const { Color c(*this); c.a = v; return c; }

    Color operator+(const Color& o) const;
    Color operator-(const Color& o) const;
    Color operator*(const Color& o) const;
    Color operator*(float f) const;
    Color operator/(float f) const;
    Color& operator+=(const Color& o);
    Color& operator-=(const Color& o);
    Color& operator*=(const Color& o);
    Color& operator*=(float f);
    Color& operator/=(float f);

    Color mul(float f, bool keepAlpha) const;
    Color div(float f, bool keepAlpha) const;

    void clampColor();
    void premultiply();
    Color premultiplied() const;
    bool isDefinitelyStraight() const;
    float luminosity() const;
    float distance(const Color& o) const;
    float squareDistance(const Color& o) const;

    bool operator==(const Color& o) const;
    bool operator!=(const Color& o) const { return !(*this == o); }

    // Hue is in degrees here, while getHSV, toHSV and withHue count a full turn as 0..1 and
    // multiply by 360 on the way in.
    static Color HSVtoRGB(float hueDegrees, float saturation, float value);
    static Color getHSV(float hue, float saturation, float value);
    static Color getHSV(const TVec3<float>& hsv);
    // Replaces the three colour channels and leaves alpha as it was.
    void HSV(const TVec3<float>& hsv);
    void toHSV(float* hue, float* saturation, float* value) const;
    TVec3<float> toHSV() const;
    static void clampHSV(float* hue, float* saturation, float* value);
    TVec3<float> toHSVClamped() const;
    Color withHue(float hue) const;
    Color withSaturation(float saturation) const;
    Color withBrightness(float value) const;
    TVec3<float> toCMY() const;
    static Color getNormalColor(float x, float y, float z);
    static Color getNormalColorLuma(float x, float y, float z);

    void random();
    static Color getRandom(bool randomAlpha);

    std::string toHexString() const;
    static Color fromHexString(const std::string& text);

    static const Color black, white, red, green, cyan, blue, yellow, orange, turquoise, magenta, lemon, grey,
        darkGrey, transparentBlack, transparentWhite;

    static Color make_black();
    static Color make_white();
    static Color make_red();
    static Color make_green();
    static Color make_cyan();
    static Color make_blue();
    static Color make_yellow();
    static Color make_orange();
    static Color make_turqouise();
    static Color make_magenta();
    static Color make_lemon();
    static Color make_grey();
    static Color make_dark_grey();
    static Color make_transparent_black();
    static Color make_transparent_white();
};

// Decimal text of the little-endian packed value (the form colours take in state documents).
std::ostream& operator<<(std::ostream& os, const Color& c);
std::istream& operator>>(std::istream& is, Color& c);

} // namespace zk
