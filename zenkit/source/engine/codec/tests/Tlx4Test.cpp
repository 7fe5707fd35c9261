// TLX version 4 frames: slice counts and layouts, sliced and whole-frame round trips, parallel
// against sequential decoding, frames with a lost tail, and hostile slice tables.

#include "codec/tlx/ZKTlx4.h"
#include "codec/tlx/ZKTlxCodec.h"
#include "codec/tlx/ZKTlxStages.h"
#include "CodecTestSupport.h"
#include "UvMapTestSupport.h"
#include "codec/tlx/ZKTlx3.h"
#include "codec/tlx/ZKUvMap.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"

#include <gtest/gtest.h>
#include <lzf.h>

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace zk;

namespace {

// Block data with long repeats and some variety, so that LZ4 codes it (fast to make at 4K).
std::vector<uint8_t> patternBlocks(size_t n, uint32_t seed)
{
    // Each 64-byte run takes one base value of 0 to 31 and adds j % 8, so bytes lie between 0 and
    // 38 and an 8-byte ramp repeats inside the run. The inner loop also stops at n, so a size that
    // is no multiple of 64 simply ends in a shorter run.
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; i += 64)
    {
        const uint8_t b = uint8_t(rng() & 0x1F);
        for (size_t j = i; j < n && j < i + 64; ++j)
            v[j] = uint8_t(b + (j % 8));
    }
    return v;
}

// Random bytes that LZ4 cannot shrink, which is how a test reaches the raw storage mode. The fixed
// seed gives the same bytes on each run.
std::vector<uint8_t> noise(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

std::vector<uint8_t> compressBlocks(const tlx4::Compressor& c, const std::vector<uint8_t>& blocks)
{
    // A dirty buffer: nothing of the frame may depend on what it held.
    std::vector<uint8_t> frame(c.getSafeBufferSizeForCompression(), 0xD7);
    // The result is the number of bytes used, and 0 on refusal, so a refused compression comes
    // back as an empty vector that callers can test with empty().
    const size_t n = c.compressBlocks(frame.data(), blocks.data(), frame.size());
    frame.resize(n);
    return frame;
}

// Builds a decoder for one frame and returns its verdict. The tasks flag chooses between decoding
// on the calling thread and handing slices to the thread runner, so callers can compare the two
// outputs byte for byte.
bool decode(tlx4::TLXType type, uint32_t w, uint32_t h, const std::vector<uint8_t>& frame, std::vector<uint8_t>& out,
            bool tasks, const tlxcodec::UvCoder& uv = tlxcodec::UvCoder::standard())
{
    tlx4::Decompressor d(type, w, h, tasks, tlxcodec::taskThreadRunner(), uv);
    // The 0xA5 fill makes a byte the decoder leaves unwritten differ from the expected data. It
    // also means a zero found in the output was put there by the decoder.
    out.assign(d.getBlockDataSize(), 0xA5);
    // The capacity passed is the block data size plus 12, the length of the frame header, although
    // the output buffer holds block data alone.
    return d.decompressFrame(out.data(), frame.data(), d.getBlockDataSize() + 12, frame.size());
}

// Stand-in UV coder: a band stored as its raw pixels (sizes tell the rows apart).
size_t rawUvCompress(uint8_t* dst, size_t capacity, const uint8_t* src, int w, int h, size_t stride)
{
    // A UV pixel takes 8 bytes. Source rows are stride bytes apart but are stored packed, so a
    // band of 6 x 270 pixels always gives 6 * 8 * 270 = 12960 bytes.
    const size_t row = size_t(w) * 8;
    if (capacity < row * h)
        return 0;
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + row * y, src + stride * y, row);
    return row * h;
}
size_t rawUvDecompress(uint8_t* dst, int w, int h, const uint8_t* stream, size_t size)
{
    // A stream shorter than the band returns 0, which the decoder must treat as a failed band.
    // Bytes beyond n are ignored. The width is widened to size_t first, so the product is not
    // computed in int.
    const size_t n = size_t(w) * h * 8;
    if (size < n)
        return 0;
    std::memcpy(dst, stream, n);
    return n;
}

const tlxcodec::UvCoder kRawUvCoder{rawUvCompress, rawUvDecompress, nullptr};

} // namespace

