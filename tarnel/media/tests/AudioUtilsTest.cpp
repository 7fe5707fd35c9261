/*
 * Checks the audio helper functions against fixed figures, reference drawings and text that is
 * parsed again. The sound files come from ffmpeg into a scratch folder, so these tests need that
 * program, and the effects list needs xmllint as well. The reader and source shortcuts depend on
 * process-wide state, the current audio context and the object manager; their test deletes the
 * manager at both ends and takes its context back before destroying it. Thumbnails are compared
 * pixel by pixel with one drawn by the waveform builder from the same samples.
 */
#include "video/tests/MediaTestSupport.h"

#include "tarnel/media/tests/AudioContextTestSupport.h"

#include "core/tasks/ZKDeferredDeletion.h"
#include "core/xml/ZKXmlUtils.h"
#include "tarnel/media/QNAudioFileSource.h"
#include "tarnel/media/QNAudioUtils.h"
#include "qn/media/QNPixelsUtils.h"
#include "tarnel/media/ZKAudioObjectInitializer.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"
#include "tarnel/media/waveform/QNAudioWaveformImager.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

TEST(MediaAudioUtilsTest, LevelAndPanFormulas)
{
    EXPECT_NEAR(qn::decibelsToGain(-6.0f, -60.0f), 0.501f, 0.001f);
    // The floor counts as silence: by the formula -60 dB would be 10^(-60/20) = 0.001, but at or
    // below the given minimum the gain must be exactly 0.
    EXPECT_EQ(qn::decibelsToGain(-60.0f, -60.0f), 0.0f);
    EXPECT_EQ(qn::decibelsToGain(-70.0f, -60.0f), 0.0f);
    EXPECT_NEAR(qn::gainToDecibels(0.5f), -6.0206f, 0.0001f);

    // Positions 0 to 1 run evenly over -60 to 6 dB and are held at the ends: 60/66 gives -60 + 66
    // x 60/66 = 0 dB, gain 1, and both 1 and 2 give 6 dB, 1.9953. The mute flag matters only at
    // the bottom, where it gives 0 instead of 0.001.
    struct Slider
    {
        bool mute;
        double position;
        double expected;
    } sliders[] = { { true, 0.0, 0.0 }, { true, -0.5, 0.0 }, { false, 0.0, 0.001 }, { false, -1.0, 0.001 },
                    { false, 1.0, 1.9953 }, { false, 2.0, 1.9953 }, { true, 1.0, 1.9953 },
                    { false, 60.0 / 66.0, 1.0 } };
    for (const Slider& s : sliders)
        EXPECT_NEAR(qn::sliderToGain(s.mute, s.position, -60.0, 6.0), s.expected, 0.0001)
            << s.mute << " " << s.position;

    // The side panned towards keeps gain 1 and the other falls as a cosine: at 0.5 the left has
    // cos(0.5 x π/2) = 0.70711. The centre leaves both at 1.
    struct Pan
    {
        float pan;
        float left;
        float right;
    } pans[] = { { -1.0f, 1.0f, 0.0f }, { 0.0f, 1.0f, 1.0f }, { 1.0f, 0.0f, 1.0f }, { 0.5f, 0.70711f, 1.0f },
                 { -0.5f, 1.0f, 0.70711f } };
    for (const Pan& p : pans)
    {
        EXPECT_NEAR(qn::panToLeftGain(p.pan), p.left, 0.00001f) << p.pan;
        EXPECT_NEAR(qn::panToRightGain(p.pan), p.right, 0.00001f) << p.pan;
    }
    // π / 2 in single precision leaves a trace at the hard side.
    EXPECT_GT(qn::panToRightGain(-1.0f), 0.0f);
}

using TestContext = mediatest::TestAudioContext;

// Made by the first caller and reused while the file is there. One second at 48000 Hz is where the
// length of 48000 in the reader checks comes from.
std::string sineFile()
{
    const std::string path = mediatest::scratch().file("utils_sine.wav");
    if (!std::filesystem::exists(path))
        mediatest::ffmpegWrites(path, mediatest::words("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1"));
    return path;
}

