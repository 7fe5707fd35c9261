// The test host, driven through the small exporter module of tests/exporter: what it offers,
// what it renders, what it records, and the faults it catches.

#include "PrTestHost.h"
#include "PrTestSignals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace prtest;

// The raw file the test exporter writes.
struct RawFrame {
    // Picture size, and in format the PrPixelFormat value the exporter stored; that value decides
    // how many bytes a pixel takes.
    uint32_t index = 0, width = 0, height = 0, format = 0;
    // Rows lie one after another without padding, so pixel (x, row) starts at (row * width + x) *
    // bytes per pixel.
    std::vector<uint8_t> pixels;
};
// Everything found in one file. The tests check valid before they trust the counts, because a
// missing file and an empty export would otherwise look alike.
struct RawFile {
    bool valid = false;
    std::vector<RawFrame> frames;
    uint32_t channels = 0;
    std::vector<float> audio; // interleaved
};

// Walks the file as the tag TRAW followed by chunks, each with its own four-letter tag and 32-bit
// header numbers. The end of the file at a tag position ends the loop and sets valid. A missing
// file, a wrong first tag or an unknown chunk tag returns with valid still false.
RawFile readRaw(const std::string& path)
{
    RawFile raw;
    std::ifstream in(path, std::ios::binary);
    char tag[4];
    if (!in.read(tag, 4) || std::memcmp(tag, "TRAW", 4) != 0)
        return raw;
    // Numbers are copied byte for byte into memory, so the file has to be in the byte order of the
    // machine that runs the test.
    auto u32 = [&] {
        uint32_t v = 0;
        in.read(reinterpret_cast<char*>(&v), 4);
        return v;
    };
    while (in.read(tag, 4)) {
        if (std::memcmp(tag, "FRAM", 4) == 0) {
            RawFrame f;
            f.index = u32();
            f.width = u32();
            f.height = u32();
            f.format = u32();
            // Four channels of two bytes for the 16-bit format and four of one byte for anything
            // else. The chunk holds no byte count, so a new format with another pixel size must be
            // added here or the next tag is read from the wrong place.
            const size_t bytes = f.format == PrPixelFormat_BGRA_4444_16u ? 8 : 4;
            f.pixels.resize(size_t(f.width) * f.height * bytes);
            in.read(reinterpret_cast<char*>(f.pixels.data()), static_cast<std::streamsize>(f.pixels.size()));
            raw.frames.push_back(std::move(f));
        } else if (std::memcmp(tag, "AUDI", 4) == 0) {
            raw.channels = u32();
            const uint32_t samples = u32();
            // Sound comes in several chunks, and each is appended behind the samples already read.
            // With 2 channels, a first chunk of 1600 samples fills floats 0 to 3199 and the second
            // starts at float 3200. The channel count kept is that of the last chunk.
            const size_t first = raw.audio.size();
            raw.audio.resize(first + size_t(samples) * raw.channels);
            in.read(reinterpret_cast<char*>(raw.audio.data() + first), static_cast<std::streamsize>(samples * raw.channels * 4));
        } else {
            // The length of an unknown chunk is not known, so it cannot be skipped. What was read
            // so far is returned with valid false.
            return raw;
        }
    }
    raw.valid = true;
    return raw;
}

// Gives each test its own temporary directory, so that tests running at the same time do not write
// to the same file. prepare and finish are the two halves around an export: between them a test
// changes parameters, exports and inspects the host.
class PrTestHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a modifiable
        // string and why it holds the real directory name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "zk-prhost-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The overload with an error code does not report failures by exception, so a directory
        // that cannot be removed does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Tests that loop over cases reuse this one path, so each case has to read its file before the
    // next export replaces it.
    std::string output() const { return (dir_ / "out.raw").string(); }

    // Start-up, instance, defaults and their post-processing.
    static void prepare(Host& host)
    {
        // An ASSERT leaves just this function, not the test that called it. Callers therefore wrap
        // prepare in ASSERT_NO_FATAL_FAILURE, or they would go on with a host that has no exporter
        // loaded.
        ASSERT_TRUE(host.load(ZK_PR_TEST_EXPORTER)) << host.loadError();
        ASSERT_EQ(host.startup(), exportReturn_ErrNone);
        ASSERT_EQ(host.beginInstance(), exportReturn_ErrNone);
        ASSERT_EQ(host.generateDefaultParams(), exportReturn_ErrNone);
        ASSERT_EQ(host.postProcessParams(), exportReturn_ErrNone);
    }
    // Suites a test acquired itself must be released before this call, since a suite still held is
    // listed in leaks(). Comparing with an empty list, instead of asking for empty(), makes a
    // failure print the entries.
    static void finish(Host& host)
    {
        EXPECT_EQ(host.endInstance(), exportReturn_ErrNone);
        EXPECT_EQ(host.shutdown(), exportReturn_ErrNone);
        EXPECT_EQ(host.problems(), std::vector<std::string>{});
        EXPECT_EQ(host.leaks(), std::vector<std::string>{});
    }

    std::filesystem::path dir_;
};