TEST(Tlx4Slices, CountsByAreaAndBands)
{
    struct Case
    {
        tlx4::TLXType type;
        uint32_t w, h, slices;
    };
    // The block cases fit one slice per started 1920x1080 pixels: 1921x1080 is just over and gives
    // 2, and 3000x2000 is 2.89 such areas and gives 3. YCOCG6 and YACOCG10 get twice as many, and
    // 30720x17280 would need 256 but stops at 128. UV maps go by whole bands of 270 rows instead,
    // so 809 rows still make 2. Masks have no slices.
    const Case cases[] = {
        {tlx4::DXT1, 3840, 2160, 4}, {tlx4::DXT5, 1920, 1080, 1},   {tlx4::DXT1, 1921, 1080, 2},
        {tlx4::YCOCG6, 1920, 1080, 2}, {tlx4::YACOCG10, 3840, 2160, 8}, {tlx4::DXT1, 3000, 2000, 3},
        {tlx4::UV_MAP, 100, 539, 1}, {tlx4::UV_MAP, 100, 540, 2},    {tlx4::UV_MAP, 100, 809, 2},
        {tlx4::MASK, 8000, 8000, 0}, {tlx4::DXT1, 7680 * 4, 4320 * 4, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tlx4::Helpers::calculateNumberOfSlices(c.type, c.w, c.h), c.slices) << c.type << " " << c.w << "x" << c.h;

    // 3008000 bytes leave a remainder of 2 when split in 3, so the count moves up to 4 slices of
    // 752000 bytes. 4147200 already divides by 4 and keeps its count.
    EXPECT_EQ(tlx4::sliceCountDividing(3008000, 3), 4u);
    EXPECT_EQ(tlx4::sliceCountDividing(4147200, 4), 4u);
    // 3000 pixels are padded to 3008, so the blocks take 3008 * 2000 / 2 = 3008000 bytes. The
    // compressor must therefore use 4 slices where the plain area rule says 3.
    const tlx4::Compressor odd(tlx4::DXT1, 3000, 2000, true);
    EXPECT_TRUE(odd.isSliced());
    EXPECT_EQ(odd.getNumSlices(), 4u) << "3 slices would drop the last 2 bytes";
    EXPECT_EQ(odd.getBlockDataSize() % odd.getNumSlices(), 0u);
    // Two ways to end up unsliced: a picture whose count is 1, although slicing was asked for, and
    // a large picture with slicing turned off.
    EXPECT_FALSE(tlx4::Compressor(tlx4::DXT5, 1920, 1080, true).isSliced());
    EXPECT_FALSE(tlx4::Compressor(tlx4::DXT1, 3840, 2160, false).isSliced());
}

TEST(Tlx4Slices, FourKDxt1Layout)
{
    const tlx4::Compressor c(tlx4::DXT1, 3840, 2160, true);
    ASSERT_EQ(c.getNumSlices(), 4u);
    // Block bytes, then 40 fixed bytes and 12 per slice: 12 of frame header, 16 of slice header, 4
    // table entries of 12 and one more entry held in reserve. That makes 88 bytes in front of the
    // slice data.
    EXPECT_EQ(c.getSafeBufferSizeForCompression(), 4147200u + 40 + 48);
    const auto blocks = patternBlocks(c.getBlockDataSize(), 1);
    const auto frame = compressBlocks(c, blocks);
    ASSERT_GT(frame.size(), 88u);
    EXPECT_EQ(frame[4], 5);
    EXPECT_EQ(frame[6], tlx4::kModeSliced);
    EXPECT_EQ(tlx4::getSliceHeader(frame.data()).numSlices, 4u);
    EXPECT_EQ(tlx4::getFrameDataWithoutHeaders(frame.data()) - frame.data(), 88);
    // Slices must lie back to back in index order, so the running sum of sizes is the offset
    // expected for the next one. Offsets count from the end of the table, not from the start of
    // the frame.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        const tlx4::Slice s = tlx4::getSlice(frame.data(), i);
        EXPECT_EQ(s.offset, sum);
        EXPECT_EQ(s.mode, tlx4::kModeCoded);
        // 4147200 / 4 = 1036800 is the decoded slice size. A coded slice has to be smaller than
        // that.
        EXPECT_LT(s.size, 1036800u);
        sum += s.size;
    }
    // The payload length leaves out the 12-byte frame header, so the 88 bytes before the data
    // count as 76 here.
    EXPECT_EQ(readLE32(frame.data() + 8), 28 + 48 + sum);
    EXPECT_EQ(frame.size(), 88 + sum);
    // The fifth table entry sits at bytes 76 to 87. It must be zeroed explicitly, because
    // compressBlocks() hands over a buffer filled with 0xD7.
    for (size_t i = 28 + 48; i < 88; ++i)
        EXPECT_EQ(frame[i], 0) << "reserved entry";

    std::vector<uint8_t> seq, par;
    ASSERT_TRUE(decode(tlx4::DXT1, 3840, 2160, frame, seq, false));
    ASSERT_TRUE(decode(tlx4::DXT1, 3840, 2160, frame, par, true));
    EXPECT_TRUE(seq == blocks);
    EXPECT_TRUE(par == seq);
}

// With a task manager the slices go to its threads as one task group's sub-tasks.
TEST(Tlx4Slices, TaskThreadsDecodeTheSameBytes)
{
    // A manager left over from an earlier test would keep its own thread count and spoil the
    // numbers below.
    ASSERT_EQ(TaskManager::InstanceNoCreate(), nullptr);
    TaskManager::Instance(3);
    {
        tlx4::Decompressor d(tlx4::YACOCG10, 3840, 2160);
        // 8 slices over 3 threads round up to 3 slices a task, which gives three tasks of 3, 3 and
        // 2 slices.
        EXPECT_EQ(d.calculateNumSlicesPerTask(8), 3u) << "8 slices over 3 task threads";
        const tlx4::Compressor c(tlx4::YACOCG10, 3840, 2160, true);
        ASSERT_EQ(c.getNumSlices(), 8u);
        const auto blocks = patternBlocks(c.getBlockDataSize(), 21);
        const auto frame = compressBlocks(c, blocks);
        std::vector<uint8_t> out(d.getBlockDataSize());
        for (int round = 0; round < 3; ++round)
        {
            // Refilled before each round, so the blocks decoded in the previous round cannot pass
            // for a fresh result. The same decoder object is used for all rounds and must carry
            // nothing over.
            std::fill(out.begin(), out.end(), 0xEE);
            ASSERT_TRUE(d.decompressFrame(out.data(), frame.data(), out.size() + 12, frame.size()));
            EXPECT_TRUE(out == blocks);
        }
        // A damaged slice in the middle fails the frame on the task threads too.
        auto bad = frame;
        // Table entries start at byte 28 and take 12 bytes, with the mode at offset 8 of the
        // entry. This is the mode of slice 5, and 7 is no valid mode.
        bad[28 + 12 * 5 + 8] = 7;
        EXPECT_FALSE(d.decompressFrame(out.data(), bad.data(), out.size() + 12, bad.size()));
    }
    // The decoder lives in the inner block so that it is gone before the manager whose threads it
    // uses.
    TaskManager::DeleteInstance();
}

