#include "core/tests/LogCapture.h"
#include "video/tests/MediaTestSupport.h"

#include "tarnel/media/QNSystemFunctions.h"
#include "tarnel/media/formats/QNAVAssetAudioFormat.h"
#include "tarnel/media/formats/QNAudioFormatFFMPEG.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace {

// A fixture made by the ffmpeg tool from its arguments; empty on failure.
std::string make(const std::string& name, const zk::testing::Argv& args)
{
    const std::string path = mediatest::scratch().file(name);
    return mediatest::ffmpegWrites(path, args) ? path : std::string();
}

// Two seconds of a stereo sine (440 Hz left, 660 Hz right) at 48 kHz in the codec. AAC is made
// without noise substitution: its decoder draws that noise from a generator that runs on from
// wherever decoding began, so reads from two starting points could never agree.
std::string sine(const std::string& name, const std::string& codec, const std::string& filter = {})
{
    return make(name, mediatest::words("-f lavfi -i sine=frequency=440:duration=2:sample_rate=48000 -f lavfi -i "
                                       "sine=frequency=660:duration=2:sample_rate=48000 -filter_complex amerge=inputs=2" +
                                       filter + " -c:a " + codec + (codec == "aac" ? " -aac_pns 0" : "")));
}

std::vector<float> ffmpegSamples(const std::string& path)
{
    const std::string raw =
        zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "f32le", "-" }).output;
    std::vector<float> out(raw.size() / sizeof(float));
    std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    return out;
}

std::unique_ptr<juce::AudioFormatReader> openWith(juce::AudioFormat& format, const std::string& path)
{
    auto stream = std::make_unique<juce::FileInputStream>(juce::File(path));
    juce::AudioFormatReader* r = format.createReaderFor(stream.release(), true);
    return std::unique_ptr<juce::AudioFormatReader>(r);
}

std::unique_ptr<qn::AudioFormatReaderFFMPEG> openFFmpeg(const std::string& path)
{
    auto r = std::make_unique<qn::AudioFormatReaderFFMPEG>(new juce::FileInputStream(juce::File(path)));
    return r->isOpened() ? std::move(r) : nullptr;
}

// Interleaved samples [start, start + n) of every channel, read in one readSamples call; integer
// output comes back as the ints' bit patterns.
struct Block
{
    std::vector<std::vector<int>> channels;
};

Block read(juce::AudioFormatReader& r, int64_t start, int n)
{
    Block b;
    b.channels.assign(r.numChannels, std::vector<int>(size_t(n), 0x5a5a5a5a));
    std::vector<int*> dest;
    for (auto& c : b.channels)
        dest.push_back(c.data());
    EXPECT_TRUE(r.readSamples(dest.data(), int(dest.size()), 0, start, n));
    return b;
}

float asFloat(int v)
{
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// The sample as the reader delivers it: floats as they are, integers scaled as 32-bit values.
double value(const juce::AudioFormatReader& r, int v)
{
    return r.usesFloatingPointData ? double(asFloat(v)) : double(v) / 2147483648.0;
}

// The largest difference between the reader's samples from a start and the tool's from another.
double worstAgainst(const juce::AudioFormatReader& r, const Block& b, const std::vector<float>& expected, int64_t from)
{
    double worst = 0;
    const size_t channels = b.channels.size();
    for (size_t i = 0; i < b.channels[0].size(); ++i)
        for (size_t c = 0; c < channels; ++c)
        {
            const size_t at = size_t(from + int64_t(i)) * channels + c;
            const double want = at < expected.size() ? expected[at] : 0.0;
            worst = std::max(worst, std::abs(value(r, b.channels[c][i]) - want));
        }
    return worst;
}

// The largest difference between a block read after a seek to start and the sequential read there.
double worstAfterSeek(const juce::AudioFormatReader& r, const Block& b, const Block& sequential, int64_t start)
{
    double worst = 0;
    for (size_t ch = 0; ch < b.channels.size(); ++ch)
        for (size_t k = 0; k < b.channels[ch].size(); ++k)
            worst = std::max(worst, std::abs(value(r, b.channels[ch][k]) -
                                             value(r, sequential.channels[ch][size_t(start) + k])));
    return worst;
}

} // namespace