TEST(MediaAudioUtilsTest, ShortcutsGoThroughTheCurrentContextOnly)
{
    zk::AudioObjectManager::deleteInstance();
    const std::string path = sineFile();
    ASSERT_FALSE(path.empty());
    const juce::File file(path);
    // The same node is used without and with a context, so the null without one cannot come from
    // the XML.
    auto document = zk::XmlUtils::loadXmlFromString("<AudioFileSource FileName=\"" + path + "\"/>", false);
    ASSERT_TRUE(document);

    ASSERT_FALSE(qn::hasCurrentAudioContext());
    EXPECT_EQ(qn::createReaderForFile(file), nullptr);
    EXPECT_EQ(qn::createReaderSourceForFile(file), nullptr);
    EXPECT_EQ(qn::createAudioSourceFromXmlInCurrentContext(document->first_node()), nullptr);
    EXPECT_EQ(qn::AudioFileSource::createForFile(file), nullptr);

    {
        TestContext context;
        zk::AudioObjectInitializer other;
        qn::setCurrentAudioContext(&context);
        EXPECT_EQ(qn::getCurrentAudioContext(), &context);
        EXPECT_EQ(qn::getCurrentAudioObjectInitializer(), &context.registry);
        // Reader and reader source come back as plain pointers owned by the caller, hence the
        // unique_ptr around both.
        std::unique_ptr<juce::AudioFormatReader> reader(qn::createReaderForFile(file));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->lengthInSamples, 48000);
        std::unique_ptr<juce::AudioFormatReaderSource> source(qn::createReaderSourceForFile(file));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->getTotalLength(), 48000);
        EXPECT_TRUE(qn::createAudioSourceFromXmlInCurrentContext(document->first_node()));

        // Taking the context keeps a registry of its own.
        qn::setCurrentAudioObjectInitializer(&other);
        EXPECT_EQ(qn::takeCurrentAudioContext(), &context);
        EXPECT_EQ(qn::getCurrentAudioObjectInitializer(), &other);
        // A local object must not stay current past this block, and the take above left it in
        // place, so it is cleared by hand.
        qn::clearCurrentAudioObjectInitializer();
        EXPECT_EQ(qn::takeCurrentAudioContext(), nullptr);
        // Runs inside the block so that the managed objects go while the context and its registry
        // still exist.
        zk::AudioObjectManager::getInstance().deleteObjects();
    }
    EXPECT_EQ(qn::createReaderForFile(file), nullptr);
    zk::AudioObjectManager::deleteInstance();
}

// The waveform of samples [0, count) of the file at the step, as the thumbnail draws it.
juce::Image referenceThumbnail(juce::AudioFormatReader& reader, int count, int step, int width, int height)
{
    qn::AudioWaveformBuilder builder(reader, step);
    juce::AudioBuffer<float> samples(int(reader.numChannels), count);
    reader.read(&samples, 0, count, 0, true, true);
    builder.addBlock(samples, count);
    juce::Image image(juce::Image::ARGB, width, height, true);
    // The range is spread over the full width, and 0.8 has to match what the tests pass to
    // drawAudioThumbnail, or the pixels would differ.
    auto pixels = builder.getImager()->createImage(width, height, 0, count, 0.8f);
    EXPECT_TRUE(pixels && qn::PixelsUtils::pixelsToImage(*pixels, image, true));
    return image;
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int differ = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differ += a.getPixelAt(x, y) != b.getPixelAt(x, y);
    return differ;
}

TEST(MediaAudioUtilsTest, ThumbnailShowsTheFirstSecondAtMostInOneHundredSixtySteps)
{
    // A swelling tone for a second, then full scale: a thumbnail past the first second would show
    // the loud part.
    const std::string path = mediatest::scratch().file("utils_ten_seconds.wav");
    // The commas inside the expression are escaped because ffmpeg would otherwise read them as
    // separators between filters.
    ASSERT_TRUE(mediatest::ffmpegWrites(
        path, mediatest::words("-f lavfi -i aevalsrc=if(lt(t\\,1)\\,t*sin(2*PI*50*t)\\,1):s=48000:d=10")));
    qn::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path)));
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->lengthInSamples, 480000);

    // Two columns a thumbnail sample, so a finer step would show.
    juce::Image drawn(juce::Image::ARGB, 320, 48, true);
    ASSERT_TRUE(qn::drawAudioThumbnail(*reader, drawn, false, 0.8f));
    // One second is 48000 samples, and 48000 / 160 = 300 a step. The next two lines show that the
    // comparison can tell a wrong choice: two seconds in steps of 600 and one second in steps of
    // 150 both have to differ.
    EXPECT_EQ(differingPixels(drawn, referenceThumbnail(*reader, 48000, 300, 320, 48)), 0);
    EXPECT_GT(differingPixels(drawn, referenceThumbnail(*reader, 96000, 600, 320, 48)), 0);
    EXPECT_GT(differingPixels(drawn, referenceThumbnail(*reader, 48000, 150, 320, 48)), 0);

    // A file shorter than a second shows all of it; 100 samples at one a step.
    const std::string shortPath = mediatest::scratch().file("utils_short.wav");
    ASSERT_TRUE(mediatest::ffmpegWrites(shortPath,
                                        mediatest::words("-f lavfi -i aevalsrc=sin(n/7):s=48000:n=100 -frames:a 1")));
    std::unique_ptr<juce::AudioFormatReader> shortReader(formats.createReaderFor(juce::File(shortPath)));
    ASSERT_TRUE(shortReader);
    ASSERT_EQ(shortReader->lengthInSamples, 100);
    juce::Image small(juce::Image::ARGB, 50, 20, true);
    ASSERT_TRUE(qn::drawAudioThumbnail(*shortReader, small, false, 0.8f));
    // With fewer samples than steps, 100 / 160 is below 1, and a step cannot go under one sample.
    EXPECT_EQ(differingPixels(small, referenceThumbnail(*shortReader, 100, 1, 50, 20)), 0);
}

