#include "tarnel/media/QNAudioReadAheadBuffer.h"

#include "tarnel/media/tests/ReadAheadTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

constexpr int rate = 44100;
constexpr int seconds = 10;
constexpr int readBlock = 512;

// One ffmpeg-made file for the suite, and the same file cut short: its header still promises every
// sample.
class AudioReadAheadBufferWav : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new readaheadtest::TempDir;
        whole = dir->path / "sine.wav";
        cut = dir->path / "sine-cut.wav";
        failure = readaheadtest::makeSineWav(whole, seconds, rate);
        if (failure.empty())
        {
            std::filesystem::copy_file(whole, cut);
            std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 2 / 5);
        }
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        if (!failure.empty())
            GTEST_FAIL() << "no test file: " << failure;
    }

    // Every sample the header promises, read straight from the reader.
    static juce::AudioBuffer<float> readStraight(juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> all(2, int(reader.lengthInSamples));
        reader.read(&all, 0, all.getNumSamples(), 0, true, true);
        return all;
    }

    static inline readaheadtest::TempDir* dir = nullptr;
    static inline std::filesystem::path whole, cut;
    static inline std::string failure;
};

void fillAll(qn::AudioReadAheadBuffer& b)
{
    while (b.fillNextBlock(22050))
    {
    }
}

// Reads the window in 512-frame blocks from its memory index 0 on and compares every sample with
// the straight read at the same, wrapped, position. Returns the blocks compared.
int compareWindow(const qn::AudioReadAheadBuffer& b, long long firstPosition, const juce::AudioBuffer<float>& straight,
                  const char* name)
{
    juce::AudioBuffer<float> out(2, readBlock);
    int blocks = 0;
    for (int index = 0; index + readBlock <= b.getLength(); index += readBlock, ++blocks)
    {
        const long long position = b.wrapPosition(firstPosition + index);
        b.readFromBuffer(juce::AudioSourceChannelInfo(&out, 0, readBlock), position);
        for (int i = 0; i < readBlock; ++i)
        {
            const long long p = b.wrapPosition(position + i);
            for (int ch = 0; ch < 2; ++ch)
                if (out.getSample(ch, i) != straight.getSample(ch, int(p)))
                {
                    ADD_FAILURE() << name << ": position " << p << " channel " << ch << " reads "
                                  << out.getSample(ch, i) << ", the file holds " << straight.getSample(ch, int(p));
                    return blocks;
                }
        }
    }
    return blocks;
}

} // namespace

// Windows across a loop point, filled forward and backward, give the file's own samples.
TEST_F(AudioReadAheadBufferWav, WindowsAcrossTheLoopPointEqualTheFile)
{
    auto reader = readaheadtest::openWav(whole);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->lengthInSamples, seconds * rate);
    ASSERT_EQ(reader->numChannels, 2u);
    const auto straight = readStraight(*reader);
    juce::AudioFormatReaderSource source(reader.get(), false);

    constexpr int length = 65536;
    const zk::ValueRange<long long> loop{100000, 300000};
    struct Case
    {
        const char* name;
        long long start;
        bool forward;
        long long firstPosition; // the position at memory index 0
    };
    const Case cases[] = {
        {"forward across the loop max", 280000, true, 280000},
        {"backward across the loop min", 120000, false, 300000 - (length - 20000)},
        {"forward inside the loop", 150000, true, 150000},
    };
    for (const auto& c : cases)
    {
        qn::AudioReadAheadBuffer b(&source, length);
        b.setLoopRange(loop);
        b.startBuffering(c.start, c.forward);
        fillAll(b);
        ASSERT_EQ(b.getNumFilled(), length) << c.name;
        EXPECT_EQ(compareWindow(b, c.firstPosition, straight, c.name), length / readBlock) << c.name;
    }
}

// A file shorter than its header reads through the buffer exactly as straight from the reader:
// the samples up to the cut, silence after it.
TEST_F(AudioReadAheadBufferWav, AFileCutShortReadsAsTheReaderGivesIt)
{
    auto reader = readaheadtest::openWav(cut);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->lengthInSamples, seconds * rate) << "the header should still promise the whole file";
    const auto straight = readStraight(*reader);
    // The cut lies at two fifths of the bytes; past it the reader gives silence.
    const int cutAt = int(std::filesystem::file_size(cut) / 4) - 100;
    const int tail = int(reader->lengthInSamples) - cutAt - 200;
    ASSERT_GT(straight.getMagnitude(0, cutAt - 1000, 1000), 0.1f);
    ASSERT_EQ(straight.getMagnitude(0, cutAt + 200, tail), 0.0f);
    ASSERT_EQ(straight.getMagnitude(1, cutAt + 200, tail), 0.0f);

    juce::AudioFormatReaderSource source(reader.get(), false);
    // The whole file in one window, and a streaming window across the cut.
    const struct
    {
        const char* name;
        int length;
        long long start;
    } cases[] = {
        {"one window for the whole file", seconds * rate, 0},
        {"a window across the cut", 65536, cutAt - 30000},
    };
    for (const auto& c : cases)
    {
        qn::AudioReadAheadBuffer b(&source, c.length);
        b.startBuffering(c.start, true);
        fillAll(b);
        ASSERT_EQ(b.getNumFilled(), c.length) << c.name;
        EXPECT_EQ(compareWindow(b, c.start, straight, c.name), c.length / readBlock) << c.name;
    }
}