TEST(AudioFormatFFMPEG, ReadsPcmSampleExactly)
{
    const struct
    {
        const char* name;
        const char* codec;
        bool floating;
        unsigned bits;
    } cases[] = {
        { "s16.mov", "pcm_s16le", false, 16 },
        { "f32.mov", "pcm_f32le", true, 32 },
        { "s16.avi", "pcm_s16le", false, 16 },
        { "u8.avi", "pcm_u8", false, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = sine(c.name, c.codec);
        ASSERT_FALSE(path.empty());
        const std::vector<float> expected = ffmpegSamples(path);
        auto r = openFFmpeg(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->usesFloatingPointData, c.floating);
        EXPECT_EQ(r->bitsPerSample, c.bits);
        EXPECT_EQ(r->numChannels, 2u);
        EXPECT_EQ(r->sampleRate, 48000);
        // The samples the packets hold: an AVI header rounds its length up to what its chunks
        // could hold, and that length read as silence at the end.
        ASSERT_EQ(r->lengthInSamples, 96000);
        ASSERT_EQ(expected.size(), 2u * 96000u);
        for (int64_t start = 0; start < 96000; start += 512)
        {
            const Block b = read(*r, start, 512);
            for (int i = 0; i < 512 && start + i < 96000; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float want = expected[size_t(start + i) * 2 + size_t(ch)];
                    const int got = b.channels[size_t(ch)][size_t(i)];
                    if (c.floating)
                        ASSERT_EQ(asFloat(got), want) << "sample " << start + i;
                    else if (c.bits == 16) // each 16-bit sample shifted left by 16
                        ASSERT_EQ(got, int(std::lrint(want * 32768.0f)) * 65536) << "sample " << start + i;
                    else
                        ASSERT_EQ(got, int(std::lrint(want * 128.0f)) * (1 << 24)) << "sample " << start + i;
                }
        }
        EXPECT_EQ(r->getSeekCount(), 0) << "reads in sequence never seek";
    }
}

TEST(AudioFormatFFMPEG, EndsGapsAndSeeks)
{
    const std::string path = sine("rules.mov", "pcm_s16le");
    ASSERT_FALSE(path.empty());
    const std::vector<float> expected = ffmpegSamples(path);
    auto r = openFFmpeg(path);
    ASSERT_TRUE(r);

    // 100 samples before the end: 100 samples, then 412 zeros.
    const Block tail = read(*r, 96000 - 100, 512);
    EXPECT_EQ(r->getSeekCount(), 1);
    EXPECT_EQ(worstAgainst(*r, tail, expected, 96000 - 100), 0.0);
    for (int i = 100; i < 512; ++i)
        ASSERT_EQ(tail.channels[0][size_t(i)], 0) << i;
    EXPECT_NE(tail.channels[0][50], 0);

    // Back to a random place, then on in sequence: one seek.
    read(*r, 12345, 300);
    read(*r, 12345 + 300, 1000);
    const Block next = read(*r, 12345 + 1300, 700);
    EXPECT_EQ(r->getSeekCount(), 2);
    EXPECT_EQ(worstAgainst(*r, next, expected, 12345 + 1300), 0.0);

    // Output channels beyond the file's read as silence; unset ones are left alone.
    std::vector<int> a(64, 7), c(64, 7);
    int* dest[3] = { a.data(), nullptr, c.data() };
    ASSERT_TRUE(r->readSamples(dest, 3, 0, 2000, 64));
    EXPECT_EQ(c, std::vector<int>(64, 0));

    // A gap of 4800 samples some packets in (NUT keeps the timestamps asetpts made, sample-exact).
    const std::string gapped =
        make("gap.nut", { "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000", "-af",
                          "asetpts='if(gte(N,20),PTS+4800,PTS)'", "-c:a", "pcm_s16le" });
    ASSERT_FALSE(gapped.empty());
    auto g = openFFmpeg(gapped);
    ASSERT_TRUE(g);
    const Block all = read(*g, 0, 48000 + 4800);
    const std::vector<float> plain = ffmpegSamples(gapped);
    ASSERT_EQ(plain.size(), 48000u);
    // The tool's raw output has no gap: up to where our read first holds a run of silence, the two
    // agree.
    int64_t gapAt = -1;
    for (int64_t i = 1; i + 100 < 48000 && gapAt < 0; ++i)
        if (std::all_of(all.channels[0].begin() + i, all.channels[0].begin() + i + 100, [](int v) { return v == 0; }))
            gapAt = i;
    ASSERT_GT(gapAt, 1000);
    EXPECT_TRUE(std::all_of(all.channels[0].begin() + gapAt, all.channels[0].begin() + gapAt + 4800,
                            [](int v) { return v == 0; }))
        << "4800 samples of silence from " << gapAt;
    int worst = 0;
    for (int64_t i = 0; i < gapAt; ++i)
        worst = std::max(worst, std::abs(all.channels[0][size_t(i)] - int(std::lrint(plain[size_t(i)] * 32768.0f)) * 65536));
    EXPECT_EQ(worst, 0);
    EXPECT_NE(all.channels[0][size_t(gapAt + 4800 + 10)], 0) << "sound again after the gap";

    // The any-media reader places the blocks by their times as well.
    auto any = qn::createAVAssetReaderForURL(juce::URL(juce::File(gapped)).toString(false));
    ASSERT_TRUE(any);
    const Block viaAsset = read(*any, 0, 48000 + 4800);
    ASSERT_GT(std::min(g->lengthInSamples, any->lengthInSamples), 48000);
    // Up to the shorter of the two lengths (the readers work them out differently).
    double apart = 0;
    for (size_t i = 0; i < size_t(std::min(g->lengthInSamples, any->lengthInSamples)); ++i)
        apart = std::max(apart, std::abs(value(*any, viaAsset.channels[0][i]) - value(*g, all.channels[0][i])));
    EXPECT_LE(apart, 1.0 / 32768) << "the gap at " << gapAt << " in both";
}

// FFmpeg drops the encoder priming where the file says how much it is (the .mov edit list): the
// reader then starts where FFmpeg's decode starts. Where the file says nothing, the reader skips
// the usual delay itself. Reads after seeks match the sequential read either way.
TEST(AudioFormatFFMPEG, AacStartsWhereFFmpegsDecodeStartsAndSeeksWithPreroll)
{
    const struct
    {
        const char* name;
        bool editList; // the priming is the demuxer's to drop
    } cases[] = { { "aac.mov", true }, { "aac.avi", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = sine(c.name, "aac");
        ASSERT_FALSE(path.empty());
        const std::vector<float> expected = ffmpegSamples(path);
        auto r = openFFmpeg(path);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->usesFloatingPointData);
        const int skipped = r->getPrimingSkipped();
        if (c.editList)
        {
            EXPECT_EQ(skipped, 0) << "the edit list's priming is dropped twice";
            // The edit list's length: the two seconds encoded (FFmpeg's decode runs on through
            // the last frame's padding).
            EXPECT_EQ(r->lengthInSamples, 96000);
            ASSERT_GE(expected.size() / 2, 96000u);
        }
        const int total = int(r->lengthInSamples);
        ASSERT_GT(total, 80000);
        Block sequential;
        sequential.channels.resize(2);
        for (int start = 0; start < total; start += 512)
        {
            const Block b = read(*r, start, 512);
            for (int ch = 0; ch < 2; ++ch)
                sequential.channels[size_t(ch)].insert(sequential.channels[size_t(ch)].end(),
                                                       b.channels[size_t(ch)].begin(), b.channels[size_t(ch)].end());
        }
        sequential.channels[0].resize(size_t(total));
        sequential.channels[1].resize(size_t(total));
        EXPECT_LE(worstAgainst(*r, sequential, expected, skipped), 1e-6) << "from sample 0";
        EXPECT_EQ(r->getSeekCount(), 0);

        // Reads after seeks, inside frames and across their edges, match the sequential read.
        std::mt19937 random(7);
        for (int i = 0; i < 24; ++i)
        {
            const int start = int(random() % unsigned(total - 600));
            EXPECT_LE(worstAfterSeek(*r, read(*r, start, 512), sequential, start), 1e-6) << "read at " << start;
        }
    }
}

TEST(AudioFormatManager, FormatsInTheirOrder)
{
    qn::AudioFormatManager manager;
    juce::StringArray names;
    for (auto* f : manager)
        names.add(f->getFormatName());
    EXPECT_EQ(names.joinIntoString(", "),
              "WAV file, AIFF file, FLAC file, Ogg-Vorbis file, FFMPEG Audio Decoder, AVAsset supported file");
    EXPECT_EQ(manager.getDefaultFormat()->getFormatName(), "FFMPEG Audio Decoder");

    auto* ffmpeg = manager.findFormatForFileExtension(".mov");
    ASSERT_TRUE(ffmpeg);
    EXPECT_EQ(ffmpeg->getFormatName(), "FFMPEG Audio Decoder");
    EXPECT_EQ(manager.findFormatForFileExtension(".MOV"), nullptr);
    EXPECT_EQ(ffmpeg->getPossibleSampleRates(), (juce::Array<int>{ 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 }));
    EXPECT_EQ(ffmpeg->getPossibleBitDepths(), (juce::Array<int>{ 16, 24, 32, 64 }));
    EXPECT_EQ(ffmpeg->createWriterFor(nullptr, 48000, 2, 16, {}, 0), nullptr);

    const juce::StringArray any = qn::AVAssetAudioFormat::supportedExtensions();
    for (const char* ext : { ".aif", ".snd", ".caf", ".wav", ".m4a", ".avi", ".mpg", ".mpeg" })
        EXPECT_TRUE(any.contains(ext)) << ext << " in " << any.joinIntoString(" ");

    // Files that each format family should take.
    const struct
    {
        std::string path;
        const char* format;
    } files[] = {
        { sine("basic.flac", "flac"), "FLAC file" },
        { sine("basic.ogg", "libvorbis"), "Ogg-Vorbis file" },
        { sine("basic.wav", "pcm_s16le"), "WAV file" },
        { sine("mp3.avi", "libmp3lame"), "AVAsset supported file" },
        { sine("pcm_any.mov", "pcm_s16le"), "FFMPEG Audio Decoder" },
    };
    for (const auto& f : files)
    {
        ASSERT_FALSE(f.path.empty()) << f.format;
        std::unique_ptr<juce::AudioFormatReader> reader(manager.createReaderFor(juce::File(f.path)));
        ASSERT_TRUE(reader) << f.path;
        EXPECT_EQ(reader->getFormatName(), f.format) << f.path;
        EXPECT_EQ(reader->numChannels, 2u) << f.path;
        // What FFmpeg decodes: the MP3 in .avi keeps its encoder delay and padding (nothing in the
        // file says how much they are), so a listener hears more than the two seconds.
        EXPECT_EQ(reader->lengthInSamples, int64_t(ffmpegSamples(f.path).size() / 2)) << f.path;
    }
    zktest::LogCapture log;
    EXPECT_FALSE(openFFmpeg(files[3].path)) << "MP3 is not the FFmpeg reader's";
    EXPECT_FALSE(openWith(*ffmpeg, files[3].path));
    EXPECT_TRUE(log.containsText("MP3")) << "the refusal is logged";
}

// The stereo sine of sine() in 16-bit WAV as ffmpeg writes it to a pipe: it cannot seek back,
// so the RIFF and data sizes keep the placeholders it wrote first.
std::string pipedWav(const std::string& name)
{
    const std::string bytes = zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                 "sine=frequency=440:duration=2:sample_rate=48000", "-f", "lavfi", "-i",
                                                 "sine=frequency=660:duration=2:sample_rate=48000", "-filter_complex",
                                                 "amerge=inputs=2", "-c:a", "pcm_s16le", "-f", "wav", "-" })
                                  .output;
    if (bytes.size() < 1000)
        return {};
    const std::string path = mediatest::scratch().file(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// Where the data chunk's size field is: its offset in the bytes.
size_t dataSizeField(const std::vector<uint8_t>& wav)
{
    const char tag[] = "data";
    const auto at = std::search(wav.begin(), wav.end(), tag, tag + 4);
    return at == wav.end() ? 0 : size_t(at - wav.begin()) + 4;
}

uint32_t readLE32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A WAV header whose sizes disagree with the file: the reader gives what the file holds, sample
// for sample, and silence after it. A length read from such a header made a 2 s file hours long
// (piped), failed (size 0) or played silence after the real end (ten times the data).
TEST(AudioFormatManager, WavSizesThatDisagreeWithTheFileGiveItsTrueLength)
{
    const std::string plain = sine("true_length.wav", "pcm_s16le");
    ASSERT_FALSE(plain.empty());
    const std::vector<float> expected = ffmpegSamples(plain);
    ASSERT_EQ(expected.size(), 2u * 96000u);
    const std::vector<uint8_t> bytes = mediatest::readFile(plain);
    const size_t field = dataSizeField(bytes);
    ASSERT_NE(field, 0u);
    auto withDataSize = [&](const std::string& name, uint32_t size) {
        std::vector<uint8_t> changed = bytes;
        for (int i = 0; i < 4; ++i)
            changed[field + size_t(i)] = uint8_t(size >> (8 * i));
        const std::string p = mediatest::scratch().file(name);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(changed.data()), std::streamsize(changed.size()));
        return p;
    };
    const uint32_t real = readLE32At(bytes, field);
    const std::string piped = pipedWav("piped.wav");
    ASSERT_FALSE(piped.empty());
    {
        const std::vector<uint8_t> p = mediatest::readFile(piped);
        ASSERT_NE(dataSizeField(p), 0u);
        const uint32_t said = readLE32At(p, dataSizeField(p));
        ASSERT_TRUE(said == 0 || said == 0xFFFFFFFFu) << "ffmpeg wrote a real size to the pipe: " << said;
    }
    const struct
    {
        const char* name;
        std::string path;
    } cases[] = {
        { "as written", plain },
        { "piped", piped },
        { "data size 0", withDataSize("zero_size.wav", 0) },
        { "data size ten times the file's", withDataSize("tenfold.wav", real * 10) },
        { "data size one frame more", withDataSize("one_more.wav", real + 4) },
    };
    qn::AudioFormatManager manager;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<juce::AudioFormatReader> reader(manager.createReaderFor(juce::File(c.path)));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->getFormatName(), "WAV file");
        ASSERT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->lengthInSamples, 96000);
        const Block all = read(*reader, 0, 96000 + 512);
        for (size_t i = 0; i < 96000 + 512; ++i)
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const int want = i < 96000 ? int(std::lrint(expected[i * 2 + ch] * 32768.0f)) * 65536 : 0;
                ASSERT_EQ(all.channels[ch][i], want) << "sample " << i;
            }
    }
}

