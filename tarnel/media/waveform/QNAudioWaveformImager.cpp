/*
 * Reduces an audio signal to signed min/max byte pairs, draws them as a waveform and stores them
 * as XML. The builder collects incoming blocks until one thumbnail sample is full, then writes its
 * pair into the imager it shares with its caller. The imager's lengths and channel blocks must
 * agree, because drawing indexes the blocks by thumbnailLength alone; construction and reading
 * therefore either finish with matching sizes or leave no channels. Nothing here takes a lock, so
 * callers must not draw an imager on one thread while a builder fills it on another.
 */
#include "tarnel/media/waveform/QNAudioWaveformImager.h"

#include "qn/media/QNPixelsUtils.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace qn {

namespace {

// JUCE's base-64 alphabet for memory blocks.
constexpr std::string_view base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// A channel block of exactly expectedBytes from its base-64 text ("<bytes>.<characters>"). The
// text is checked before JUCE decodes it: JUCE sizes the block from the count in front without
// looking at the characters, so a state could ask for any size.
bool decodeBlock(std::string_view text, int64_t expectedBytes, juce::MemoryBlock& block)
{
    const size_t dot = text.find('.');
    // At most 18 digits may precede the dot, which keeps the count below 10^18, so the
    // multiplication by 10 further down cannot overflow an int64_t.
    if (dot == std::string_view::npos || dot == 0 || dot > 18)
        return false;
    int64_t count = 0;
    for (size_t i = 0; i < dot; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        count = count * 10 + (text[i] - '0');
    }
    // Comparing with the expected size, which the caller derives from the stated lengths, means
    // the text itself never decides how much memory is allocated.
    if (count != expectedBytes || count > int64_t(std::numeric_limits<int>::max()))
        return false;
    const std::string_view characters = text.substr(dot + 1);
    // Six bits go into a character, rounded up: a block of 10 bytes has 80 bits and needs (80 + 5)
    // / 6 = 14 characters. An empty block is "0." with no characters.
    if (uint64_t(characters.size()) != (uint64_t(count) * 8 + 5) / 6)
        return false;
    for (char c : characters)
        if (base64Alphabet.find(c) == std::string_view::npos)
            return false;
    return block.fromBase64Encoding(juce::String(std::string(text).c_str())) && int64_t(block.getSize()) == count;
}

// A channel's block (two bytes a thumbnail sample) stays within an int, as JUCE's blocks do.
constexpr int64_t maxThumbnailLength = std::numeric_limits<int>::max() / 2;

} // namespace

AudioWaveformImager::AudioWaveformImager() : zk::XmlCapable("AudioWaveformImager", "AudioWaveformImager") {}

// A rejected argument leaves the imager as the default constructor made it. A negative length
// keeps its value in sourceLength, but deriveLengths sets the channel count to 0, so no block is
// allocated.
AudioWaveformImager::AudioWaveformImager(int samplesPerThumbnail, int64_t length, int channelCount)
    : AudioWaveformImager()
{
    // 0 samples per thumbnail sample would divide by zero.
    if (samplesPerThumbnail <= 0 || channelCount < 0)
        return;
    samplesPerThumbnailSample = samplesPerThumbnail;
    sourceLength = length;
    numChannels = channelCount;
    deriveLengths();
    if (thumbnailLength > maxThumbnailLength)
    {
        clear();
        return;
    }
    // Each block starts zeroed, so a thumbnail sample that has not been written yet draws as
    // silence.
    for (int c = 0; c < numChannels; ++c)
        channels.emplace_back(size_t(thumbnailLength) * 2, true);
}

void AudioWaveformImager::clear()
{
    channels.clear();
    samplesPerThumbnailSample = 0;
    sourceLength = 0;
    thumbnailLength = 0;
    numChannels = 0;
}

// Needs samplesPerThumbnailSample above 0, which both callers check first, and numChannels already
// set, because a negative length resets it.
void AudioWaveformImager::deriveLengths()
{
    if (sourceLength < 0)
    {
        thumbnailLength = 0;
        numChannels = 0;
        return;
    }
    // Rounds up by adding 1 for a remainder: 1000 source samples at 256 each give 3 + 1 = 4, and
    // 1024 give exactly 4. Adding 255 before dividing could overflow for a length near the int64_t
    // limit.
    thumbnailLength = sourceLength / samplesPerThumbnailSample + (sourceLength % samplesPerThumbnailSample != 0);
}

int8_t AudioWaveformImager::encode(float value)
{
    // The range is symmetric, so -128 is not produced. The cast cuts towards zero: 0.5 becomes 63
    // (from 63.5) and -0.5 becomes -63.
    if (value < -1.0f)
        return -127;
    // Every comparison with NaN is false, so NaN passes the test above and is caught by this
    // negated one; converting it to an integer would be undefined.
    if (!(value >= -1.0f))
        return 0; // NaN
    return int8_t(std::min(value, 1.0f) * 127.0f);
}

