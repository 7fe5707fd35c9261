// The waveform summary: what the builder stores for blocks of samples, the stored XML state and
// what damaged states restore to, and the marks drawn for each column.

#include "tarnel/media/waveform/QNAudioWaveformImager.h"

#include "core/xml/ZKXmlUtils.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using qn::AudioWaveformBuilder;
using qn::AudioWaveformImager;

// Each thumbnail sample is a pair of signed bytes, minimum then maximum, so sample k sits at bytes
// 2k and 2k + 1. No bounds are checked here: k must stay below the thumbnail length. With 161
// samples the last pair is bytes 320 and 321.
int8_t minOf(const AudioWaveformImager& imager, int channel, int64_t k)
{
    return static_cast<const int8_t*>(imager.getChannels()[size_t(channel)].getData())[2 * k];
}

int8_t maxOf(const AudioWaveformImager& imager, int channel, int64_t k)
{
    return static_cast<const int8_t*>(imager.getChannels()[size_t(channel)].getData())[2 * k + 1];
}

// One second of stereo at 44100 Hz in blocks of an odd size, so thumbnail samples straddle the
// blocks: left a sine, right its negative at half level.
std::shared_ptr<AudioWaveformImager> oneSecondStereo(int samplesPerThumbnailSample)
{
    AudioWaveformBuilder builder(44100, 2, samplesPerThumbnailSample);
    juce::AudioBuffer<float> block(2, 1000);
    // 48 blocks hold 48000 samples, 3900 more than the builder was told to expect; the surplus
    // must not change the summary.
    for (int start = 0; start < 44100 + 3000; start += 1000)
    {
        for (int i = 0; i < 1000; ++i)
        {
            // The phase comes from the absolute sample index, so a test can work out the same
            // float again from k * 275 + i.
            const float v = std::sin(float(start + i) * 0.01f);
            block.setSample(0, i, v);
            block.setSample(1, i, -0.5f * v);
        }
        builder.addBlock(block, 1000);
    }
    return builder.getImager();
}

TEST(MediaAudioWaveformTest, BuilderSummarisesEachThumbnailSample)
{
    const auto imager = oneSecondStereo(275);
    // 44100 / 275 is about 160.4, rounded up to 161, and two bytes for each make 322.
    ASSERT_EQ(imager->getThumbnailLength(), 161);
    ASSERT_EQ(imager->getNumChannels(), 2);
    ASSERT_EQ(imager->getChannels()[0].getSize(), 322u);
    for (int64_t k = 0; k < 160; ++k)
    {
        float lo = 0, hi = 0;
        for (int i = 0; i < 275; ++i)
        {
            const float v = std::sin(float(k * 275 + i) * 0.01f);
            // The range starts from the first sample and not from 0, as a span can lie on one side
            // of the axis: thumbnail sample 16 begins at 44 radians, 0.018 past seven periods, and
            // its minimum is stored as 2.
            lo = i == 0 ? v : std::min(lo, v);
            hi = i == 0 ? v : std::max(hi, v);
        }
        SCOPED_TRACE(k);
        EXPECT_EQ(minOf(*imager, 0, k), AudioWaveformImager::encode(lo));
        EXPECT_EQ(maxOf(*imager, 0, k), AudioWaveformImager::encode(hi));
        // Right is left times -0.5, which swaps the ends: its minimum comes from left's maximum.
        EXPECT_EQ(minOf(*imager, 1, k), AudioWaveformImager::encode(-0.5f * hi));
    }
    // 44100 = 160 x 275 + 100: the partial last one is never finished.
    EXPECT_EQ(minOf(*imager, 0, 160), 0);
    EXPECT_EQ(maxOf(*imager, 0, 160), 0);

    // Values are held to -1 to 1, multiplied by 127 and cut towards zero: 0.5 x 127 = 63.5 is
    // stored as 63, and -0.5 as -63. NaN has no place in that range and becomes 0.
    const struct
    {
        float value;
        int stored;
    } encodings[] = { { 1.5f, 127 }, { 1.0f, 127 }, { -1.5f, -127 }, { -1.0f, -127 }, { 0.5f, 63 }, { -0.5f, -63 },
                      { 0.0f, 0 },   { NAN, 0 },      { -INFINITY, -127 }, { INFINITY, 127 } };
    for (const auto& e : encodings)
        EXPECT_EQ(int(AudioWaveformImager::encode(e.value)), e.stored) << e.value;

    // Values beyond full scale through the builder.
    AudioWaveformBuilder loud(8, 1, 4);
    juce::AudioBuffer<float> block(1, 8);
    // Two thumbnail samples of four: the first is held to full scale on both sides, the second has
    // the maximum 0.25 x 127 = 31.75, stored as 31.
    const float samples[] = { 1.5f, -1.5f, 0.0f, 0.0f, -1.0f, 0.25f, 0.0f, 0.0f };
    for (int i = 0; i < 8; ++i)
        block.setSample(0, i, samples[i]);
    // More samples asked for than the block holds: only its own are taken.
    loud.addBlock(block, 100);
    EXPECT_EQ(int(minOf(*loud.getImager(), 0, 0)), -127);
    EXPECT_EQ(int(maxOf(*loud.getImager(), 0, 0)), 127);
    EXPECT_EQ(int(minOf(*loud.getImager(), 0, 1)), -127);
    EXPECT_EQ(int(maxOf(*loud.getImager(), 0, 1)), 31);
}