// The runner lends the threads; a job it drops (as a task manager does at shutdown) leaves its
// slices unwritten, and the frame is not reported decoded.
TEST(Tlx4Slices, AJobThatNeverRunsFailsTheFrame)
{
    const tlx4::Compressor c(tlx4::YACOCG10, 3840, 2160, true);
    ASSERT_EQ(c.getNumSlices(), 8u);
    const auto blocks = patternBlocks(c.getBlockDataSize(), 5);
    const auto frame = compressBlocks(c, blocks);
    ASSERT_FALSE(frame.empty());
    // Makes a runner that calls the jobs one after the other on the calling thread and skips the
    // index given. An index no job can have, such as SIZE_MAX, skips nothing.
    const auto dropping = [](size_t dropped) {
        return [dropped](size_t count, const std::function<void(size_t)>& job) {
            for (size_t i = 0; i < count; ++i)
                if (i != dropped)
                    job(i);
        };
    };
    enum Drop { None, First, Last };
    const struct
    {
        const char* name;
        Drop drop;
    } cases[] = {{"every job runs", None}, {"first job dropped", First}, {"last job dropped", Last}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        // The slices per job are asked from a decoder rather than written down, because they
        // depend on the threads available. The job count is then 8 / perJob rounded up: with 3
        // slices a job, (8 + 2) / 3 = 3 jobs, and the last one has index 2.
        const uint32_t perJob = tlx4::Decompressor(tlx4::YACOCG10, 3840, 2160, true).calculateNumSlicesPerTask(8);
        const size_t jobs = (8 + perJob - 1) / perJob;
        const size_t dropped = k.drop == None ? SIZE_MAX : (k.drop == First ? 0 : jobs - 1);
        tlx4::Decompressor d(tlx4::YACOCG10, 3840, 2160, true, dropping(dropped));
        std::vector<uint8_t> out(d.getBlockDataSize(), 0xEE);
        // Success is allowed when all jobs ran. The decoder has to notice the missing job by
        // itself, since the runner returns normally and reports nothing.
        EXPECT_EQ(d.decompressFrame(out.data(), frame.data(), out.size() + 12, frame.size()), k.drop == None);
        if (k.drop == None)
        {
            EXPECT_TRUE(out == blocks);
        }
    }
}

// Both versions take the same strides (0: packed rows) and the same sizes: 1 to 16384 pixels a
// side, 1 to 7680 for UV maps. Whatever the version, an encoder that refuses says so through
// canCompress() and writes nothing.
TEST(TlxVersions, AgreeOnStrideAndSizeRules)
{
    const struct
    {
        const char* name;
        uint32_t type, w, h;
        int strideDelta; // bytes added to a packed row; INT32_MIN: stride 0
        bool canCompress; // the encoder takes this type and size
        // Kept apart from canCompress because a bad stride is known only at the call: with a
        // stride one byte short the encoder accepts the type and size, yet compressFrame() must
        // return 0.
        bool accepted;    // and this call's stride
    } cases[] = {
        {"packed stride", 0, 40, 24, 0, true, true},
        {"stride 0 means packed", 1, 40, 24, INT32_MIN, true, true},
        {"padded stride", 2, 40, 24, 36, true, true},
        {"stride a byte short", 3, 40, 24, -1, true, false},
        {"UV map, stride 0", 6, 30, 12, INT32_MIN, true, true},
        {"UV map, stride a byte short", 6, 30, 12, -1, true, false},
        {"width 0", 0, 0, 16, 0, false, false},
        {"height 16385", 0, 16, 16385, 0, false, false},
        {"width 16384", 0, 16384, 16, 0, true, true},
        {"UV map 7681 wide", 6, 7681, 1, 0, false, false},
        {"UV map 7680 wide", 6, 7680, 1, 0, true, true},
        {"mask", 7, 16, 16, 0, false, false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        const size_t bpp = k.type == 6 ? 8 : 4;
        const size_t packed = size_t(k.w) * bpp;
        // For a 40-pixel row of 4 bytes, packed is 160: a delta of 36 gives 196 and -1 gives 159.
        // The sum is done in 64-bit signed arithmetic so that a negative delta works on an
        // unsigned size.
        const size_t stride = k.strideDelta == INT32_MIN ? 0 : size_t(int64_t(packed) + k.strideDelta);
        // Stride 0 still reads packed rows, so the buffer is sized by the packed length in that
        // case. The minimum of 1 keeps a valid pointer for the case of width 0.
        std::vector<uint8_t> src(std::max<size_t>(1, (stride ? stride : packed) * k.h), 0);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i * 7 / 5);
        if (k.type == 6)
            for (size_t i = 6; i + 1 < src.size(); i += 8)
                src[i + 1] = 0xff; // opaque
        const tlx3::Compressor v3(tlx3::TLXType(k.type), int(k.w), int(k.h));
        // Slicing is off, so version 4 writes whole frames, the form both versions share and the
        // comparison below relies on.
        const tlx4::Compressor v4(tlx4::TLXType(k.type), k.w, k.h, false);
        EXPECT_EQ(v3.canCompress(), k.canCompress);
        EXPECT_EQ(v4.canCompress(), k.canCompress);
        // At least 12 bytes, so that a refused size still gets a buffer with room for a header and
        // the refusal cannot be put down to a missing buffer.
        std::vector<uint8_t> f3(std::max<size_t>(v3.getSafeBufferSizeForCompression(), 12)),
            f4(std::max<size_t>(v4.getSafeBufferSizeForCompression(), 12));
        const size_t n3 = v3.compressFrame(f3.data(), src.data(), f3.size(), 0, stride);
        const size_t n4 = v4.compressFrame(f4.data(), src.data(), f4.size(), 0, stride);
        EXPECT_EQ(n3 > 0, k.accepted);
        EXPECT_EQ(n4 > 0, k.accepted);
        // The check on both sizes is not redundant: EXPECT_EQ does not stop the test, and with a
        // size of 0 the length min(n3, n4) - 5 would wrap to a huge value in memcmp.
        if (k.accepted && n3 > 0 && n4 > 0)
        {
            // The same payload behind the two major versions.
            EXPECT_EQ(n3, n4);
            EXPECT_EQ(f3[4], 4);
            EXPECT_EQ(f4[4], 5);
            // Starts behind byte 4, the version number, where the two frames must differ.
            EXPECT_EQ(0, std::memcmp(f3.data() + 5, f4.data() + 5, std::min(n3, n4) - 5));
        }
    }
}