// Each file goes to a reader that reads it: when the formats that claim its extension refuse it,
// the any-media reader reads it, sample for sample as FFmpeg decodes it.
TEST(AudioFormatManager, FilesTheirExtensionsFormatsRefuseReachTheAnyMediaReader)
{
    const struct
    {
        const char* name;
        const char* codec;
    } cases[] = { { "opus.ogg", "libopus" }, { "mp3.mov", "libmp3lame" } };
    qn::AudioFormatManager manager;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = sine(c.name, c.codec);
        ASSERT_FALSE(path.empty());
        const std::vector<float> expected = ffmpegSamples(path);
        ASSERT_GT(expected.size(), 2u * 90000u);
        std::unique_ptr<juce::AudioFormatReader> reader(manager.createReaderFor(juce::File(path)));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->getFormatName(), "AVAsset supported file");
        ASSERT_EQ(reader->numChannels, 2u);
        // Sample for sample over the samples both have (the lengths the two report differ by the
        // codec's padding).
        const int64_t common = std::min<int64_t>(reader->lengthInSamples, int64_t(expected.size() / 2));
        EXPECT_GE(common, 96000 - 1024);
        const Block all = read(*reader, 0, int(common));
        EXPECT_EQ(worstAgainst(*reader, all, expected, 0), 0.0);
    }
    // Stills are asked of no reader.
    const std::string still = mediatest::scratch().file("still.png");
    ASSERT_TRUE(mediatest::ffmpegWrites(still, mediatest::words("-f lavfi -i color=red:size=16x16 -frames:v 1")));
    zktest::LogCapture log;
    EXPECT_FALSE(manager.createReaderFor(juce::File(still)));
    EXPECT_FALSE(log.containsText("still.png")) << "a still went to a reader";
}