TEST(PrTestHostTicks, TickRateHoldsEveryListedRate)
{
    // Each pair is a rate a/b in frames per second: { 30000, 1001 } means 30000 frames in 1001
    // seconds.
    const int64_t frameRates[][2] = { { 1, 1 },   { 5, 1 },     { 6, 1 },  { 8, 1 },  { 10, 1 },
                                      { 12, 1 },  { 15, 1 },    { 24000, 1001 }, { 24, 1 }, { 25, 1 },
                                      { 30000, 1001 }, { 30, 1 }, { 50, 1 }, { 60000, 1001 }, { 60, 1 } };
    for (const auto& r : frameRates) {
        // Because a divides the tick rate, dividing first and multiplying by b afterwards loses
        // nothing. The other tests build their frame durations that way, as kTicksPerSecond /
        // 30000 * 1001.
        EXPECT_EQ(kTicksPerSecond % r[0], 0) << r[0];
        // (ticks per second / a) x b frames of a/b fps last exactly b seconds x a / a.
        EXPECT_EQ(kTicksPerSecond / r[0] * r[1] * r[0], kTicksPerSecond * r[1]) << r[0];
    }
    // The sound tests turn a sample rate into whole ticks per sample, which is exact just for
    // rates that divide the tick rate.
    for (const int64_t rate : { 8000, 16000, 32000, 44100, 48000, 96000 })
        EXPECT_EQ(kTicksPerSecond % rate, 0) << rate;

    // No module is loaded here: the host hands out its suites to the test as it does to an
    // exporter.
    Host host;
    const auto* time = host.acquire<PrSDKTimeSuite>(kPrSDKTimeSuite, kPrSDKTimeSuiteVersion);
    ASSERT_NE(time, nullptr);
    PrTime ticks = 0;
    EXPECT_EQ(time->GetTicksPerSecond(&ticks), suiteError_NoError);
    EXPECT_EQ(ticks, kTicksPerSecond);
    EXPECT_EQ(time->GetTicksPerAudioSample(44100.0f, &ticks), suiteError_NoError);
    EXPECT_EQ(ticks, kTicksPerSecond / 44100);
    // A rate of 0 has no sample length; the suite has to refuse it instead of dividing by it.
    EXPECT_EQ(time->GetTicksPerAudioSample(0.0f, &ticks), suiteError_InvalidParms);
    host.releaseSuite(kPrSDKTimeSuite, kPrSDKTimeSuiteVersion);
    EXPECT_TRUE(host.problems().empty());
}

TEST_F(PrTestHostTest, SessionRunsTheSelectorsInOrder)
{
    HostOptions options;
    options.source.width = 160;
    options.source.height = 8;
    Host host(options);
    ASSERT_TRUE(host.load(ZK_PR_TEST_EXPORTER)) << host.loadError();
    const PrTime frame = options.source.frameDuration;
    // runSession makes the calls that prepare, exportTo and finish make one by one elsewhere, so
    // the module is loaded first and nothing else is called before it. The range of three frame
    // durations must give frames 0, 1 and 2.
    const std::vector<SelectorCall> calls = host.runSession(output(), 0, 3 * frame);
    std::vector<csSDK_int32> selectors;
    for (const SelectorCall& c : calls) {
        selectors.push_back(c.selector);
        EXPECT_EQ(c.result, exportReturn_ErrNone) << "selector " << c.selector;
    }
    // This is the order of the calls, not of the numbers: 13 comes before 9 and 8, and 1 comes
    // last.
    EXPECT_EQ(selectors, (std::vector<csSDK_int32>{ 0, 2, 3, 4, 5, 6, 13, 9, 8, 1 }));
    EXPECT_EQ(host.problems(), std::vector<std::string>{});
    EXPECT_EQ(host.leaks(), std::vector<std::string>{});

    const exExporterInfoRec& info = host.exporterInfo();
    EXPECT_EQ(info.fileType, prFourCC('T', 'R', 'A', 'W'));
    EXPECT_EQ(fromHostText(info.fileTypeName, kPrMaxName), u"Test Raw");
    EXPECT_EQ(info.interfaceVersion, 6);

    // Every suite acquired was granted and released; the App Info suite only at start-up.
    int acquired = 0, released = 0;
    // A refused request would be recorded too, with granted false, so this loop also shows that no
    // suite was missing.
    for (const SuiteEvent& e : host.suiteEvents()) {
        EXPECT_TRUE(e.granted) << e.name;
        (e.acquire ? acquired : released)++;
    }
    // The totals follow from how often the suites are requested during the session, so they change
    // when the test exporter starts to use another suite. What must hold in any case is that both
    // are equal.
    EXPECT_EQ(acquired, 12);
    EXPECT_EQ(released, 12);
    EXPECT_EQ(host.suiteEvents().front().name, kPrSDKAppInfoSuite);

    const RawFile raw = readRaw(output());
    ASSERT_TRUE(raw.valid);
    EXPECT_EQ(raw.frames.size(), 3u);
    EXPECT_EQ(raw.channels, 2u);
    // One report for each of the three frames and one for each block of sound.
    EXPECT_EQ(host.progressReports().size(), 3u + host.audioBlocks().size());
}