TEST(Tlx4Slices, RoundTripsOfBlockTypes)
{
    struct Case
    {
        tlx4::TLXType type;
        uint32_t w, h, slices;
        bool noise;
    };
    const Case cases[] = {
        {tlx4::YCOCG6, 1920, 1080, 2, false},  {tlx4::YACOCG10, 1920, 1080, 2, false},
        {tlx4::DXT5, 2560, 1440, 2, true},     {tlx4::DXT1, 3000, 2000, 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.w));
        const tlx4::Compressor comp(c.type, c.w, c.h, true);
        ASSERT_EQ(comp.getNumSlices(), c.slices);
        const auto blocks = c.noise ? noise(comp.getBlockDataSize(), 3) : patternBlocks(comp.getBlockDataSize(), 2);
        const auto frame = compressBlocks(comp, blocks);
        ASSERT_FALSE(frame.empty());
        // getNumSlices() has to divide the block data evenly for this to be exact. For 3000x2000
        // DXT1 it is 3008000 / 4 = 752000.
        const size_t S = comp.getBlockDataSize() / c.slices;
        if (c.noise)
        {
            // Every slice stored raw; the frame fits the safe size exactly.
            EXPECT_EQ(frame.size(), 40 + 12 * c.slices + c.slices * S);
            EXPECT_LE(frame.size(), comp.getSafeBufferSizeForCompression());
            for (uint32_t i = 0; i < c.slices; ++i)
            {
                EXPECT_EQ(tlx4::getSlice(frame.data(), i).mode, tlx4::kModeRaw);
                EXPECT_EQ(tlx4::getSlice(frame.data(), i).size, S);
            }
        }
        std::vector<uint8_t> seq, par;
        ASSERT_TRUE(decode(c.type, c.w, c.h, frame, seq, false));
        ASSERT_TRUE(decode(c.type, c.w, c.h, frame, par, true));
        EXPECT_TRUE(seq == blocks) << "no byte lost";
        EXPECT_TRUE(par == seq);
    }
}

// Frames written with 3 slices of 3000x2000 DXT1 blocks left 2 bytes in no slice: they still
// decode, the tail reading as zero.
TEST(Tlx4Slices, FramesWithALostTailStillDecode)
{
    // 3008000 / 3 rounds down to 1002666, and three such slices cover 3007998 bytes. The
    // compressor no longer picks this count, so the frame is put together by hand.
    const uint32_t blockBytes = 3008 * 2000 / 2, n = 3, S = blockBytes / n;
    ASSERT_EQ(S, 1002666u);
    const auto blocks = patternBlocks(blockBytes, 4);
    std::vector<uint8_t> frame(tlx4::sliceDataOffset(n) + size_t(n) * S, 0);
    writeLE32(frame.data(), tlxfourcc::DXT1);
    frame[4] = 5;
    frame[6] = tlx4::kModeSliced;
    writeLE32(frame.data() + 8, uint32_t(frame.size() - 12));
    writeLE32(frame.data() + 12, n);
    for (uint32_t i = 0; i < n; ++i)
    {
        // The raw slices follow one another at i * S, counted from the end of the table. The table
        // for 3 slices ends at 40 + 36 = 76.
        tlx4::writeSlice(frame.data(), i, tlx4::Slice{i * S, S, tlx4::kModeRaw});
        std::memcpy(frame.data() + tlx4::sliceDataOffset(n) + size_t(i) * S, blocks.data() + size_t(i) * S, S);
    }
    for (bool tasks : {false, true})
    {
        std::vector<uint8_t> out;
        ASSERT_TRUE(decode(tlx4::DXT1, 3000, 2000, frame, out, tasks));
        EXPECT_EQ(0, std::memcmp(out.data(), blocks.data(), size_t(n) * S));
        // The output was filled with 0xA5 beforehand, so these zeros prove that the decoder clears
        // the two uncovered bytes and does not leave old memory in the picture.
        EXPECT_EQ(out[blockBytes - 2], 0);
        EXPECT_EQ(out[blockBytes - 1], 0);
    }
}

