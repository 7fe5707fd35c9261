/*
 * Checks the colour helpers as plain functions, with no engine or window: conversion between JUCE
 * and core colours, hue shifts, channel gradients, channel rotations, and the step from a JUCE
 * path to a core file. The first test walks a table of named checks and runs each under a trace of
 * its name, so a failure tells which one broke. The second paints the hue gradient into images of
 * several widths and probes pixels where stops should fall. The checks share small comparison
 * helpers but no state, so their order does not matter.
 */
#include "qn/widgets/QNColourUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Includes the alpha byte, so a failure message also shows a difference in alpha alone.
std::string argbText(juce::Colour c)
{
    return c.toDisplayString(true).toStdString();
}

// Within `tolerance` per byte, alpha included.
::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    // The bytes are subtracted as ints, so a difference can go negative and std::abs sees its true
    // size. With the default tolerance 254 passes for 255 and 253 does not.
    const int diffs[] = { actual.getRed() - expected.getRed(), actual.getGreen() - expected.getGreen(),
                          actual.getBlue() - expected.getBlue(), actual.getAlpha() - expected.getAlpha() };
    for (int d : diffs)
        if (std::abs(d) > tolerance)
            return ::testing::AssertionFailure() << argbText(actual) << " is not " << argbText(expected);
    return ::testing::AssertionSuccess();
}

// Four floats select JUCE's hue, saturation, brightness and alpha constructor, so this is the
// pure, opaque colour of that hue.
juce::Colour hue(float h)
{
    return juce::Colour(h, 1.0f, 1.0f, 1.0f);
}