void AudioWaveformImager::setThumbnailSample(int channel, int64_t k, int8_t minimum, int8_t maximum)
{
    if (channel < 0 || size_t(channel) >= channels.size() || k < 0 || k >= thumbnailLength)
        return;
    auto* bytes = static_cast<int8_t*>(channels[size_t(channel)].getData());
    bytes[2 * k] = minimum;
    bytes[2 * k + 1] = maximum;
}

void AudioWaveformImager::drawChannel(juce::Graphics& g, int x, int top, int width, int height, float verticalZoom,
                                      int64_t firstSourceSample, int64_t sourceSampleCount, int channel) const
{
    if (channel < 0 || size_t(channel) >= channels.size() || samplesPerThumbnailSample <= 0 || width <= 0 ||
        thumbnailLength <= 0)
        return;
    const juce::Rectangle<int> clip = g.getClipBounds();
    const float bottom = float(top + height);
    const float middle = float(top) + 0.5f * float(height);
    // At zoom 1 a full-scale peak stays just inside its half: with height 100 the scale is 0.39,
    // so 127 reaches about 49.6 of the 50 pixels above the middle.
    const float scale = verticalZoom * float(height) / 256.0f;

    const int skipped = std::clamp(clip.getX() - x, 0, width);
    x += skipped;
    int columns = width - skipped;
    if (columns <= 0)
        return;

    firstSourceSample = std::max<int64_t>(firstSourceSample, 0);
    sourceSampleCount = std::max<int64_t>(sourceSampleCount, 0);
    const float step = float(sourceSampleCount / samplesPerThumbnailSample) / float(columns);
    double position = double(firstSourceSample / samplesPerThumbnailSample);
    const auto* bytes = static_cast<const int8_t*>(channels[size_t(channel)].getData());

    for (; columns > 0 && x < clip.getRight(); --columns, ++x, position += step)
    {
        // Past the summary a column covers nothing.
        const int64_t from = std::min<int64_t>(int64_t(position), thumbnailLength);
        const int64_t to = std::min<int64_t>(int64_t(position + step), thumbnailLength);
        // Both ends start at 0, so the line includes the middle even where all samples of the
        // column lie on one side of it, or where the column has no samples.
        int lo = 0, hi = 0;
        for (int64_t k = from; k < to; ++k)
        {
            lo = std::min(lo, int(bytes[2 * k]));
            hi = std::max(hi, int(bytes[2 * k + 1]));
        }
        // Limiting the ends to the channel's band keeps a zoom above 1 from drawing into whatever
        // lies above or below it.
        g.drawVerticalLine(x, std::max(float(top), middle - float(hi) * scale - 0.3f),
                           std::min(bottom, middle - float(lo) * scale + 0.3f));
    }
}

std::shared_ptr<zk::Pixels> AudioWaveformImager::createImage(int width, int height, int64_t firstSourceSample,
                                                             int64_t sourceSampleCount, float verticalZoom) const
{
    if (width <= 0 || height <= 0)
        return {};
    juce::Image image(juce::Image::ARGB, width, height, true);
    if (sourceLength > 0)
    {
        // The start is moved to an existing sample before the rest is computed, so rest is at
        // least 1. With a length of 1000, a start of 1500 becomes 999 and leaves a rest of 1.
        firstSourceSample = std::clamp<int64_t>(firstSourceSample, 0, sourceLength - 1);
        const int64_t rest = sourceLength - firstSourceSample;
        sourceSampleCount = sourceSampleCount < 0 ? rest : std::min(sourceSampleCount, rest);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        drawChannel(g, 0, 0, width, height, verticalZoom, firstSourceSample, sourceSampleCount, 0);
    }
    return std::shared_ptr<zk::Pixels>(PixelsUtils::imageToPixels(image));
}

// The blocks go out as JUCE base-64 text, the form decodeBlock takes back. thumbnailLength is not
// written, because reading derives it again from the other numbers.
zk::XmlNode* AudioWaveformImager::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = createElement(pool);
    element->append_attribute(zk::createAttribute(pool, "sourceSamplesPerThumbnailSample", samplesPerThumbnailSample));
    element->append_attribute(zk::createAttribute(pool, "sourceLength", sourceLength));
    element->append_attribute(zk::createAttribute(pool, "numChannels", numChannels));
    // One attribute of the same name per channel, in order: the stored format.
    for (const juce::MemoryBlock& block : channels)
        element->append_attribute(zk::createAttribute(pool, "channel", block.toBase64Encoding().toStdString()));
    return element;
}