TEST(MediaAudioWaveformTest, StateRoundTripsAndDamagedStatesRestoreEmpty)
{
    const auto written = oneSecondStereo(275);
    const std::string text = zk::XmlUtils::writeXmlToString(*written, true);
    ASSERT_NE(text.find("channel=\""), std::string::npos) << text;

    AudioWaveformImager read;
    ASSERT_TRUE(zk::XmlUtils::loadXmlFromString(text, read));
    EXPECT_EQ(read.getThumbnailLength(), 161);
    ASSERT_EQ(read.getNumChannels(), 2);
    EXPECT_EQ(read.getChannels()[0], written->getChannels()[0]);
    EXPECT_EQ(read.getChannels()[1], written->getChannels()[1]);
    EXPECT_EQ(zk::XmlUtils::writeXmlToString(read, true), text);

    // JUCE's encoding is the byte count, a dot, then the characters. Here it starts with "322.",
    // which is why substr(4) below leaves the characters alone.
    const std::string first = written->getChannels()[0].toBase64Encoding().toStdString();
    const std::string second = written->getChannels()[1].toBase64Encoding().toStdString();
    const std::string head = "<AudioWaveformImager sourceSamplesPerThumbnailSample=\"275\" sourceLength=\"44100\" ";
    // Either the attributes disagree with the channel data or the data itself is spoilt. With 276
    // in place of 275 the length gives 160 thumbnail samples and 320 bytes, not 322; 2^30 samples
    // at one a step would need 2^31 bytes, one more than an int holds.
    const struct
    {
        const char* name;
        std::string state;
    } damaged[] = {
        { "one channel of two", head + "numChannels=\"2\" channel=\"" + first + "\"/>" },
        { "three channels of two",
          head + "numChannels=\"2\" channel=\"" + first + "\" channel=\"" + second + "\" channel=\"" + first + "\"/>" },
        { "block of another length", "<AudioWaveformImager sourceSamplesPerThumbnailSample=\"276\" sourceLength=\"44100\" "
                                     "numChannels=\"2\" channel=\"" + first + "\" channel=\"" + second + "\"/>" },
        { "no samples per thumbnail sample", "<AudioWaveformImager sourceSamplesPerThumbnailSample=\"0\" "
                                             "sourceLength=\"44100\" numChannels=\"1\" channel=\"" + first + "\"/>" },
        { "negative samples per thumbnail sample", "<AudioWaveformImager sourceSamplesPerThumbnailSample=\"-5\" "
                                                   "sourceLength=\"44100\" numChannels=\"1\" channel=\"" + first + "\"/>" },
        { "empty channel", head + "numChannels=\"2\" channel=\"" + first + "\" channel=\"\"/>" },
        { "count in front too large", head + "numChannels=\"1\" channel=\"2000000000." + first.substr(4) + "\"/>" },
        { "count in front negative", head + "numChannels=\"1\" channel=\"-322." + first.substr(4) + "\"/>" },
        { "characters short", head + "numChannels=\"1\" channel=\"" + first.substr(0, first.size() - 1) + "\"/>" },
        { "characters outside the alphabet", head + "numChannels=\"1\" channel=\"322." + std::string(first.size() - 4, '~') + "\"/>" },
        { "length not a number", "<AudioWaveformImager sourceSamplesPerThumbnailSample=\"275\" sourceLength=\"many\" "
                                 "numChannels=\"1\" channel=\"" + first + "\"/>" },
        // Twice the thumbnail length would overflow: refused before it is computed.
        { "length 2^62", "<AudioWaveformImager sourceSamplesPerThumbnailSample=\"1\" sourceLength=\"4611686018427387904\" "
                         "numChannels=\"1\" channel=\"" + first + "\"/>" },
        { "length 2^63 - 1", "<AudioWaveformImager sourceSamplesPerThumbnailSample=\"2\" "
                             "sourceLength=\"9223372036854775807\" numChannels=\"1\" channel=\"" + first + "\"/>" },
        { "blocks beyond an int", "<AudioWaveformImager sourceSamplesPerThumbnailSample=\"1\" sourceLength=\"1073741824\" "
                                  "numChannels=\"1\" channel=\"" + first + "\"/>" },
        { "channels missing", "<AudioWaveformImager sourceSamplesPerThumbnailSample=\"275\" sourceLength=\"44100\" "
                              "channel=\"" + first + "\"/>" },
    };
    for (const auto& d : damaged)
    {
        SCOPED_TRACE(d.name);
        // Starts out filled, so the zeros below show that a refused state clears what was there
        // and is not just ignored or half restored.
        AudioWaveformImager imager(275, 44100, 2);
        zk::XmlUtils::loadXmlFromString(d.state, imager);
        EXPECT_EQ(imager.getSamplesPerThumbnailSample(), 0);
        EXPECT_EQ(imager.getSourceLength(), 0);
        EXPECT_EQ(imager.getThumbnailLength(), 0);
        EXPECT_EQ(imager.getNumChannels(), 0);
        EXPECT_TRUE(imager.getChannels().empty());
        // Either no image at all or one with a transparent top left pixel will do; index 3 is that
        // pixel's alpha.
        EXPECT_FALSE(imager.createImage(40, 21, 0, -1, 1.0f) &&
                     imager.createImage(40, 21, 0, -1, 1.0f)->getData()[3] != 0);
    }

    // So is one constructed for a length whose blocks no int holds.
    for (const int64_t length : { int64_t(1) << 62, int64_t(1) << 31 })
    {
        SCOPED_TRACE(length);
        // At one source sample a step, 2^31 samples need 2^32 bytes, and 2^62 need 2^63, past even
        // an int64_t.
        AudioWaveformImager imager(1, length, 2);
        EXPECT_EQ(imager.getThumbnailLength(), 0);
        EXPECT_TRUE(imager.getChannels().empty());
    }

    // A constructed imager without samples per thumbnail sample is empty too.
    for (int samples : { 0, -1 })
    {
        AudioWaveformImager imager(samples, 44100, 2);
        EXPECT_EQ(imager.getNumChannels(), 0);
        EXPECT_TRUE(imager.getChannels().empty());
        AudioWaveformBuilder builder(44100, 2, samples);
        juce::AudioBuffer<float> block(2, 64);
        // A new JUCE buffer's samples are undefined until cleared or set.
        block.clear();
        builder.addBlock(block, 64);
        EXPECT_TRUE(builder.getImager()->getChannels().empty());
    }
}