TEST(Tlx4Frames, WholeFramesOfEveryBlockType)
{
    const int w = 72, h = 40;
    // The ffmpeg test picture is optional. When it is not available the list is empty and noise
    // takes its place, so the test still runs.
    auto rgba = codectest::ffmpegFrame("testsrc2", w, h);
    if (rgba.empty())
        rgba = noise(size_t(w) * h * 4, 9);
    codectest::applyAlphaMatte(rgba, w, h);
    for (tlx4::TLXType type : {tlx4::DXT1, tlx4::DXT5, tlx4::YCOCG6, tlx4::YACOCG10})
    {
        SCOPED_TRACE(type);
        tlx4::Compressor c(type, w, h, true);
        // 72x40 is far below the area that needs a second slice, so asking for slices still gives
        // a whole frame.
        EXPECT_FALSE(c.isSliced());
        std::vector<uint8_t> frame(c.getSafeBufferSizeForCompression());
        const size_t n = c.compressFrame(frame.data(), rgba.data(), frame.size(), 0, size_t(w) * 4);
        ASSERT_GT(n, 12u);
        frame.resize(n);
        EXPECT_EQ(frame[4], 5);
        // A whole frame is either coded (0) or stored raw (1). Which one depends on the picture,
        // so both are accepted.
        EXPECT_LE(frame[6], 1);
        EXPECT_EQ(readLE32(frame.data() + 8) + 12, n);
        std::vector<uint8_t> blocks(c.getBlockDataSize());
        // The expected blocks come from the same conversion of the RGBA picture. The round trip is
        // therefore compared after the lossy block coding, where it has to be exact.
        ASSERT_TRUE(tlxcodec::makeBlockData(type, rgba.data(), size_t(w) * 4, w, h, blocks.data()));
        std::vector<uint8_t> out;
        ASSERT_TRUE(decode(type, w, h, frame, out, true));
        EXPECT_TRUE(out == blocks);
        // Whole version 4 frames read as version 3 frames, and the other way round.
        std::vector<uint8_t> v3out(blocks.size());
        ASSERT_TRUE(tlx3::Decompressor(tlx3::TLXType(type), w, h)
                        .decompressFrame(v3out.data(), frame.data(), blocks.size() + 12, frame.size()));
        EXPECT_TRUE(v3out == blocks);
        tlx3::Compressor c3(tlx3::TLXType(type), w, h);
        std::vector<uint8_t> f3(c3.getSafeBufferSizeForCompression());
        // The arguments are evaluated before resize() runs, so data() and size() still describe
        // the full buffer. A failed compression leaves the vector empty and the next check stops
        // the test.
        f3.resize(c3.compressFrame(f3.data(), rgba.data(), f3.size(), 0, size_t(w) * 4));
        ASSERT_GT(f3.size(), 12u);
        EXPECT_EQ(f3[4], 4);
        ASSERT_TRUE(decode(type, w, h, f3, out, false));
        EXPECT_TRUE(out == blocks);
        // A decoder of another type or size refuses it.
        tlx4::Decompressor other(type == tlx4::DXT1 ? tlx4::DXT5 : tlx4::DXT1, w, h);
        // 72 * 40 * 8 = 23040 bytes is much more than DXT1 or DXT5 blocks of this picture take, so
        // the refusal cannot come from a lack of room.
        std::vector<uint8_t> big(w * h * 8);
        EXPECT_FALSE(other.decompressFrame(big.data(), frame.data(), big.size(), frame.size()));
        // Truncated: fails.
        EXPECT_FALSE(tlx4::Decompressor(type, w, h).decompressFrame(out.data(), frame.data(), out.size() + 12, n - 1));
    }
}

TEST(Tlx4Frames, MasksDecodeOnlyWhenWhole)
{
    const uint32_t w = 33, h = 7;
    tlx4::Compressor c(tlx4::MASK, w, h, true);
    EXPECT_FALSE(c.canCompress()) << "the writer asks before it starts";
    std::vector<uint8_t> img(w * h * 2, 1), frame(w * h * 2 + 12);
    EXPECT_EQ(c.compressFrame(frame.data(), img.data(), frame.size(), 0, w * 2), 0u) << "no mask frames";

    std::vector<uint8_t> mask(w * h * 2);
    // Runs of 40 equal bytes, with values from 0 to 11 over the 462 bytes, compress well and still
    // show a shifted or missing part.
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = uint8_t(i / 40);
    // The compressor writes no masks, so the frame is built here: header, version 5, mode left at
    // 0, then an LZF stream of the first bytes of the mask. The 64 spare bytes give LZF room to
    // work before the frame is cut to its real length.
    const auto makeFrame = [&](size_t bytes) {
        std::vector<uint8_t> f(12 + bytes + 64);
        writeLE32(f.data(), tlxfourcc::MSK0);
        f[4] = 5;
        const unsigned m = lzf_compress(mask.data(), unsigned(bytes), f.data() + 12, unsigned(f.size() - 12));
        writeLE32(f.data() + 8, m);
        f.resize(12 + m);
        return f;
    };
    std::vector<uint8_t> out;
    ASSERT_TRUE(decode(tlx4::MASK, w, h, makeFrame(mask.size()), out, false));
    EXPECT_TRUE(out == mask);
    // The stream itself is valid but yields 452 of the 462 bytes. The decoder must compare the
    // length it got with the full mask size and not just look for an LZF error.
    EXPECT_FALSE(decode(tlx4::MASK, w, h, makeFrame(mask.size() - 10), out, false)) << "short output is a failure";
}

