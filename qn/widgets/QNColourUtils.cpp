/*
 * Converts colours and paths between the core library's types and JUCE's, and derives new colours
 * from one given colour. No function keeps state or calls another, so each can be used alone. The
 * largest, createChannelGradient, samples one channel from 0 to 1 to build the stops of a
 * gradient.
 */
#include "qn/widgets/QNColourUtils.h"

namespace qn {

zk::Color toZkColor(const juce::Colour& colour)
{
    return zk::Color(colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha());
}

juce::Colour toJuceColour(const zk::Color& colour)
{
    return juce::Colour::fromFloatRGBA(colour.r, colour.g, colour.b, colour.a);
}

juce::Colour shiftHue(const juce::Colour& colour, float amount)
{
    // A hue of 0.9 shifted by 0.3 gives 1.2, which wraps to 0.2.
    float hue = colour.getHue() + amount;
    if (hue > 1.0f)
        hue -= 1.0f;
    else if (hue < 0.0f)
        hue += 1.0f;
    // JUCE takes the hue modulo 1, so shifts of more than one turn land right as well.
    return colour.withHue(hue);
}

std::vector<juce::Colour> getChannelRotations(const juce::Colour& colour)
{
    return { juce::Colour(colour.getGreen(), colour.getBlue(), colour.getRed()),
             juce::Colour(colour.getBlue(), colour.getRed(), colour.getGreen()) };
}

juce::ColourGradient createChannelGradient(unsigned channel, zk::Color colour)
{
    float h = 0.0f, s = 0.0f, v = 0.0f;
    if (channel >= 4)
    {
        const auto hsv = colour.toHSVClamped();
        h = hsv.x;
        s = hsv.y;
        v = hsv.z;
    }
    const float r = colour.r, g = colour.g, b = colour.b;

    juce::ColourGradient gradient;
    gradient.isRadial = false;
    // Two stops are enough where the blend is linear in red, green and blue; hue needs one at each
    // sixth, since a straight blend from hue 0 to hue 1, both red, would stay red throughout.
    const int stops = channel == 4 ? 7 : 2;
    for (int i = 0; i < stops; ++i)
    {
        const float p = channel == 4 ? static_cast<float>(i) / 6.0f : static_cast<float>(i);
        juce::Colour stop;
        switch (channel)
        {
        case 0: stop = juce::Colour::fromFloatRGBA(p, g, b, 1.0f); break;
        case 1: stop = juce::Colour::fromFloatRGBA(r, p, b, 1.0f); break;
        case 2: stop = juce::Colour::fromFloatRGBA(r, g, p, 1.0f); break;
        case 3: stop = juce::Colour::fromFloatRGBA(r, g, b, p); break;
        // Four floats select JUCE's constructor from hue, saturation, brightness and alpha, unlike
        // fromFloatRGBA above.
        case 4: stop = juce::Colour(p, 1.0f, 1.0f, 1.0f); break;
        case 5: stop = juce::Colour(h, p, v, 1.0f); break;
        case 6: stop = juce::Colour(h, s, p, 1.0f); break;
        default: stop = juce::Colour(h, s, v, 1.0f); break;
        }
        gradient.addColour(p, stop);
    }
    return gradient;
}

zk::File toZkFile(const juce::String& path)
{
    return zk::File(path.toStdString());
}

} // namespace qn