// Rows of column x whose alpha is not 0.
std::vector<int> litRows(const zk::Pixels& image, int x)
{
    // Rows are stride bytes apart, which may be more than width x 4, and byte 3 of each pixel is
    // its alpha. Going down from the top keeps the list ascending, so it can be compared with a
    // fixed one.
    std::vector<int> rows;
    for (uint32_t y = 0; y < image.getHeight(); ++y)
        if (image.getData()[y * image.getStride() + size_t(x) * 4 + 3] != 0)
            rows.push_back(int(y));
    return rows;
}

std::vector<int> litRowsOf(const juce::Image& image, int x)
{
    std::vector<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt(x, y).getAlpha() != 0)
            rows.push_back(y);
    return rows;
}

TEST(MediaAudioWaveformTest, ColumnsDrawTheirRangeAndNarrowRangesMarkTheMiddle)
{
    const auto imager = oneSecondStereo(275);
    // 21 rows: the middle line is at 10.5, so a 0.6-pixel mark lies inside row 10 alone.
    const struct
    {
        // A count of -1 runs to the end. 200 and 274 hold no whole step of 275; the start at
        // 1048576 lies past all 44100 samples, though its count gives ten steps a column. The last
        // case has to be cut to the 14100 samples that are left: spread over 2^40, they would all
        // fall in the first column and the tall count would fail.
        const char* name;
        int64_t first, count;
        bool marksOnly;
    } cases[] = {
        { "less than one thumbnail sample from the start", 0, 200, true },
        { "less than one thumbnail sample", 2000, 274, true },
        { "all of it", 0, -1, false },
        { "start beyond the end", 1 << 20, 10 * 275 * 40, true },
        { "count beyond the end", 30000, int64_t(1) << 40, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto image = imager->createImage(40, 21, c.first, c.count, 1.0f);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->getWidth(), 40u);
        ASSERT_EQ(image->getBPP(), 4);
        int tall = 0;
        for (int x = 0; x < 40; ++x)
        {
            const std::vector<int> rows = litRows(*image, x);
            // Even without data a column gets its mark, so the line has no gaps.
            ASSERT_FALSE(rows.empty()) << "column " << x;
            if (rows.size() > 1)
                ++tall;
            if (c.marksOnly)
            {
                ASSERT_EQ(rows, std::vector<int>{ 10 }) << "column " << x;
                const uint8_t* p = image->getData() + 10 * image->getStride() + size_t(x) * 4;
                // White at 0.6 coverage, premultiplied.
                EXPECT_NEAR(int(p[3]), 153, 3) << "column " << x;
                EXPECT_EQ(p[0], p[3]);
            }
        }
        if (!c.marksOnly)
        {
            EXPECT_GT(tall, 20);
        }
    }

    // Channels beyond the summary draw nothing; a clipped context starts at its clip.
    juce::Image image(juce::Image::ARGB, 40, 21, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        // The summary has channels 0 and 1, so 2 and -1 are both outside. Anything tall they drew
        // in columns 0 to 29 would add rows to the single row 10 expected below.
        imager->drawChannel(g, 0, 0, 40, 21, 1.0f, 0, 44100, 2);
        imager->drawChannel(g, 0, 0, 40, 21, 1.0f, 0, 44100, -1);
        // A range past the summary, drawn directly, covers nothing and reads nothing past it.
        imager->drawChannel(g, 0, 0, 30, 21, 1.0f, int64_t(1) << 30, int64_t(1) << 40, 0);
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(litRowsOf(image, x), std::vector<int>{ 10 }) << "column " << x;
        // Wipes the marks so that only what the clipped call draws is counted.
        image.clear(image.getBounds());
        g.reduceClipRegion(30, 0, 10, 21);
        imager->drawChannel(g, 0, 0, 40, 21, 1.0f, 0, 44100, 1);
    }
    // A column covers about 1100 samples or 11 radians, more than a full period, so its range
    // crosses the middle and row 10 is lit wherever the clip lets drawing through.
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(image.getPixelAt(x, 10).getAlpha() != 0, x >= 30) << "column " << x;
}

} // namespace