TEST(Tlx4Frames, ShortSlicesAndShortWholeFramesFail)
{
    codectest::NoLogLines quiet;
    // An LZ4 slice that yields fewer bytes than the slice size.
    const tlx4::Compressor c(tlx4::YCOCG6, 1920, 1080, true);
    const auto blocks = patternBlocks(c.getBlockDataSize(), 7);
    auto frame = compressBlocks(c, blocks);
    const size_t S = c.getBlockDataSize() / 2;
    std::vector<uint8_t> shortSlice(tlx4::lz4Bound(S));
    // A well-formed LZ4 stream of the first S - 100 bytes. It decodes without an error, so the
    // length check alone can reject it.
    const size_t m = tlx4::lz4Compress(blocks.data(), shortSlice.data(), S - 100, shortSlice.size());
    ASSERT_GT(m, 0u);
    // With 2 slices the headers and table end at byte 64, which is also sliceDataOffset(2). The
    // copy takes these headers and the entries are rewritten below.
    std::vector<uint8_t> forged(frame.begin(), frame.begin() + 64);
    const size_t data0 = tlx4::sliceDataOffset(2);
    forged.resize(data0);
    forged.insert(forged.end(), shortSlice.begin(), shortSlice.begin() + m);
    const tlx4::Slice s1 = tlx4::getSlice(frame.data(), 1);
    forged.insert(forged.end(), frame.begin() + data0 + s1.offset, frame.begin() + data0 + s1.offset + s1.size);
    tlx4::writeSlice(forged.data(), 0, tlx4::Slice{0, uint32_t(m), 0});
    // Slice 1 is the good one, moved to follow the shorter slice 0. Its offset and the payload
    // length are adjusted so that the table stays consistent and the short output is the one fault
    // left.
    tlx4::writeSlice(forged.data(), 1, tlx4::Slice{uint32_t(m), s1.size, 0});
    writeLE32(forged.data() + 8, uint32_t(forged.size() - 12));
    std::vector<uint8_t> out;
    EXPECT_FALSE(decode(tlx4::YCOCG6, 1920, 1080, forged, out, false));
    EXPECT_FALSE(decode(tlx4::YCOCG6, 1920, 1080, forged, out, true));

    // A raw whole frame whose length is not the block data size.
    std::vector<uint8_t> raw(12 + 100);
    writeLE32(raw.data(), tlxfourcc::DXT1);
    raw[4] = 5;
    raw[6] = 1;
    writeLE32(raw.data() + 8, 100);
    EXPECT_FALSE(decode(tlx4::DXT1, 16, 16, raw, out, false));
}

