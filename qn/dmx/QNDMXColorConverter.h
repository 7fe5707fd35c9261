#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace qn {

// Turns runs of RGB pixels (three floats, 0 to 255 each) into the channel bytes of a DMX colour
// format, one letter per channel ("rgb", "grb", "rgbw", "wargb", "cmy", "l" ...). White and amber
// are taken out of the colour before red, green and blue, so that a white or amber emitter takes
// over the common part: the converter runs one letter over all pixels before the next, in the
// order w, a, r, g, b, l, c, m, y, whatever the order of the letters in the format. Letters
// outside that set leave their byte of every group untouched. An empty format writes nothing.
class DMXColorConverter
{
public:
    struct Pixel
    {
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
    };

    using Extractor = uint8_t (*)(Pixel&);

    class ColorConverter
    {
    public:
        virtual ~ColorConverter() = default;
        // Writes count groups of the format's length; the pixels may be changed.
        virtual void convert(size_t count, Pixel* pixels, uint8_t* output) = 0;
        // False when some byte of a group is left as it was (a letter outside the set).
        bool writesEveryByte() const { return everyByte; }
        // True when a group is the pixel's red, green and blue bytes as they stand, so a caller
        // holding bytes may store them without the float pass.
        bool storesBytesAsTheyAre() const { return plainBytes; }

    protected:
        bool everyByte = true;
        bool plainBytes = false;
    };

    class ColorConverterRGB : public ColorConverter
    {
    public:
        ColorConverterRGB() { plainBytes = true; }
        void convert(size_t count, Pixel* pixels, uint8_t* output) override;
    };

    class ColorConverterGeneric : public ColorConverter
    {
    public:
        ColorConverterGeneric(const std::string& format, const DMXColorConverter& owner);
        void convert(size_t count, Pixel* pixels, uint8_t* output) override;

    private:
        std::vector<std::pair<int, Extractor>> entries;
        std::string format;
    };

    static DMXColorConverter& getInstance();

    // The converter for the format, made on the first call for that text and kept.
    ColorConverter& getConverter(const std::string& format);
    void convert(const std::string& format, size_t count, Pixel* pixels, uint8_t* output);

    DMXColorConverter(const DMXColorConverter&) = delete;
    DMXColorConverter& operator=(const DMXColorConverter&) = delete;

private:
    DMXColorConverter();

    std::vector<std::pair<char, Extractor>> channels;
    // Only grows: a lookup takes the lock shared, the first use of a format exclusively.
    std::shared_mutex convertersLock;
    std::map<std::string, std::unique_ptr<ColorConverter>, std::less<>> converters;
};

// The gamma tables: row i is gamma (i + 100) / 100, 1.00 to 3.00 in steps of 0.01; entry v is
// the integer part of (v / 255)^gamma * 255. Built once.
class DMXGammaTable
{
public:
    static constexpr int numRows = 201;

    // The row for a gamma, rounded to the nearest hundredth and held to 1.00 ... 3.00 (a NaN
    // reads row 0), so no stored value can reach past the table.
    static int rowForGamma(double gamma);
    static const uint8_t* row(int index);
};

} // namespace qn