TEST(ColourUtilsTest, ConvertsAndDerivesColours)
{
    const struct
    {
        const char* name;
        // A plain function pointer: a lambda converts to it only if it captures nothing, so each
        // check has to build its own data.
        void (*check)();
    } cases[] = {
        { "JUCE to core and back keeps every byte of each channel",
          [] {
              // Steps of 51 give 0, 51, 102, 153, 204 and 255, both ends included. Each channel
              // takes all 256 values against 6 x 6 x 6 settings of the others, far fewer than
              // every possible colour.
              const int stride = 51;
              for (int channel = 0; channel < 4; ++channel)
                  for (int v = 0; v < 256; ++v)
                      for (int o1 = 0; o1 < 256; o1 += stride)
                          for (int o2 = 0; o2 < 256; o2 += stride)
                              for (int o3 = 0; o3 < 256; o3 += stride)
                              {
                                  int bytes[4];
                                  const int others[3] = { o1, o2, o3 };
                                  // The index o moves on only when k is not the channel under
                                  // test. With channel 1, v = 7 and others 0, 51, 255 the bytes
                                  // become 0, 7, 51, 255.
                                  for (int k = 0, o = 0; k < 4; ++k)
                                      bytes[k] = k == channel ? v : others[o++];
                                  const juce::Colour c(static_cast<juce::uint8>(bytes[0]),
                                                       static_cast<juce::uint8>(bytes[1]),
                                                       static_cast<juce::uint8>(bytes[2]),
                                                       static_cast<juce::uint8>(bytes[3]));
                                  const juce::Colour back = qn::toJuceColour(qn::toZkColor(c));
                                  // Demands an exact match, with no tolerance for rounding, and
                                  // stops at the first mismatch so that one fault does not print
                                  // thousands of failures.
                                  if (back != c)
                                  {
                                      ADD_FAILURE() << argbText(c) << " came back as " << argbText(back);
                                      return;
                                  }
                              }
          } },
        { "components out of range clamp to 255 and 0",
          [] {
              // Unclamped, 1.5 would scale to about 382 and -0.2 to -51, neither of which fits in
              // a byte.
              const juce::Colour c = qn::toJuceColour(zk::Color(1.5f, -0.2f, 1.5f, -0.2f));
              EXPECT_EQ(c.getRed(), 255);
              EXPECT_EQ(c.getGreen(), 0);
              EXPECT_EQ(c.getBlue(), 255);
              EXPECT_EQ(c.getAlpha(), 0);
          } },
        { "hue shifts wrap once into 0..1",
          [] {
              // 0.9 + 0.3 = 1.2, which wraps to 0.2. The hue is worked out again from 8-bit
              // channels, hence the tolerance.
              EXPECT_NEAR(qn::shiftHue(hue(0.9f), 0.3f).getHue(), 0.2f, 0.01f);
              // 0.2 - 1.5 = -1.3, which is the same hue as 0.7 after two whole turns.
              EXPECT_TRUE(near(qn::shiftHue(hue(0.2f), -1.5f), hue(0.7f)));
              // The cast picks the byte overload of withAlpha, as a bare int would be ambiguous
              // with the float one. The shift must carry this alpha through.
              const juce::Colour faded(hue(0.9f).withAlpha(static_cast<juce::uint8>(100)));
              EXPECT_EQ(qn::shiftHue(faded, 0.3f).getAlpha(), 100);
          } },
        { "the hue channel is a rainbow of seven stops",
          [] {
              // The colour passed in is muted and half transparent, yet the expected stops are
              // pure and opaque: the rainbow does not depend on it.
              const juce::ColourGradient g = qn::createChannelGradient(4, zk::Color(0.2f, 0.4f, 0.6f, 0.5f));
              const juce::Colour expected[] = { juce::Colour(0xffff0000), juce::Colour(0xffffff00),
                                                juce::Colour(0xff00ff00), juce::Colour(0xff00ffff),
                                                juce::Colour(0xff0000ff), juce::Colour(0xffff00ff),
                                                juce::Colour(0xffff0000) };
              // Fatal on a wrong count, so the loop below never asks for a stop that is not there.
              ASSERT_EQ(g.getNumColours(), 7);
              EXPECT_FALSE(g.isRadial);
              for (int i = 0; i < 7; ++i)
              {
                  EXPECT_NEAR(g.getColourPosition(i), i / 6.0, 1e-6) << "stop " << i;
                  EXPECT_TRUE(near(g.getColour(i), expected[i])) << "stop " << i;
              }
          } },
        { "the alpha channel runs from transparent to opaque",
          [] {
              const zk::Color c(0.2f, 0.4f, 0.6f, 0.5f);
              const juce::ColourGradient g = qn::createChannelGradient(3, c);
              ASSERT_EQ(g.getNumColours(), 2);
              EXPECT_EQ(g.getColourPosition(0), 0.0);
              EXPECT_EQ(g.getColourPosition(1), 1.0);
              // Both ends keep the colour's red, green and blue and replace its own alpha of 0.5,
              // so a transparent black start would fail.
              EXPECT_EQ(g.getColour(0), qn::toJuceColour(c).withAlpha(0.0f));
              EXPECT_EQ(g.getColour(1), qn::toJuceColour(c).withAlpha(1.0f));
          } },
        { "channels past value give a flat gradient",
          [] {
              // Index 7 is one past brightness, 6. The result still has two stops, but equal ones,
              // and opaque despite the colour's alpha of 0.5.
              const juce::ColourGradient g = qn::createChannelGradient(7, zk::Color(0.2f, 0.4f, 0.6f, 0.5f));
              ASSERT_EQ(g.getNumColours(), 2);
              EXPECT_EQ(g.getColour(0), g.getColour(1));
              EXPECT_TRUE(g.getColour(0).isOpaque());
          } },
        { "channel rotations are (g, b, r) and (b, r, g), opaque",
          [] {
              // The bytes are alpha 0x80, red 10, green 20, blue 30. The expected colours use the
              // three-byte constructor, which is opaque, so the half alpha must not carry over.
              const auto r = qn::getChannelRotations(juce::Colour(static_cast<juce::uint32>(0x800a141e)));
              ASSERT_EQ(r.size(), 2u);
              EXPECT_EQ(r[0], juce::Colour(20, 30, 10));
              EXPECT_EQ(r[1], juce::Colour(30, 10, 20));
          } },
        { "a JUCE path of a real file names the same file",
          [] {
              // The process id in the name keeps test runs going on at the same time out of each
              // other's directory.
              const auto dir = std::filesystem::temp_directory_path() /
                               ("qn-colour-test-" + std::to_string(::getpid()));
              std::filesystem::create_directories(dir);
              // A space and two-byte UTF-8 characters, which would come out changed if the path
              // were read in another encoding on the way.
              const auto path = dir / "clip \xc3\xa9t\xc3\xa9.txt";
              // The temporary stream closes at the end of this statement, so the file is on disk
              // before it is looked up.
              std::ofstream(path) << "x";
              const zk::File f = qn::toZkFile(juce::String::fromUTF8(path.string().c_str()));
              // Not fatal, so a failure here still reaches the removal of the directory.
              EXPECT_TRUE(f.exists());
              EXPECT_EQ(f.getFullPath(), path.string());
              std::filesystem::remove_all(dir);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(ColourUtilsTest, HueGradientPaintsTheRainbowAcrossAnImage)
{
    // JUCE fills from a lookup table at pixel centres, so a probe may sit up to about one pixel's
    // worth of hue (1530 bytes over the width) away from its stop: the tolerance follows the width.
    for (const int width : { 61, 601, 1801 })
    {
        SCOPED_TRACE("width " + std::to_string(width));
        const int span = width - 1;
        // 1530 / span rounded up, plus 2 for rounding: 28 for width 61, 5 for 601 and 3 for 1801.
        const int tolerance = (1530 + span - 1) / span + 2;
        // The software image type is named outright, so JUCE's own renderer does the painting on
        // every platform.
        juce::Image image(juce::Image::ARGB, width, 1, true, juce::SoftwareImageType());
        {
            juce::ColourGradient g = qn::createChannelGradient(4, zk::Color(0.5f, 0.5f, 0.5f, 1.0f));
            g.point1 = { 0.0f, 0.0f };
            g.point2 = { static_cast<float>(span), 0.0f };
            // The graphics context ends with this inner block, so drawing is finished before any
            // pixel is read.
            juce::Graphics graphics(image);
            graphics.setGradientFill(g);
            graphics.fillAll();
        }
        const struct
        {
            int x;
            // Green is stop 2 of 6 and blue stop 4 of 6, a third and two thirds along: x 20 and x
            // 40 at width 61.
            juce::Colour expected;
        } probes[] = { { 0, juce::Colour(0xffff0000) },
                       { span / 3, juce::Colour(0xff00ff00) },
                       { 2 * span / 3, juce::Colour(0xff0000ff) } };
        for (const auto& p : probes)
            EXPECT_TRUE(near(image.getPixelAt(p.x, 0), p.expected, tolerance)) << "x " << p.x;
    }
}

} // namespace