// Frames arrive in the requested format with padded rows; what the exporter copies out equals
// the host's pattern, and the frame number reads back from every frame.
TEST_F(PrTestHostTest, FramesCarryThePatternWithPaddedRows)
{
    struct Case {
        int depth; // 0: 'bgrp', 1: 'Bgra'
        int padding;
        int onBlack;
        int width, height;
    };
    // The table mixes both depths, padded and tight rows, and widths on both sides of the 128
    // columns a full frame number needs. Width 130 ends in the middle of a cell-sized group of
    // columns, and width 64 holds just 8 bits.
    const Case cases[] = {
        { 0, 48, 0, 136, 10 }, { 0, 0, 0, 130, 3 }, { 1, 48, 0, 136, 6 }, { 1, 8, 0, 64, 5 },
        { 0, 16, 1, 136, 4 },  { 1, 0, 1, 136, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " padding " + std::to_string(c.padding) + " on black " +
                     std::to_string(c.onBlack) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        HostOptions options;
        options.source.width = c.width;
        options.source.height = c.height;
        options.frames.rowPadding = c.padding;
        Host host(options);
        ASSERT_NO_FATAL_FAILURE(prepare(host));
        // The parameters exist once prepare has generated the defaults. setInt does not create a
        // missing one, so these lines cannot move above prepare.
        host.params().setInt("TESTDEPTH", c.depth);
        host.params().setInt("TESTBLACK", c.onBlack);
        const PrTime frame = options.source.frameDuration;
        // Starting at 300 shows that pictures follow the position in the sequence and not a count
        // from 0. The number needs 9 bits, so it also shows the cut in narrow frames.
        const int first = 300, count = 4;
        // The last two arguments ask for video and no audio. The end is exclusive: 300 to 304
        // frame durations give the four frames 300 to 303.
        ASSERT_EQ(host.exportTo(output(), first * frame, (first + count) * frame, true, false), exportReturn_ErrNone);
        finish(host);

        const PrPixelFormat format = c.depth ? PrPixelFormat_BGRA_4444_16u : PrPixelFormat_BGRA_4444_8u;
        const int bytes = c.depth ? 8 : 4;
        // The host keeps its records after shutdown, so they can be read once finish has closed
        // the session.
        const std::vector<RenderRequest> requests = host.renderRequests();
        ASSERT_EQ(requests.size(), size_t(count));
        const RawFile raw = readRaw(output());
        ASSERT_TRUE(raw.valid);
        ASSERT_EQ(raw.frames.size(), size_t(count));
        for (int i = 0; i < count; ++i) {
            const RenderRequest& r = requests[size_t(i)];
            EXPECT_EQ(r.frame, first + i);
            EXPECT_EQ(r.formats, std::vector<PrPixelFormat>{ format });
            EXPECT_EQ(r.delivered, format);
            // For the first case this is 136 * 4 + 48 = 592 bytes. The file has 544 bytes per row,
            // so an exporter that copied the picture as one block would shift every row after the
            // first.
            EXPECT_EQ(r.rowBytes, c.width * bytes + c.padding);
            EXPECT_EQ(r.params.inWidth, c.width);
            EXPECT_EQ(r.params.inRenderQuality, kPrRenderQuality_High);
            EXPECT_EQ(r.params.inCompositeOnBlack, c.onBlack);

            const RawFrame& f = raw.frames[size_t(i)];
            ASSERT_EQ(f.format, format);
            int wrong = 0;
            for (int row = 0; row < c.height; ++row)
                for (int x = 0; x < c.width; ++x) {
                    // Computed from the width and not from the host's row bytes, because the
                    // padding is gone in the file. In an 8-bit picture 136 wide, column 2 of row 1
                    // is at (136 + 2) * 4 = 552.
                    const uint8_t* got = &f.pixels[(size_t(row) * c.width + x) * bytes];
                    bool same;
                    if (c.depth) {
                        const auto p = c.onBlack ? hostPixel16OnBlack(first + i, x, row) : hostPixel16(first + i, x, row);
                        same = std::memcmp(got, p.data(), 8) == 0;
                    } else {
                        const auto p = c.onBlack ? hostPixel8OnBlack(first + i, x, row) : hostPixel8(first + i, x, row);
                        same = std::memcmp(got, p.data(), 4) == 0;
                    }
                    // Each wrong pixel is counted but just the first three of a frame are
                    // reported, so a shifted picture does not flood the log with hundreds of
                    // failures.
                    if (!same && wrong++ < 3)
                        ADD_FAILURE() << "frame " << i << " pixel " << x << "," << row;
                }
            // One bit for every 8 columns, up to 16. Width 64 gives (1 << 8) - 1 = 255, so frame
            // 300 reads back as 300 & 255 = 44.
            const int64_t bits = c.width >= 128 ? 0xFFFF : (int64_t(1) << (c.width / 8)) - 1;
            EXPECT_EQ(decodeFrameNumber(f.pixels.data(), c.width, c.height, size_t(c.width) * bytes, c.depth ? 2 : 1,
                                        c.depth ? 32768 : 255),
                      (first + i) & bits);
        }
    }
}

TEST(PrTestSignals, FramePatternIsReadableAfterFlipsAndDamage)
{
    // 136 columns are the 16 cells of the frame number and 8 columns more, which the decoder must
    // not take for another bit.
    const int width = 136, height = 6;
    // 0 leaves all cells dark and 65535 makes all 16 bright, the two ends of what can be told
    // apart.
    for (const int64_t frame : { 0, 1, 40, 89, 300, 65535 }) {
        std::vector<uint8_t> bgra(size_t(width) * height * 4);
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x) {
                // The shift below is one of -18, -9, 0, 9 and 18, depending on column and row. The
                // clamp matters because a byte would wrap: 250 + 18 = 268 would become 12, and a
                // bright cell would turn dark.
                auto p = hostPixel8(frame, x, height - 1 - row); // flipped
                // A lossy coder moves values a little.
                for (auto& v : p)
                    v = static_cast<uint8_t>(std::clamp(int(v) + ((x + row) % 5) * 9 - 18, 0, 255));
                std::memcpy(&bgra[(size_t(row) * width + x) * 4], p.data(), 4);
            }
        EXPECT_EQ(decodeFrameNumber(bgra.data(), width, height, size_t(width) * 4, 1, 255), frame);
    }
    // The 16-bit pattern starts with the values the exporter's conversion must get right.
    EXPECT_EQ(hostPixel16(0, 0, 0)[0], 100);
    // Index 2 is red and index 3 alpha, following the blue, green, red, alpha order of the host's
    // pixels.
    EXPECT_EQ(hostPixel16(0, 0, 0)[2], 32767);
    EXPECT_EQ(hostPixel16(0, 0, 0)[3], 32768);
    EXPECT_EQ(hostPixel16(5, 2, 0)[2], 32768);
    // Steps of 7 and 3 visit different places within the 8-column cells without testing each
    // pixel. 32768 itself is full scale and allowed, so the upper limit is inclusive.
    for (int x = 0; x < 200; x += 7)
        for (int row = 0; row < 50; row += 3)
            for (const uint16_t v : hostPixel16(77, x, row))
                ASSERT_LE(v, 32768);
}

TEST(PrTestSignals, SoundGoesBeyondFullScale)
{
    float low = 0.0f, high = 0.0f;
    // One flag for each exact value looked for; it stays set once any channel has produced the
    // value.
    bool exact[4] = {};
    for (int64_t n = 0; n < 4800; ++n)
        for (int c = 0; c < 6; ++c) {
            const float v = hostSample(c, n);
            low = std::min(low, v);
            high = std::max(high, v);
            // The comparison binds tighter than |=, so this stores its result. Testing floats for
            // equality works here since 1.5, -2, 0.5 and -1 have exact binary forms.
            exact[0] |= v == 1.5f;
            exact[1] |= v == -2.0f;
            exact[2] |= v == 0.5f;
            exact[3] |= v == -1.0f;
        }
    // A sample of -2 is enough for the lower bound, but the upper one needs a sample above the
    // exact value 1.5.
    EXPECT_LT(low, -1.5f);
    EXPECT_GT(high, 1.5f);
    EXPECT_TRUE(exact[0] && exact[1] && exact[2] && exact[3]);
}