TEST(AVAssetAudioReader, ReadsTheAssetAndSilenceBeyondItsEnd)
{
    const std::string path = sine("asset.mov", "pcm_f32le");
    ASSERT_FALSE(path.empty());
    const std::vector<float> expected = ffmpegSamples(path);
    auto r = qn::createAVAssetReaderForURL(juce::URL(juce::File(path)).toString(false));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->numChannels, 2u);
    EXPECT_EQ(r->sampleRate, 48000);
    EXPECT_EQ(r->lengthInSamples, 96000);
    const int64_t restarted = r->getRestartCount();
    // In sequence in blocks smaller than the decoder's, then one that runs over the end.
    for (int64_t start = 0; start < 4096; start += 333)
        ASSERT_EQ(worstAgainst(*r, read(*r, start, 333), expected, start), 0.0) << start;
    EXPECT_EQ(r->getRestartCount(), restarted) << "no restart in sequence";
    const Block tail = read(*r, 96000 - 100, 512);
    EXPECT_EQ(worstAgainst(*r, tail, expected, 96000 - 100), 0.0);
    for (int i = 100; i < 512; ++i)
        ASSERT_EQ(tail.channels[1][size_t(i)], 0) << "beyond the end, sample " << i;
    // A block larger than the FIFO was.
    ASSERT_EQ(worstAgainst(*r, read(*r, 1000, 40000), expected, 1000), 0.0);

    EXPECT_FALSE(qn::createAVAssetReaderForURL("http://example.invalid/x.wav"));
    qn::AVAssetAudioFormat format;
    juce::MemoryBlock bytes(16);
    auto* memory = new juce::MemoryInputStream(bytes, false);
    EXPECT_EQ(format.createReaderFor(memory, true), nullptr) << "file streams only";
}