TEST(MediaAudioUtilsTest, SineWaveRunsFromTheMiddleOnePeriodAcross)
{
    juce::Image image(juce::Image::ARGB, 100, 40, true);
    qn::drawSineWave(image, 1.0f);
    // A quarter across the line runs down to the bottom edge, three quarters up to the top.
    EXPECT_GT(image.getPixelAt(25, 35).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(25, 5).getAlpha(), 0);
    EXPECT_GT(image.getPixelAt(75, 5).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(75, 35).getAlpha(), 0);
    juce::Image half(juce::Image::ARGB, 100, 40, true);
    // Half level swings 10 rows from the middle at row 20, down to row 30: row 28 is reached and
    // row 35 is not.
    qn::drawSineWave(half, 0.5f);
    EXPECT_EQ(half.getPixelAt(25, 35).getAlpha(), 0);
    EXPECT_GT(half.getPixelAt(25, 28).getAlpha(), 0);
}

TEST(MediaAudioUtilsTest, AudioEffectsListDropsTheMakersName)
{
    // The maker's name stands in front once, not at all and twice, in differing case; the last
    // must lose both. Markup characters, a negative id and empty strings have to survive the
    // writing.
    const std::vector<qn::AudioEffectDescription> effects = {
        { "KESTROVA Reverb", "A room", "/plugins/reverb.so", 1234 },
        { "Delay", "Echoes & <taps>", "delay-id", -5 },
        { "kestrova Kestrova Chorus", "", "", 0 },
    };
    zk::XmlDocument document;
    zk::XmlNode* root = qn::writeAudioEffectsXml(document, effects);
    ASSERT_TRUE(root);
    document.append_node(root);
    const std::string text = zk::XmlUtils::writeXmlToString(root);

    mediatest::TempDir folder;
    const std::string path = folder.file("effects.xml");
    // The unnamed stream is closed at the end of this statement, so the file is complete when
    // xmllint reads it.
    std::ofstream(path) << text;
    EXPECT_TRUE(zk::testing::succeeds({ "xmllint", "--noout", path })) << text;

    auto read = zk::XmlUtils::loadXmlFromString(text, false);
    ASSERT_TRUE(read);
    const zk::XmlNode* list = read->first_node("audioEffects");
    ASSERT_TRUE(list);
    EXPECT_EQ(zk::readAttribute(list->first_attribute("name"), std::string()), "root");
    const char* names[] = { "Reverb", "Delay", "Chorus" };
    size_t i = 0;
    for (const zk::XmlNode* e = list->first_node(); e; e = e->next_sibling(), ++i)
    {
        // Stops before names and effects are read past their end; too few entries show in the
        // count after the loop.
        ASSERT_LT(i, effects.size());
        EXPECT_EQ(std::string(e->name()), "audioEffect");
        EXPECT_EQ(zk::readAttribute(e->first_attribute("name"), std::string()), names[i]);
        EXPECT_EQ(zk::readAttribute(e->first_attribute("uniqueId"), std::string()), std::to_string(effects[i].uniqueId));
        EXPECT_EQ(zk::readAttribute(e->first_attribute("description"), std::string()), effects[i].descriptiveName);
        EXPECT_EQ(zk::readAttribute(e->first_attribute("identifier"), std::string()), effects[i].fileOrIdentifier);
    }
    EXPECT_EQ(i, effects.size());
}

} // namespace