TEST(Tlx4Hostile, SliceTablesFailCleanly)
{
    codectest::NoLogLines quiet;
    const tlx4::Compressor c(tlx4::YCOCG6, 1920, 1080, true);
    const auto good = compressBlocks(c, patternBlocks(c.getBlockDataSize(), 11));
    ASSERT_FALSE(good.empty());
    std::vector<uint8_t> out;
    ASSERT_TRUE(decode(tlx4::YCOCG6, 1920, 1080, good, out, false));

    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // edits a fresh copy of the good frame.
        void (*damage)(std::vector<uint8_t>&);
    };
    // Positions used below: the slice count is at 12, entry 0 has offset, size and mode at 28, 32
    // and 36, and entry 1 has them at 40, 44 and 48. With 2 slices the data starts at 64, so the
    // smallest payload length that covers the table is 52, and 40 falls short of it.
    const Case cases[] = {
        {"n = 0", [](std::vector<uint8_t>& f) { writeLE32(f.data() + 12, 0); }},
        {"n = 1", [](std::vector<uint8_t>& f) { writeLE32(f.data() + 12, 1); }},
        {"n = 129", [](std::vector<uint8_t>& f) { writeLE32(f.data() + 12, 129); }},
        {"n = 10^6", [](std::vector<uint8_t>& f) { writeLE32(f.data() + 12, 1000000); }},
        {"n = 2^32 - 1", [](std::vector<uint8_t>& f) { writeLE32(f.data() + 12, 0xFFFFFFFFu); }},
        {"offset past the end", [](std::vector<uint8_t>& f) { writeLE32(f.data() + 28 + 12, uint32_t(f.size())); }},
        {"size past the end", [](std::vector<uint8_t>& f) { writeLE32(f.data() + 28 + 4, uint32_t(f.size())); }},
        {"offset + size wraps 32 bits",
         [](std::vector<uint8_t>& f) {
             // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which looks like a slice well inside the
             // frame. The bounds check has to add in a wider type or compare without adding.
             writeLE32(f.data() + 28 + 12, 0xFFFFFFF0u);
             writeLE32(f.data() + 28 + 16, 0x20);
         }},
        {"slice mode 3", [](std::vector<uint8_t>& f) { f[28 + 8] = 3; }},
        {"raw slice of the wrong size", [](std::vector<uint8_t>& f) { f[28 + 12 + 8] = 1; }},
        {"frame mode 3", [](std::vector<uint8_t>& f) { f[6] = 3; }},
        {"payload length past the frame", [](std::vector<uint8_t>& f) { writeLE32(f.data() + 8, uint32_t(f.size())); }},
        {"payload shorter than the table", [](std::vector<uint8_t>& f) { writeLE32(f.data() + 8, 40); }},
        {"slice beyond the payload length",
         [](std::vector<uint8_t>& f) { writeLE32(f.data() + 8, readLE32(f.data() + 8) - 1); }},
    };
    for (const Case& k : cases)
    {
        // The copy keeps one case's damage out of the next. Each damaged frame goes through both
        // the sequential and the task path, which must agree on the refusal.
        auto f = good;
        k.damage(f);
        for (bool tasks : {false, true})
            EXPECT_FALSE(decode(tlx4::YCOCG6, 1920, 1080, f, out, tasks)) << k.name;
    }
    // A table check failure writes nothing.
    auto f = good;
    // Just the entry of slice 1 is bad. Slice 0 could be decoded, so an untouched buffer shows
    // that the whole table is checked before the first slice is written.
    writeLE32(f.data() + 28 + 12, uint32_t(f.size()));
    tlx4::Decompressor d(tlx4::YCOCG6, 1920, 1080);
    std::vector<uint8_t> untouched(d.getBlockDataSize(), 0x5A);
    EXPECT_FALSE(d.decompressFrame(untouched.data(), f.data(), untouched.size() + 12, f.size()));
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 0x5A), std::ptrdiff_t(untouched.size()));

    // Every cut of the frame fails; none reads outside it (the sanitizers watch).
    std::vector<uint8_t> cut;
    // The lengths sit on both sides of the places where a part ends: 12 for the frame header, 28
    // for the slice header and 64 for the table with its reserved entry. The last two cut into the
    // slice data.
    for (size_t len : {size_t(0), size_t(4), size_t(11), size_t(12), size_t(27), size_t(28), size_t(63), size_t(64),
                       good.size() / 2, good.size() - 1})
    {
        cut.assign(good.begin(), good.begin() + len);
        // Brings the allocation down to the cut length, so a read past the end leaves the heap
        // block instead of landing in unused capacity where a sanitizer might not see it.
        cut.shrink_to_fit();
        EXPECT_FALSE(decode(tlx4::YCOCG6, 1920, 1080, cut, out, true)) << len;
    }
}

TEST(Tlx4UvMap, BandsOf270Rows)
{
    const uint32_t w = 6;
    // 539 rows are one short of two bands, 540 are exactly two, and 809 are one short of three, so
    // the second band must then take 809 - 270 = 539 rows.
    for (uint32_t h : {539u, 540u, 809u})
    {
        SCOPED_TRACE(h);
        auto uv = noise(size_t(w) * h * 8, h);
        // The same raw coder goes to the compressor here and to decode() below. It keeps noise
        // exact and makes sizes predictable, so slice sizes can be checked as rows * w * 8.
        tlx4::Compressor c(tlx4::UV_MAP, w, h, true, nullptr, kRawUvCoder);
        std::vector<uint8_t> frame(size_t(w) * h * 8 + 40 + 12 * 128);
        const size_t n = c.compressFrame(frame.data(), uv.data(), frame.size(), 0, size_t(w) * 8);
        ASSERT_GT(n, 0u);
        frame.resize(n);
        EXPECT_EQ(readLE32(frame.data()), tlxfourcc::UVA0);
        if (h == 539)
        {
            EXPECT_FALSE(c.isSliced());
            EXPECT_EQ(frame[6], 0);
            EXPECT_EQ(n, 12 + uv.size());
        }
        else
        {
            EXPECT_EQ(frame[6], tlx4::kModeSliced);
            ASSERT_EQ(tlx4::getSliceHeader(frame.data()).numSlices, 2u);
            EXPECT_EQ(tlx4::getSlice(frame.data(), 0).size, 270u * w * 8);
            EXPECT_EQ(tlx4::getSlice(frame.data(), 1).size, (h - 270) * w * 8) << "the last band runs to the bottom";
        }
        std::vector<uint8_t> seq, par;
        ASSERT_TRUE(decode(tlx4::UV_MAP, w, h, frame, seq, false, kRawUvCoder));
        ASSERT_TRUE(decode(tlx4::UV_MAP, w, h, frame, par, true, kRawUvCoder));
        EXPECT_TRUE(seq == uv);
        EXPECT_TRUE(par == seq);
        if (h == 809)
        {
            // More bands than the image holds, and a band that decodes short, fail.
            auto f = frame;
            writeLE32(f.data() + 12, 3);
            EXPECT_FALSE(decode(tlx4::UV_MAP, w, h, f, seq, false, kRawUvCoder));
            f = frame;
            // Takes one 8-byte pixel off the size of the last band. The table stays within the
            // frame, and the raw coder returns 0 for the short stream, which must fail the frame.
            writeLE32(f.data() + 28 + 16, tlx4::getSlice(frame.data(), 1).size - 8);
            EXPECT_FALSE(decode(tlx4::UV_MAP, w, h, f, seq, false, kRawUvCoder));
        }
    }
}