TEST(AudioFormats, BadFilesGiveNoReaderOrSilenceAndALogLine)
{
    const std::string good = sine("bad_src.mov", "pcm_s16le");
    ASSERT_FALSE(good.empty());
    const std::vector<uint8_t> bytes = mediatest::readFile(good);
    auto write = [](const std::string& name, const std::vector<uint8_t>& content) {
        const std::string p = mediatest::scratch().file(name);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
        return p;
    };
    std::vector<uint8_t> noise(50000);
    std::mt19937 random(3);
    for (auto& b : noise)
        b = uint8_t(random());
    // The audio track claims 2880000000 samples: the media header, the sample durations and the
    // edit list all say so (FFmpeg takes the shortest of them).
    std::vector<uint8_t> longer = bytes;
    auto patch = [&](const char* box, size_t offset, uint32_t v) {
        const auto at = std::search(longer.begin(), longer.end(), box, box + 4);
        ASSERT_NE(at, longer.end()) << box;
        for (int i = 0; i < 4; ++i)
            at[std::ptrdiff_t(offset) + i] = uint8_t(v >> (24 - 8 * i));
    };
    patch("mdhd", 20, 0xFFFFFF00u);
    patch("stts", 16, 30000);
    patch("elst", 12, 0xFFFFFF00u);

    const struct
    {
        std::string path;
        const char* logged;
    } cases[] = {
        { write("noise.mov", noise), "cannot read" },
        { write("half.mov", std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2))),
          "cannot read" },
        { write("long.mov", longer), "more than 2147483647" },
        { write("empty.mov", {}), "cannot read" },
    };
    qn::AudioFormatManager manager;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        zktest::LogCapture log;
        std::unique_ptr<juce::AudioFormatReader> reader(manager.createReaderFor(juce::File(c.path)));
        if (reader)
        {
            // Opened by some format: reads stay in bounds, and what is missing is silence.
            juce::AudioBuffer<float> buffer(int(reader->numChannels), 4096);
            for (juce::int64 at : { juce::int64(0), reader->lengthInSamples / 2, reader->lengthInSamples - 10 })
                reader->read(&buffer, 0, 4096, at, true, true);
        }
        EXPECT_TRUE(log.containsText(c.logged)) << "log has no line with \"" << c.logged << "\"";
    }
    // The length mend: the FFmpeg reader refuses the long file rather than wrap its length.
    EXPECT_FALSE(openFFmpeg(cases[2].path));
}