TEST(PrTestSignals, TextConversions)
{
    // The literals are split before the letter e because a hexadecimal escape takes in every hex
    // digit that follows: \x9F and e together would be read as one number. The clip case needs a
    // surrogate pair, since U+1F3AC is four bytes in UTF-8 and two units, D83C DFAC, in UTF-16.
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = { { "", u"" }, { "TLX 3", u"TLX 3" }, { "Gr\xC3\xB6\xC3\x9F" "e", u"Gr\u00F6\u00DF" "e" },
                  { "\xF0\x9F\x8E\xAC clip", u"\U0001F3AC clip" }, { "/tmp/\xE2\x82\xAC.mov", u"/tmp/\u20AC.mov" } };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf8(c.utf16), c.utf8) << c.utf8;
    }
    // The capacity bounds the reading when no zero is found: 4 units give abcd and 2 give ab, with
    // nothing read past them.
    const uint16_t field[4] = { 'a', 'b', 'c', 'd' }; // no terminator within the field
    EXPECT_EQ(fromHostText(field, 4), u"abcd");
    EXPECT_EQ(fromHostText(field, 2), u"ab");
}

TEST_F(PrTestHostTest, SourcePropertiesComeFromTheTable)
{
    // In field order: width, height, frame duration, pixel aspect numerator and denominator,
    // channel type, sample rate, has audio, has video. The row of zeros checks that the host
    // passes them on as they are and that the exporter copes with them.
    const SourceProperties rows[] = {
        { 1920, 1080, kTicksPerSecond / 30000 * 1001, 1, 1, 2, 48000.0, true, true },
        { 0, 0, 0, 0, 0, 0, 0.0, false, false },                 // zero size, nothing known
        { 720, 480, kTicksPerSecond / 30000 * 1001, 10, 11, 4, 48000.0, true, true }, // channel type 4
        { 1280, 720, kTicksPerSecond / 50, 1, 1, 3, 44100.0, true, false },
    };
    for (const SourceProperties& src : rows) {
        SCOPED_TRACE(std::to_string(src.width) + "x" + std::to_string(src.height) + " channels " +
                     std::to_string(src.channelType));
        HostOptions options;
        options.source = src;
        Host host(options);
        const auto* info = host.acquire<PrSDKExportInfoSuite>(kPrSDKExportInfoSuite, kPrSDKExportInfoSuiteVersion);
        ASSERT_NE(info, nullptr);
        // Checks the type before the caller reads a member, as the value is held in a member
        // chosen by that type. It returns a value, so it has to use EXPECT: an ASSERT compiles
        // just in functions returning void.
        auto ask = [&](PrExportSourceInfoSelector key, PrParamType type) {
            PrParam p{};
            EXPECT_EQ(info->GetExportSourceInfo(options.pluginID, key, &p), suiteError_NoError);
            EXPECT_EQ(p.mType, type) << key;
            return p;
        };
        EXPECT_EQ(ask(kExportInfo_VideoWidth, kPrParamType_Int32).mInt32, src.width);
        EXPECT_EQ(ask(kExportInfo_VideoHeight, kPrParamType_Int32).mInt32, src.height);
        EXPECT_EQ(ask(kExportInfo_VideoFrameRate, kPrParamType_PrTime).mPrTime, src.frameDuration);
        EXPECT_EQ(ask(kExportInfo_PixelAspectNumerator, kPrParamType_Int32).mInt32, src.pixelAspectNumerator);
        EXPECT_EQ(ask(kExportInfo_PixelAspectDenominator, kPrParamType_Int32).mInt32, src.pixelAspectDenominator);
        EXPECT_EQ(ask(kExportInfo_AudioChannelsType, kPrParamType_Int32).mInt32, src.channelType);
        EXPECT_EQ(ask(kExportInfo_AudioSampleRate, kPrParamType_Float64).mFloat64, src.sampleRate);
        EXPECT_EQ(ask(kExportInfo_SourceHasAudio, kPrParamType_Bool).mBool, src.hasAudio);
        EXPECT_EQ(ask(kExportInfo_SourceHasVideo, kPrParamType_Bool).mBool, src.hasVideo);
        // A selector the host has no answer for must give an error, not a zero that could pass for
        // a real property.
        PrParam unknown{};
        EXPECT_EQ(info->GetExportSourceInfo(options.pluginID, static_cast<PrExportSourceInfoSelector>(3), &unknown),
                  suiteError_InvalidParms);
        // Without this release the finish at the end of the loop would find the suite still held.
        host.releaseSuite(kPrSDKExportInfoSuite, kPrSDKExportInfoSuiteVersion);

        // The test exporter takes its defaults from the same answers.
        ASSERT_NO_FATAL_FAILURE(prepare(host));
        const Param* width = host.params().find("ADBEVideoWidth");
        ASSERT_NE(width, nullptr);
        // The exporter falls back to 320 when either side is 0: the first row gives 1920, the row
        // of zeros 320.
        EXPECT_EQ(width->values.value.intValue, src.width > 0 && src.height > 0 ? src.width : 320);
        finish(host);
    }
}