// The UV-map coder itself, band by band: every band decodes as the whole map would, in both
// layouts, on one thread and on several.
TEST(Tlx4UvMap, RealMapsInBands)
{
    for (int h : {540, 809})
    {
        SCOPED_TRACE(h);
        const int w = 96;
        const codectest::UvImage img = codectest::realisticUvMap(w, h, 3);
        const uint8_t* src = reinterpret_cast<const uint8_t*>(img.pixels.data());
        tlx4::Compressor c(tlx4::UV_MAP, w, h, true);
        ASSERT_TRUE(c.isSliced());
        // Room for raw pixels, 40 fixed bytes and 2 table entries.
        std::vector<uint8_t> frame(size_t(w) * h * 8 + 40 + 12 * 2);
        const size_t n = c.compressFrame(frame.data(), src, frame.size(), 0, size_t(w) * 8);
        ASSERT_GT(n, 0u);
        frame.resize(n);
        EXPECT_LT(n, size_t(w) * h * 8 / 2);
        for (bool split : {false, true})
        {
            // Reference: each band through the coder directly.
            const size_t bpp = split ? 5 : 8;
            // The reference is what the coder itself decodes from each band, not the source
            // picture, so the comparison holds even where the coding is not exact. A split pixel
            // takes 5 bytes and an RGBA16 pixel 8, which also sets where the second band begins:
            // 270 * w * bpp.
            std::vector<uint8_t> expected(size_t(w) * h * bpp);
            for (uint32_t i = 0; i < 2; ++i)
            {
                // The last band takes what is left, 270 rows of 540 or 539 rows of 809, in step
                // with the slices of the frame.
                const int rows = i == 0 ? 270 : h - 270;
                std::vector<uint8_t> band(size_t(w) * rows * 8 + 64);
                const size_t m = UVM_compress_RGBA16(band.data(), band.size(), src + size_t(i) * 270 * w * 8, w, rows);
                ASSERT_GT(m, 0u);
                const auto fn = split ? UVM_decompress_LA16A8 : UVM_decompress_RGBA16;
                ASSERT_EQ(fn(expected.data() + size_t(i) * 270 * w * bpp, w, rows, band.data(), m), size_t(w) * rows * bpp);
            }
            for (bool tasks : {false, true})
            {
                tlx4::Decompressor d(tlx4::UV_MAP, w, h, tasks);
                // The layout is a choice of the decoder. The same frame serves both, so it has to
                // be set before decompressFrame().
                d.setSplitLayout(split);
                std::vector<uint8_t> out(d.getBlockDataSize(), 0xCC);
                ASSERT_TRUE(d.decompressFrame(out.data(), frame.data(), out.size() + 12, frame.size()));
                EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), expected.size())) << split << tasks;
            }
        }
    }
}

TEST(Tlx4Decoder, SlicesPerTask)
{
    tlx4::Decompressor d(tlx4::DXT1, 64, 64);
    EXPECT_EQ(d.calculateNumSlicesPerTask(1), 1u);
    // The exact number depends on the threads available, so just the limits are checked: never 0
    // slices a task, and at most 64 of 128, which means at least two tasks.
    EXPECT_GE(d.calculateNumSlicesPerTask(128), 1u);
    EXPECT_LE(d.calculateNumSlicesPerTask(128), 64u);
}

// Inside a library root: work buffers from its memory manager, and slices on the task threads
// only when the root was made with the task manager (bit 0x04).
TEST(Tlx4Root, TaskBitAndMemoryManager)
{
    const int w = 1440, h = 800;
    std::vector<uint8_t> rgba = noise(size_t(w) * h * 4, 31);
    // A horizontal ramp of 0 to 239 plus 0 to 7 of noise. The sum stays at or below 246, so no
    // byte wraps, and neighbouring blocks still differ.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t((i / 4) % w / 6 + (rgba[i] & 7));
    for (uint32_t config : {0x04u, 0x00u})
    {
        SCOPED_TRACE(config);
        Zenkit* root = Zenkit::create(config);
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(root->setup());
        // The second pass, with config 0, also shows that the teardown of the first pass removed
        // the task manager.
        EXPECT_EQ(TaskManager::InstanceNoCreate() != nullptr, config != 0);
        {
            tlx4::Compressor c(tlx4::YCOCG6, w, h, true);
            ASSERT_EQ(c.getNumSlices(), 2u);
            std::vector<uint8_t> frame(c.getSafeBufferSizeForCompression());
            const size_t n = c.compressFrame(frame.data(), rgba.data(), frame.size(), 0, size_t(w) * 4);
            ASSERT_GT(n, 0u);
            frame.resize(n);
            std::vector<uint8_t> blocks(c.getBlockDataSize());
            ASSERT_TRUE(tlxcodec::makeBlockData(tlx4::YCOCG6, rgba.data(), size_t(w) * 4, w, h, blocks.data()));
            // No task flag or runner is given, so the decoder has to find out from the current
            // root how to work. Both configurations must give the same blocks.
            tlx4::Decompressor d(tlx4::YCOCG6, w, h);
            std::vector<uint8_t> out(d.getBlockDataSize());
            ASSERT_TRUE(d.decompressFrame(out.data(), frame.data(), out.size() + 12, frame.size()));
            EXPECT_TRUE(out == blocks);
        }
        // The codec objects and their buffers went out of scope in the block above, before the
        // root that supplied their work memory shuts down. Deleting the instance lets the next
        // pass create a root with another config.
        root->shutdown();
        Zenkit::deleteInstance();
    }
}