TEST(SystemFunctions, SchemesHandlersAndModel)
{
    for (const char* bad : { "a b", "x;y", "../x", "1abc", "" })
        EXPECT_FALSE(qn::isValidURLScheme(bad)) << bad;
    EXPECT_TRUE(qn::isValidURLScheme("tarnel+v1"));

    mediatest::TempDir dir;
    const std::string fake = dir.file("xdg-mime"), record = dir.file("args");
    {
        std::ofstream s(fake);
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " << record << "; done\nexit ${FAKE_STATUS:-0}\n";
    }
    ::chmod(fake.c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (dir.path() + ":" + saved).c_str(), 1);
    EXPECT_TRUE(qn::setAsDefaultHandlerForURLScheme("tarnel"));
    const std::vector<uint8_t> args = mediatest::readFile(record);
    EXPECT_EQ(std::string(args.begin(), args.end()),
              std::string("default\n") + qn::kDesktopEntry + "\nx-scheme-handler/tarnel\n");
    EXPECT_FALSE(qn::setAsDefaultHandlerForURLScheme("x;rm"));
    ::setenv("FAKE_STATUS", "1", 1);
    EXPECT_FALSE(qn::setAsDefaultHandlerForURLScheme("tarnel"));
    ::unsetenv("FAKE_STATUS");
    ::setenv("PATH", saved.c_str(), 1);

    const std::string model = dir.file("product_name");
    std::ofstream(model) << "  Test Machine 7\n\n";
    EXPECT_EQ(qn::getHardwareModel(model), "Test Machine 7");
    EXPECT_EQ(qn::getHardwareModel(dir.file("none")), "");

    const juce::String text = juce::CharPointer_UTF8("gr\xc3\xbc\xc3\x9f");
    auto stream = qn::createTextInputStream(text);
    ASSERT_EQ(stream->getTotalLength(), 7);
    EXPECT_EQ(static_cast<const void*>(stream->getData()), static_cast<const void*>(text.toRawUTF8())) << "not copied";
    EXPECT_EQ(static_cast<const char*>(stream->getData())[6], '\0');
}