TEST_F(PrTestHostTest, SoundArrivesInBlocksOfTheHostSignal)
{
    // maxBlips is the host's script of block size answers, one for each time it is asked; an empty
    // list leaves the host to work out its own answer. startFrames is where the export begins, in
    // frames.
    struct Case {
        csSDK_int32 channelType;
        double rate;
        std::vector<csSDK_int32> maxBlips;
        PrTime startFrames;
    };
    const Case cases[] = {
        { kPrAudioChannelType_Stereo, 48000.0, {}, 0 },
        { kPrAudioChannelType_Mono, 44100.0, { 700, 5000 }, 3 }, // the block size grows after the first answer
        { kPrAudioChannelType_51, 96000.0, { 1024 }, 1 },
        { 4, 32000.0, {}, 0 }, // rendered as two channels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("channel type " + std::to_string(c.channelType) + " at " + std::to_string(c.rate));
        HostOptions options;
        options.source.channelType = c.channelType;
        options.source.sampleRate = c.rate;
        options.audio.maxBlips = c.maxBlips;
        Host host(options);
        ASSERT_NO_FATAL_FAILURE(prepare(host));
        const PrTime frame = options.source.frameDuration;
        // The extra 123 ticks put the end off a frame boundary, so the sample count cannot come
        // from whole frames alone.
        const PrTime start = c.startFrames * frame, end = start + 5 * frame + 123;
        ASSERT_EQ(host.exportTo(output(), start, end, false, true), exportReturn_ErrNone);
        finish(host);

        // The rates in the table are among those PrTestHostTicks proves to divide the tick rate,
        // so this division is exact and the sample positions do not drift.
        const PrTime ticksPerSample = kTicksPerSecond / static_cast<PrTime>(c.rate);
        // Integer division drops a part of a sample at the end, so the exporter must write whole
        // samples that fit in the range and no more.
        const int64_t total = (end - start) / ticksPerSample;
        // The signal is numbered from the start of the sequence. An export starting at frame 3
        // must begin with the sample at that time, not with sample 0.
        const int64_t firstSample = start / ticksPerSample;
        const RawFile raw = readRaw(output());
        ASSERT_TRUE(raw.valid);
        const int channels = channelsOfType(c.channelType);
        ASSERT_EQ(raw.channels, uint32_t(channels));
        ASSERT_EQ(raw.audio.size(), size_t(total) * channels);
        // Exact equality holds because the exporter passes the floats through unchanged, including
        // those beyond -1 and +1. ASSERT stops at the first difference, as one lost sample would
        // make nearly all later ones wrong.
        for (int64_t n = 0; n < total; ++n)
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ(raw.audio[size_t(n) * channels + ch], hostSample(ch, firstSample + n)) << n << " " << ch;

        const std::vector<AudioRendererCall> renderers = host.audioRenderers();
        ASSERT_EQ(renderers.size(), 1u);
        EXPECT_EQ(renderers[0].startTime, start);
        EXPECT_EQ(renderers[0].sampleType, kPrAudioSampleType_32BitFloat);
        EXPECT_EQ(renderers[0].sampleRate, static_cast<float>(c.rate));
        // Without a script the limit is the samples of one frame, rounded up. At 48000 Hz a frame
        // of 1001/30000 second holds 1601.6 samples, which gives 1602.
        const csSDK_int32 firstBlip =
            c.maxBlips.empty() ? static_cast<csSDK_int32>(std::ceil(c.rate * double(frame) / double(kTicksPerSecond)))
                               : c.maxBlips[0];
        // In the mono case the script's second answer is 5000, yet blocks must stay within the
        // first answer, 700. A buffer sized by the first answer would overflow otherwise.
        for (const csSDK_uint32 block : host.audioBlocks())
            EXPECT_LE(block, uint32_t(firstBlip));
        // The exporter asks once and keeps the answer, so the script's later values must not be
        // reached.
        EXPECT_EQ(host.maxBlipCalls(), 1);
    }
}