// The old contents go first, so each early return leaves an empty imager and not a mixture of two
// states.
void AudioWaveformImager::readStateDerived(const zk::XmlNode* node)
{
    clear();
    if (!node)
        return;
    int samples = 0;
    int64_t length = 0;
    int channelCount = 0;
    if (!zk::readAttribute(node->first_attribute("sourceSamplesPerThumbnailSample"), &samples) ||
        !zk::readAttribute(node->first_attribute("sourceLength"), &length) ||
        !zk::readAttribute(node->first_attribute("numChannels"), &channelCount) || samples <= 0 || channelCount < 0)
        return;
    samplesPerThumbnailSample = samples;
    sourceLength = length;
    numChannels = channelCount;
    deriveLengths();
    // Checked before the block size (twice the length) is computed: a stated length near 2^63
    // would overflow it.
    if (thumbnailLength > maxThumbnailLength)
    {
        clear();
        return;
    }

    // Blocks are collected apart from the member and moved in only when all of them decoded, so
    // channels never holds part of a state.
    bool failed = false;
    std::vector<juce::MemoryBlock> read;
    for (const zk::XmlAttribute* a = node->first_attribute("channel"); a && !failed; a = a->next_attribute("channel"))
    {
        // No more blocks than the count: a state cannot make the reader decode without end.
        if (a->value_size() == 0 || int64_t(read.size()) >= int64_t(numChannels))
        {
            failed = true;
            break;
        }
        juce::MemoryBlock block;
        // The doubled length fits an int because of the limit checked above: at most 1073741823 x
        // 2 = 2147483646 bytes.
        if (!decodeBlock(std::string_view(a->value(), a->value_size()), thumbnailLength * 2, block))
            failed = true;
        else
            read.push_back(std::move(block));
    }
    // Too few blocks also void the state, since numChannels would otherwise promise channels that
    // do not exist.
    if (failed || int64_t(read.size()) != int64_t(numChannels))
    {
        clear();
        return;
    }
    channels = std::move(read);
}

// ---------------------------------------------------------------------------------------------

AudioWaveformBuilder::AudioWaveformBuilder(const juce::AudioFormatReader& reader, int samplesPerThumbnailSample)
    : AudioWaveformBuilder(reader.lengthInSamples, int(reader.numChannels), samplesPerThumbnailSample)
{
}

AudioWaveformBuilder::AudioWaveformBuilder(int64_t sourceLength, int numChannels, int samplesPerThumbnailSample)
    : imager(std::make_shared<AudioWaveformImager>(samplesPerThumbnailSample, sourceLength, numChannels))
{
    // If the imager turned out empty, the accumulation keeps no channels, and addBlock takes that
    // as the sign to ignore its input.
    if (imager->getSamplesPerThumbnailSample() > 0 && imager->getNumChannels() > 0)
        accumulation.setSize(imager->getNumChannels(), imager->getSamplesPerThumbnailSample());
}

// Blocks may have any size and need not line up with thumbnail samples: fill and
// sourceSamplesTaken carry the position from one call to the next. Calls must follow the order of
// the source.
void AudioWaveformBuilder::addBlock(const juce::AudioBuffer<float>& buffer, int sampleCount)
{
    const int perThumbnailSample = imager->getSamplesPerThumbnailSample();
    if (perThumbnailSample <= 0 || accumulation.getNumChannels() == 0)
        return;
    int64_t n = std::min<int64_t>(std::min(sampleCount, buffer.getNumSamples()),
                                  imager->getSourceLength() - sourceSamplesTaken);
    const int channels = std::min(buffer.getNumChannels(), accumulation.getNumChannels());
    int offset = 0;
    while (n > 0)
    {
        // Takes no more than the current thumbnail sample still lacks. With 256 per thumbnail
        // sample and a block of 600, the steps are 256, 256 and 88; the next call starts at fill
        // 88 and takes up to 168 first.
        const int m = int(std::min<int64_t>(n, perThumbnailSample - fill));
        for (int c = 0; c < channels; ++c)
            accumulation.copyFrom(c, fill, buffer, c, offset, m);
        fill += m;
        if (fill == perThumbnailSample)
        {
            // fill is reset only after this call, which uses it as the number of samples to scan.
            finishThumbnailSample();
            fill = 0;
        }
        offset += m;
        sourceSamplesTaken += m;
        n -= m;
    }
}

// Turns the collected samples into one byte pair per channel and moves on to the next index. The
// index advances once for all channels, which keeps them aligned.
void AudioWaveformBuilder::finishThumbnailSample()
{
    for (int c = 0; c < accumulation.getNumChannels(); ++c)
    {
        float lo = 0.0f, hi = 0.0f;
        if (!accumulation.hasBeenCleared())
        {
            const juce::Range<float> range = juce::FloatVectorOperations::findMinAndMax(accumulation.getReadPointer(c), fill);
            lo = range.getStart();
            hi = range.getEnd();
        }
        imager->setThumbnailSample(c, thumbnailSamplesWritten, AudioWaveformImager::encode(lo),
                                   AudioWaveformImager::encode(hi));
    }
    ++thumbnailSamplesWritten;
}

} // namespace qn