TEST(SystemFunctions, AttentionSetsTheMainWindowsUrgencyHint)
{
    qn::requestUserAttention(); // no message manager, no window: nothing happens
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no X display to open a window on";
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        GTEST_SKIP() << "the X display " << display << " does not open";
    // JUCE sets window properties whose atoms a bare Xvfb without a window manager lacks; those
    // errors are no concern of this test, and Xlib's default handler would end the process.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    {
        juce::ScopedJuceInitialiser_GUI gui;
        qn::requestUserAttention(); // no window yet
        juce::DocumentWindow window("main", juce::Colours::black, 0);
        window.setSize(120, 80);
        window.setVisible(true);
        ASSERT_TRUE(window.getPeer());
        const auto handle = ::Window(reinterpret_cast<uintptr_t>(window.getPeer()->getNativeHandle()));
        auto urgent = [&] {
            XSync(x, False);
            XWMHints* hints = XGetWMHints(x, handle);
            const bool set = hints && (hints->flags & XUrgencyHint);
            if (hints)
                XFree(hints);
            return set;
        };
        EXPECT_FALSE(urgent());
        qn::requestUserAttention();
        EXPECT_TRUE(urgent());
    }
    XSetErrorHandler(previous);
    XCloseDisplay(x);
}

// A FLAC file whose STREAMINFO says it holds three times the samples it does.
std::string overstatedFlac(const std::string& name)
{
    const std::string made = sine(name, "flac");
    if (made.empty())
        return {};
    std::vector<uint8_t> bytes = mediatest::readFile(made);
    // "fLaC", the STREAMINFO block's header, then its 36-bit total from the low half of byte 13.
    if (bytes.size() < 8 + 18 || std::memcmp(bytes.data(), "fLaC", 4) != 0 || (bytes[4] & 0x7F) != 0)
        return {};
    uint8_t* info = bytes.data() + 8;
    const uint64_t total = uint64_t(info[13] & 0x0F) << 32 | uint64_t(info[14]) << 24 | uint64_t(info[15]) << 16 |
                           uint64_t(info[16]) << 8 | uint64_t(info[17]);
    if (total != 96000)
        return {};
    const uint64_t said = 3 * total;
    info[13] = uint8_t((info[13] & 0xF0) | ((said >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = uint8_t(said >> (24 - 8 * i));
    std::ofstream(made, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return made;
}

// Every reader a file can reach reports as its length the samples FFmpeg decodes from it (what a
// listener hears), reads them to the end with no silence after, and reads the same samples after
// a seek as in sequence. Containers and headers that state more than the packets decode to made
// the lengths too long, with silence at the end.
TEST(AudioFormatManager, LengthsAreWhatDecodingYields)
{
    const struct
    {
        const char* name;
        const char* codec;
        bool overstate;     // the FLAC header's total tripled
        const char* format; // the manager's reader
        int64_t length;     // when not what FFmpeg decodes
    } cases[] = {
        { "len_mp3.avi", "libmp3lame", false, "AVAsset supported file", -1 },
        // The edit list's two seconds: FFmpeg's decode runs on through the last frame's padding.
        { "len_mp3.mov", "libmp3lame", false, "AVAsset supported file", 96000 },
        { "len_alac.caf", "alac", false, "AVAsset supported file", -1 },
        { "len_pcm.avi", "pcm_s16le", false, "FFMPEG Audio Decoder", -1 },
        { "len_long.flac", "flac", true, "FLAC file", -1 },
        { "len_plain.flac", "flac", false, "FLAC file", -1 },
        { "len_plain.wav", "pcm_s16le", false, "WAV file", -1 },
    };
    qn::AudioFormatManager manager;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = c.overstate ? overstatedFlac(c.name) : sine(c.name, c.codec);
        ASSERT_FALSE(path.empty());
        const std::vector<float> expected = ffmpegSamples(path);
        const int64_t decoded = int64_t(expected.size() / 2);
        ASSERT_GE(decoded, 96000);
        const int64_t length = c.length < 0 ? decoded : c.length;
        std::unique_ptr<juce::AudioFormatReader> viaManager(manager.createReaderFor(juce::File(path)));
        ASSERT_TRUE(viaManager);
        EXPECT_EQ(viaManager->getFormatName(), c.format);
        auto viaAsset = qn::createAVAssetReaderForURL(juce::URL(juce::File(path)).toString(false));
        ASSERT_TRUE(viaAsset);
        for (juce::AudioFormatReader* r : { viaManager.get(), static_cast<juce::AudioFormatReader*>(viaAsset.get()) })
        {
            SCOPED_TRACE(r->getFormatName());
            ASSERT_EQ(r->numChannels, 2u);
            EXPECT_EQ(r->lengthInSamples, length);
            const int total = int(std::min<int64_t>(r->lengthInSamples, length));
            const Block sequential = read(*r, 0, total);
            EXPECT_LE(worstAgainst(*r, sequential, expected, 0), 1e-6) << "in sequence";
            std::mt19937 random(11);
            int wrong = 0;
            for (int i = 0; i < 100; ++i)
            {
                const int start = int(random() % unsigned(total - 512));
                if (worstAfterSeek(*r, read(*r, start, 512), sequential, start) > 1e-6)
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0) << "of 100 reads after seeks";
        }
    }
}