// Progress answers come from the script: by the frame rendered last, or by the report's index.
TEST_F(PrTestHostTest, ProgressAnswersFollowTheScript)
{
    // script holds two maps, the first keyed by frame and the second by report index. frames
    // counts the pictures expected in the file, waits how often the exporter waited to be resumed,
    // and audio whether any sound was written.
    struct Case {
        const char* name;
        ProgressScript script;
        prMALError result;
        size_t frames;
        int waits;
        bool audio;
    };
    // Pictures are exported before sound. Cancelling at frame 4 therefore leaves frames 0 to 4,
    // five in all, and no sound. Reports 0 to 9 belong to the ten frames, so report 11 is the
    // second one made during the sound, when some of it is already in the file.
    const Case cases[] = {
        { "cancel after frame 4", { { { 4, exportReturn_Abort } }, {} }, exportReturn_Abort, 5, 0, false },
        { "pause on the last frame", { { { 9, suiteError_ExporterSuspended } }, {} }, exportReturn_ErrNone, 10, 1, true },
        { "pause twice", { { { 0, suiteError_ExporterSuspended }, { 3, suiteError_ExporterSuspended } }, {} },
          exportReturn_ErrNone, 10, 2, true },
        { "cancel in the audio", { {}, { { 11, exportReturn_Abort } } }, exportReturn_Abort, 10, 0, true },
        { "unknown answers are ignored", { {}, { { 2, 0x1234 } } }, exportReturn_ErrNone, 10, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options;
        options.source.width = 16;
        options.source.height = 4;
        options.progress = c.script;
        Host host(options);
        ASSERT_NO_FATAL_FAILURE(prepare(host));
        const PrTime frame = options.source.frameDuration;
        EXPECT_EQ(host.exportTo(output(), 0, 10 * frame), c.result);
        // This also runs after a cancelled export: leaving early must still release renderers,
        // frames, memory and suites.
        finish(host);
        const RawFile raw = readRaw(output());
        ASSERT_TRUE(raw.valid);
        EXPECT_EQ(raw.frames.size(), c.frames);
        EXPECT_EQ(host.waitsForResume(), c.waits);
        EXPECT_EQ(!raw.audio.empty(), c.audio);
        const std::vector<float> reports = host.progressReports();
        // Sound adds further reports behind those of the frames, so the list may be longer than
        // the frame count.
        ASSERT_GE(reports.size(), c.frames);
        // The report for frame i is i / 10, starting at 0 and reaching 0.9 for the last frame. The
        // run without gaps or repeats also shows that a pause does not send the same report again.
        for (size_t i = 0; i < c.frames; ++i)
            EXPECT_FLOAT_EQ(reports[i], float(i) / 10.0f);
    }
}

TEST_F(PrTestHostTest, RenderingFailsWhereScripted)
{
    // frames is how many pictures reach the file before the failure, and written is the format
    // expected there, which can differ from the one requested.
    struct Case {
        const char* name;
        std::function<void(FrameOptions&)> script;
        prMALError result;
        size_t frames;
        PrPixelFormat written;
    };
    // A failure at frame 3 leaves frames 0 to 2. Padding of -4 makes a row 24 * 4 - 4 = 92 bytes
    // where the picture needs 96, so the exporter must stop before it copies anything.
    const Case cases[] = {
        { "no frame at 3", [](FrameOptions& f) { f.renderResults[3] = suiteError_RenderedFrameNotReady; },
          suiteError_RenderedFrameNotReady, 3, PrPixelFormat_BGRA_4444_8u },
        { "no pixels at 2", [](FrameOptions& f) { f.framesWithoutPixels.insert(2); }, exportReturn_InternalError, 2,
          PrPixelFormat_BGRA_4444_8u },
        { "another format", [](FrameOptions& f) { f.deliveredFormat = PrPixelFormat_BGRA_4444_16u; },
          exportReturn_ErrNone, 6, PrPixelFormat_BGRA_4444_16u },
        { "rows shorter than the picture", [](FrameOptions& f) { f.rowPadding = -4; }, exportReturn_InternalError, 0,
          PrPixelFormat_BGRA_4444_8u },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options;
        options.source.width = 24;
        options.source.height = 2;
        // The script changes the options before the host is built from them.
        c.script(options.frames);
        Host host(options);
        ASSERT_NO_FATAL_FAILURE(prepare(host));
        const PrTime frame = options.source.frameDuration;
        EXPECT_EQ(host.exportTo(output(), 0, 6 * frame, true, false), c.result);
        finish(host);
        const RawFile raw = readRaw(output());
        // A failed export still has to leave a readable file: the tag and the pictures finished
        // before the failure.
        ASSERT_TRUE(raw.valid);
        ASSERT_EQ(raw.frames.size(), c.frames);
        for (const RawFrame& f : raw.frames)
            EXPECT_EQ(f.format, c.written);
        // The request stays 8-bit even where the host delivers 16-bit, so the exporter must go by
        // the format of the frame it receives and not by what it asked for.
        for (const RenderRequest& r : host.renderRequests())
            EXPECT_EQ(r.formats, std::vector<PrPixelFormat>{ PrPixelFormat_BGRA_4444_8u });
    }
}

TEST_F(PrTestHostTest, HostVariants)
{
    // The three results are those of successive calls. Where begin is an error, defaults is not
    // compared, because that call is not made.
    struct Case {
        const char* name;
        std::function<void(HostOptions&)> setup;
        prMALError startup, begin, defaults;
        bool appInfoGranted;
    };
    // With interface 7 the exporter gives up before it asks for the App Info suite, so no grant is
    // recorded. A missing App Info suite is accepted, while a host that names itself as another
    // application is refused.
    const Case cases[] = {
        { "usual", [](HostOptions&) {}, 0, 0, 0, true },
        { "interface 7", [](HostOptions& o) { o.interfaceVersion = 7; }, exportReturn_InternalError, 0, 0, false },
        { "no App Info suite", [](HostOptions& o) { o.application.reset(); }, 0, 0, 0, false },
        { "After Effects", [](HostOptions& o) { o.application = prFourCC('F', 'X', 'T', 'C'); },
          exportReturn_IncompatibleApp, 0, 0, true },
        { "allocations refused", [](HostOptions& o) { o.refuseAllocations = true; }, 0, exportReturn_ErrMemory, 0, true },
        { "no Export Param suite", [](HostOptions& o) { o.missingSuites.insert(kPrSDKExportParamSuite); }, 0, 0,
          exportReturn_ErrMemory, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options;
        c.setup(options);
        Host host(options);
        ASSERT_TRUE(host.load(ZK_PR_TEST_EXPORTER));
        EXPECT_EQ(host.startup(), c.startup);
        bool granted = false;
        for (const SuiteEvent& e : host.suiteEvents())
            granted |= e.name == kPrSDKAppInfoSuite && e.acquire && e.granted;
        EXPECT_EQ(granted, c.appInfoGranted);
        EXPECT_EQ(host.beginInstance(), c.begin);
        // A failed begin leaves no instance to end. The leak check below still applies, so the
        // exporter must have given back what it took before failing.
        if (c.begin == exportReturn_ErrNone) {
            EXPECT_EQ(host.generateDefaultParams(), c.defaults);
            EXPECT_EQ(host.endInstance(), exportReturn_ErrNone);
        }
        EXPECT_EQ(host.problems(), std::vector<std::string>{});
        EXPECT_EQ(host.leaks(), std::vector<std::string>{});
        // Selectors without a handler.
        for (const csSDK_int32 selector : { 7, 11, 12, 99 })
            EXPECT_EQ(host.call(selector, nullptr), exportReturn_Unsupported) << selector;
        // Unlike the selectors above, 14 is answered with success, even without a record.
        EXPECT_EQ(host.call(14, nullptr), exportReturn_ErrNone);
    }
}

TEST_F(PrTestHostTest, ParametersAreKeptInMemory)
{
    HostOptions options;
    // A value other than the default, so that reading the field type below proves it came from
    // these options.
    options.fieldType = 2;
    Host host(options);
    ASSERT_NO_FATAL_FAILURE(prepare(host));
    ParamStore& store = host.params();
    EXPECT_EQ(store.multiGroups, 1);
    EXPECT_EQ(store.version, 1);
    ASSERT_EQ(store.groups.size(), 2u);
    EXPECT_EQ(store.groups[0].id, "ADBEBasicVideoGroup");
    EXPECT_EQ(store.groups[0].parent, "ADBETopParamGroup");
    EXPECT_EQ(store.groups[0].name, u"Basic Video"); // renamed in post-processing
    const Param* depth = store.find("TESTDEPTH");
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->group, "ADBEBasicVideoGroup");
    EXPECT_EQ(depth->name, u"Depth");
    EXPECT_EQ(depth->structVersion, 1);
    ASSERT_EQ(depth->choices.size(), 2u);
    // The stored value 1 selects 16-bit, the same value the frame tests set for TESTDEPTH.
    EXPECT_EQ(depth->choices[1].value.intValue, 1);
    EXPECT_EQ(depth->choices[1].name, u"16-bit");
    EXPECT_EQ(store.find("ADBEVideoFPS")->type, exParamType_ticksFrameRate);
    EXPECT_EQ(store.find("ADBEAudioRatePerSecond")->values.value.floatValue, 48000.0);

    // A change made in the dialog shows in what the exporter reports next.
    ASSERT_TRUE(store.setInt("ADBEVideoWidth", 640));
    EXPECT_FALSE(store.setInt("NOSUCHPARAM", 1));
    EXPECT_EQ(host.validateParamChanged("ADBEVideoWidth"), exportReturn_ErrNone);
    Host::Summary summary;
    EXPECT_EQ(host.getParamSummary(summary), exportReturn_ErrNone);
    // Just the width was changed; 1080 is still the height from the defaults.
    EXPECT_EQ(summary.video, u"640x1080 8-bit");
    EXPECT_EQ(summary.audio, u"48000 Hz");
    // Declared without initial values, so the audio rate of 0 checked below must be set by the
    // query. It is 0 because the query asks for video and not for audio.
    exQueryOutputSettingsRec settings;
    EXPECT_EQ(host.queryOutputSettings(settings, true, false), exportReturn_ErrNone);
    EXPECT_EQ(settings.outVideoWidth, 640);
    EXPECT_EQ(settings.outAudioSampleRate, 0.0);
    std::u16string extension;
    EXPECT_EQ(host.queryFileExtension(extension), exportReturn_ErrNone);
    EXPECT_EQ(extension, u"raw");

    // The suite directly: the field type the host holds, and unknown identifiers.
    const auto* param = host.acquire<PrSDKExportParamSuite>(kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion);
    ASSERT_NE(param, nullptr);
    exParamValues value{};
    EXPECT_EQ(param->GetParamValue(options.pluginID, 0, "ADBEVideoFieldType", &value), suiteError_NoError);
    EXPECT_EQ(value.value.intValue, 2);
    EXPECT_EQ(param->GetParamValue(options.pluginID, 0, "NOSUCHPARAM", &value), suiteError_NotFound);
    value.value.intValue = 720;
    // The exporter's way to change a value; it must reach the same store the test reads.
    EXPECT_EQ(param->ChangeParam(options.pluginID, 0, "ADBEVideoHeight", &value), suiteError_NoError);
    EXPECT_EQ(store.find("ADBEVideoHeight")->values.value.intValue, 720);
    host.releaseSuite(kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion);
    finish(host);
}

// What an exporter does against the protocol is listed, not crashed on.
TEST_F(PrTestHostTest, ProtocolFaultsAreListed)
{
    // Renders one 8 by 8 frame and hands it to the caller without disposing of it. The renderer is
    // released, so that it does not count as kept, but the render suite stays held; leaks() then
    // has more than one entry.
    auto frame = [](Host& host) {
        const auto* render = host.acquire<PrSDKSequenceRenderSuite>(kPrSDKSequenceRenderSuite, kPrSDKSequenceRenderSuiteVersion);
        csSDK_uint32 renderer = 0;
        render->MakeVideoRenderer(host.options().pluginID, &renderer, 1000);
        const PrPixelFormat format = PrPixelFormat_BGRA_4444_8u;
        SequenceRender_ParamsRec request = { &format, 1, 8, 8, 1, 1, 3, 0, 1, 3, 0 };
        SequenceRender_GetFrameReturnRec out{};
        render->RenderVideoFrame(renderer, 0, &request, 0, &out);
        render->ReleaseVideoRenderer(host.options().pluginID, renderer);
        return out.outFrame;
    };
    // An empty problem means that none may be listed. An empty leak means that leaks are not
    // checked, since several cases leave suites held on purpose to stay short.
    struct Case {
        const char* name;
        std::function<void(Host&)> act;
        std::string problem; // expected in problems(), or empty
        std::string leak;    // expected in leaks(), or empty
    };
    const Case cases[] = {
        { "release without acquire",
          [](Host& h) { h.stdParms()->getSPBasicSuite()->ReleaseSuite(kPrSDKTimeSuite, kPrSDKTimeSuiteVersion); },
          "ReleaseSuite Premiere Time Suite 1 without an acquire", "" },
        { "suite kept", [](Host& h) { h.acquire<PrSDKTimeSuite>(kPrSDKTimeSuite, kPrSDKTimeSuiteVersion); }, "",
          "suite Premiere Time Suite 1 held 1 time(s)" },
        { "frame disposed twice",
          [&](Host& h) {
              const auto* ppix = h.acquire<PrSDKPPixSuite>(kPrSDKPPixSuite, kPrSDKPPixSuiteVersion);
              PPixHand f = frame(h);
              ppix->Dispose(f);
              // The first call gives the frame back, so at the second the host no longer knows the
              // handle and must list it without touching the frame.
              ppix->Dispose(f);
          },
          "Dispose of a frame the host does not hold", "" },
        { "frame kept", [&](Host& h) { frame(h); }, "", "1 frame(s) not disposed" },
        { "foreign memory freed",
          [&](Host& h) {
              const auto* memory = h.acquire<PrSDKMemoryManagerSuite>(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
              // An address on the stack, which the host cannot have handed out.
              char local[4];
              memory->PrDisposePtr(local);
          },
          "PrDisposePtr of memory the host did not hand out", "" },
        { "memory kept",
          [&](Host& h) {
              h.acquire<PrSDKMemoryManagerSuite>(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion)
                  ->NewPtr(16);
          },
          "", "1 allocation(s) not freed" },
        { "another thread",
          [&](Host& h) {
              const auto* time = h.acquire<PrSDKTimeSuite>(kPrSDKTimeSuite, kPrSDKTimeSuiteVersion);
              // The suite is acquired on the host's thread, so the call inside is the one fault.
              // join waits for it before the problems are read.
              std::thread([time] {
                  PrTime t = 0;
                  time->GetTicksPerSecond(&t);
              }).join();
          },
          "GetTicksPerSecond called off the host's thread", "" },
        { "another plug-in id",
          [&](Host& h) {
              const auto* progress = h.acquire<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion);
              // 0.5 lies within the range, so the wrong id is the single problem. The next case
              // does the reverse, with the right id and a wrong value.
              progress->UpdateProgressPercent(12345, 0.5f);
          },
          "UpdateProgressPercent called with plug-in id 12345", "" },
        { "progress out of range",
          [&](Host& h) {
              h.acquire<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion)
                  ->UpdateProgressPercent(h.options().pluginID, 1.5f);
          },
          "UpdateProgressPercent 1.500000 outside 0 to 1", "" },
        { "renderer kept",
          [&](Host& h) {
              csSDK_uint32 renderer = 0;
              h.acquire<PrSDKSequenceRenderSuite>(kPrSDKSequenceRenderSuite, kPrSDKSequenceRenderSuiteVersion)
                  ->MakeVideoRenderer(h.options().pluginID, &renderer, 1000);
          },
          "", "1 video renderer(s) not released" },
        { "unknown file object",
          [&](Host& h) {
              prUTF16Char path[16];
              // One less than the array, as the length does not count the terminating zero.
              csSDK_int32 length = 15;
              h.acquire<PrSDKExportFileSuite>(kPrSDKExportFileSuite, kPrSDKExportFileSuiteVersion)
                  ->GetPlatformPath(77, &length, path);
          },
          "GetPlatformPath of unknown file object 77", "" },
        { "parameter in an unknown group",
          [&](Host& h) {
              const auto* param = h.acquire<PrSDKExportParamSuite>(kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion);
              csSDK_int32 group = 0;
              // The multi-group must exist first; otherwise the problem listed would be about that
              // and not about the parameter group.
              param->AddMultiGroup(h.options().pluginID, &group);
              exNewParamInfo info{};
              std::strcpy(info.identifier, "X");
              param->AddParam(h.options().pluginID, group, "NoGroup", &info);
          },
          "AddParam X in unknown group NoGroup", "" },
        { "no multi-group",
          [&](Host& h) {
              exParamValues v{};
              h.acquire<PrSDKExportParamSuite>(kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion)
                  ->GetParamValue(h.options().pluginID, 0, "ADBEVideoWidth", &v);
          },
          "GetParamValue with multi-group 0 not added", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case keeps one case's faults out of the next, and ending its scope
        // makes room for another.
        Host host;
        c.act(host);
        // The whole list is compared, so a fault reported twice or a second, unexpected one also
        // fails the case.
        const std::vector<std::string> expected = c.problem.empty() ? std::vector<std::string>{}
                                                                    : std::vector<std::string>{ c.problem };
        EXPECT_EQ(host.problems(), expected);
        if (!c.leak.empty()) {
            const std::vector<std::string> leaks = host.leaks();
            // Looks for the one entry instead of comparing the list, because suites acquired by
            // the case are listed too.
            EXPECT_NE(std::find(leaks.begin(), leaks.end(), c.leak), leaks.end()) << testing::PrintToString(leaks);
        }
    }
}

TEST_F(PrTestHostTest, PathsTooLongForTheBufferAreRefused)
{
    Host host;
    ASSERT_NO_FATAL_FAILURE(prepare(host));
    const std::string path = output();
    // An empty range renders no frames but still makes the host create the file object that the
    // calls below ask about.
    ASSERT_EQ(host.exportTo(path, 0, 0, true, false), exportReturn_ErrNone);
    const auto* file = host.acquire<PrSDKExportFileSuite>(kPrSDKExportFileSuite, kPrSDKExportFileSuiteVersion);
    const csSDK_uint32 fileObject = host.lastFileObject();
    // One unit more than the path, for the terminating zero. The filler value shows whether a call
    // has written to the buffer. The sizes match as long as the path is plain ASCII, where a UTF-8
    // byte is one UTF-16 unit.
    std::vector<prUTF16Char> buffer(path.size() + 1, 0xEEEE);
    csSDK_int32 length = static_cast<csSDK_int32>(path.size()) - 1;
    EXPECT_EQ(file->GetPlatformPath(fileObject, &length, buffer.data()), suiteError_StringBufferTooSmall);
    // A refused call must leave the buffer alone, not fill it with a shortened path.
    EXPECT_EQ(buffer[0], 0xEEEE);
    // The smallest length that is accepted. The zero goes into the unit after it, so the buffer
    // must be one larger than the length given.
    length = static_cast<csSDK_int32>(path.size());
    EXPECT_EQ(file->GetPlatformPath(fileObject, &length, buffer.data()), suiteError_NoError);
    EXPECT_EQ(length, static_cast<csSDK_int32>(path.size()));
    EXPECT_EQ(utf8(fromHostText(buffer.data(), buffer.size())), path);
    EXPECT_EQ(buffer[path.size()], 0);
    host.releaseSuite(kPrSDKExportFileSuite, kPrSDKExportFileSuiteVersion);
    finish(host);
}

TEST(PrTestHostLoading, ModulesWithoutTheEntryAreRefused)
{
    Host host;
    EXPECT_FALSE(host.load("/nonexistent/module.so"));
    EXPECT_FALSE(host.loadError().empty());
    // This library loads but has no exporter entry, a different failure from the missing file
    // above; the error must name the entry.
    EXPECT_FALSE(host.load("libm.so.6"));
    EXPECT_NE(host.loadError().find("xSDKExport"), std::string::npos);
    EXPECT_FALSE(host.hasEntry());
    // The two failures before must not keep the same host from loading a proper module.
    EXPECT_TRUE(host.load(ZK_PR_TEST_EXPORTER));
    EXPECT_TRUE(host.hasEntry());
    // The first host is still alive here. This is why the looping tests create their host inside
    // the loop body.
    EXPECT_THROW(Host second, std::logic_error); // one host at a time
}

} // namespace
