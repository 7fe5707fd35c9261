#include "CodecTestSupport.h"
#include "codec/stages/ZKFse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using zk::fse::DecoderEntry;
using zk::fse::EncoderSymbol;

std::vector<int> countsOf(std::initializer_list<int> head, int symbolCount)
{
    std::vector<int> c(head);
    c.resize(size_t(symbolCount), 0);
    return c;
}

Bytes compress(const Bytes& src, int symbols = 18)
{
    Bytes out(src.size() + 64 + 2 * 256);
    const int n = FSE_compress_Nsymbols(out.data(), out.size(), src.data(), int(src.size()), symbols);
    out.resize(size_t(n));
    return out;
}

// An exactly sized heap copy, so that AddressSanitizer sees any read past the end.
std::unique_ptr<uint8_t[]> exactCopy(const uint8_t* p, size_t n)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(n, 1)]);
    if (n)
        std::memcpy(copy.get(), p, n);
    return copy;
}

// --- Hand-derived vectors -------------------------------------------------------------

TEST(FseHeader, BitsOfTheCountHeader)
{
    // Mode 2 in bits 0-1; 512 in 10 bits (remaining 512, not below 512); 256 in 10 bits
    // (remaining 256 < 512: width 9); 0 in 9 bits; 256 in 9 bits ends the list.
    // Set bits: 1, 2 + 9 = 11, 12 + 8 = 20, 31 + 8 = 39; T = 40 bits, three words.
    const auto counts = countsOf({ 512, 256, 0, 256 }, 18);
    uint8_t header[16] = {};
    ASSERT_EQ(6u, zk::fse::writeCountHeader(header, sizeof(header), counts.data(), 18));
    EXPECT_EQ((Bytes{ 0x02, 0x08, 0x10, 0x00, 0x80, 0x00 }), Bytes(header, header + 6));

    int read[256];
    int symbolCount = 0;
    ASSERT_EQ(6u, zk::fse::readCountHeader(header, 6, read, symbolCount));
    EXPECT_EQ(4, symbolCount);
    EXPECT_EQ((std::vector<int>{ 512, 256, 0, 256 }), std::vector<int>(read, read + 4));
}

TEST(FseHeader, TwoSymbolsEndAfterTheSecondCount)
{
    // 768 in 10 bits, then remaining 256 < 512 gives 9 bits for 256: T = 21, two words.
    const auto counts = countsOf({ 768, 256 }, 18);
    uint8_t header[8] = {};
    ASSERT_EQ(4u, zk::fse::writeCountHeader(header, sizeof(header), counts.data(), 18));
    // 2 | 768 << 2 | 256 << 12 = 0x100C02
    EXPECT_EQ((Bytes{ 0x02, 0x0C, 0x10, 0x00 }), Bytes(header, header + 4));
    int read[256];
    int symbolCount = 0;
    EXPECT_EQ(4u, zk::fse::readCountHeader(header, 4, read, symbolCount));
    EXPECT_EQ(2, symbolCount);
}

TEST(FseHeader, WidthStepsAndZeroCountsAmongEighteenSymbols)
{
    // 300 (10 bits, remaining 724), 0 (10), 300 (10; 424 < 512: width 9), 200 (9; 224 < 256:
    // width 8), 100 (8; 124 < 128: width 7), 64 (7; 60 < 64: width 6), 0 (6), 60 (6) ends it.
    // T = 2 + 3 * 10 + 9 + 8 + 7 + 6 + 6 = 68 bits: five words. Set bits: 1; 300 at 2: 4, 5,
    // 7, 10; 300 at 22: 24, 25, 27, 30; 200 at 32: 35, 38, 39; 100 at 41: 43, 46, 47; 64 at
    // 49: 55; 60 at 62: 64 to 67.
    const auto counts = countsOf({ 300, 0, 300, 200, 100, 64, 0, 60 }, 18);
    const Bytes expected{ 0xB2, 0x04, 0x00, 0x4B, 0xC8, 0xC8, 0x80, 0x00, 0x0F, 0x00 };
    uint8_t header[16] = {};
    ASSERT_EQ(10u, zk::fse::writeCountHeader(header, sizeof(header), counts.data(), 18));
    EXPECT_EQ(expected, Bytes(header, header + 10));

    int read[256];
    int symbolCount = 0;
    ASSERT_EQ(10u, zk::fse::readCountHeader(expected.data(), expected.size(), read, symbolCount));
    EXPECT_EQ(8, symbolCount);
    EXPECT_EQ(std::vector<int>(counts.begin(), counts.begin() + 8), std::vector<int>(read, read + 8));
}

TEST(FseTables, SpreadPlacesSlotJAt641JModulo1024)
{
    uint8_t spread[1024];
    const auto halves = countsOf({ 512, 512 }, 2);
    zk::fse::buildSpread(halves.data(), 2, spread);
    EXPECT_EQ(0, spread[0]);   // slot 0
    EXPECT_EQ(0, spread[641]); // slot 1
    EXPECT_EQ(0, spread[258]); // slot 2: 1282 - 1024
    EXPECT_EQ(1, spread[512]); // slot 512: 641 * 512 = 320 * 1024 + 512
    EXPECT_EQ(1, spread[129]); // slot 513: 328833 - 321 * 1024
    EXPECT_EQ(512, std::count(spread, spread + 1024, 0));

    const auto single = countsOf({ 1023, 1 }, 2);
    zk::fse::buildSpread(single.data(), 2, spread);
    // Slot 1023 lands at -641 mod 1024 = 383.
    EXPECT_EQ(1, spread[383]);
    EXPECT_EQ(1, std::count(spread, spread + 1024, 1));
}

TEST(FseTables, EncoderSymbolRows)
{
    struct Row
    {
        std::vector<int> counts;
        int symbol;
        int stateOffset, stateLimit, baseBits;
    };
    const Row rows[] = {
        // c = 1: 10 bits always, offset cum - 1.
        { countsOf({ 1023, 1 }, 2), 1, 1022, 2047, 10 },
        // c = 1023: b = floor(log2 1022) = 9, 0 bits up to (1023 << 1) - 1.
        { countsOf({ 1023, 1 }, 2), 0, -1023, 2045, 0 },
        // c = 2: b = 0, 9 bits, limit (2 << 10) - 1.
        { countsOf({ 2, 1022 }, 2), 0, -2, 2047, 9 },
        // c = 5: b = 2, 7 bits, limit (5 << 8) - 1, offset cum - c.
        { countsOf({ 1019, 5 }, 2), 1, 1014, 1279, 7 },
        // c = 512: b = 8, 1 bit, limit (512 << 2) - 1.
        { countsOf({ 512, 512 }, 2), 1, 0, 2047, 1 },
        // c = 3: b = 1, 8 bits, limit (3 << 9) - 1.
        { countsOf({ 3, 1021 }, 2), 0, -3, 1535, 8 },
    };
    for (const Row& r : rows)
    {
        uint16_t stateTable[1024];
        EncoderSymbol symbols[256];
        zk::fse::buildEncoderTables(r.counts.data(), int(r.counts.size()), stateTable, symbols);
        SCOPED_TRACE(r.counts[0]);
        EXPECT_EQ(r.stateOffset, symbols[r.symbol].stateOffset);
        EXPECT_EQ(r.stateLimit, symbols[r.symbol].stateLimit);
        EXPECT_EQ(r.baseBits, symbols[r.symbol].baseBits);
    }

    // State table of {1023, 1}: symbol 0 owns every position but 383, in ascending order.
    uint16_t stateTable[1024];
    EncoderSymbol symbols[256];
    const auto counts = countsOf({ 1023, 1 }, 2);
    zk::fse::buildEncoderTables(counts.data(), 2, stateTable, symbols);
    EXPECT_EQ(1024, stateTable[0]);
    EXPECT_EQ(1024 + 382, stateTable[382]);
    EXPECT_EQ(1024 + 384, stateTable[383]);
    EXPECT_EQ(1024 + 1023, stateTable[1022]);
    EXPECT_EQ(1024 + 383, stateTable[1023]);
}

TEST(FseTables, DecoderRows)
{
    DecoderEntry table[1024];
    const auto counts = countsOf({ 1023, 1 }, 2);
    zk::fse::buildDecoderTable(counts.data(), 2, table);
    struct Row
    {
        int position, symbol, bitCount, nextStateBase;
    };
    const Row rows[] = {
        { 0, 0, 1, 1022 },   // x = 1023: 10 - 9 bits, (1023 << 1) - 1024
        { 1, 0, 0, 0 },      // x = 1024
        { 383, 1, 10, 0 },   // x = 1: (1 << 10) - 1024
        { 385, 0, 0, 383 },  // x = 1023 + 384 = 1407
        { 1023, 0, 0, 1021 } // x = 2045
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.position);
        EXPECT_EQ(r.symbol, table[r.position].symbol);
        EXPECT_EQ(r.bitCount, table[r.position].bitCount);
        EXPECT_EQ(r.nextStateBase, table[r.position].nextStateBase);
    }
}

TEST(FseBody, HandDerivedBodyWithACountOfOne)
{
    // Counts {1023, 1}, input 0 1 0, coded from the last byte:
    //   0: state 1024 <= 2045, 0 bits, stateTable[-1023 + 1024] = 1025
    //   1: 10 bits of 1025 (value 1), stateTable[1022 + 1] = 1407
    //   0: 0 bits, stateTable[-1023 + 1407] = stateTable[384] = 1024 + 385
    //   final state 385 in 10 bits; L = 32 + 10 + 10 = 52.
    // Bits from 32: 1 at bit 32; 385 = 0b0110000001 at bits 42, 49, 50.
    const auto counts = countsOf({ 1023, 1 }, 2);
    const Bytes input{ 0, 1, 0 };
    const Bytes expected{ 0x34, 0x00, 0x00, 0x00, 0x01, 0x04, 0x06 };
    uint8_t body[32] = {};
    ASSERT_EQ(7, FSE_encode(body, sizeof(body), input.data(), 3, counts.data(), 2));
    EXPECT_EQ(expected, Bytes(body, body + 7));

    uint8_t out[3] = {};
    EXPECT_EQ(7, FSE_decode(out, 3, 3, expected.data(), expected.size(), counts.data(), 2));
    EXPECT_EQ(input, Bytes(out, out + 3));
}

TEST(FseBody, HandDerivedBodyWithAnExtraStateBit)
{
    // Counts {1021, 3}: symbol 1 owns slots 1021-1023 at positions 125, 766 and 383, so its
    // state entries 1021-1023 are 1149, 1407, 1790. Symbol 1: b = 1, 8 bits, limit 1535,
    // offset 1018; symbol 0: b = 9, 0 bits, limit 2041, offset -1021.
    // Input 1 0 1 1 0, coded from the last byte:
    //   0: 0 bits, stateTable[3] = 1027
    //   1: 8 bits of 1027 (3), stateTable[1018 + 4] = 1407
    //   1: 8 bits of 1407 (127), stateTable[1018 + 5] = 1790
    //   0: 0 bits, stateTable[-1021 + 1790] = stateTable[769] = 1024 + 769 + 3 = 1796
    //   1: 1796 > 1535: 9 bits of 1796 (260), stateTable[1018 + 3] = 1149
    //   final state 125 in 10 bits; L = 32 + 8 + 8 + 9 + 10 = 67.
    const auto counts = countsOf({ 1021, 3 }, 2);
    uint16_t stateTable[1024];
    EncoderSymbol symbols[256];
    zk::fse::buildEncoderTables(counts.data(), 2, stateTable, symbols);
    EXPECT_EQ((std::vector<int>{ 1149, 1407, 1790 }),
              (std::vector<int>{ stateTable[1021], stateTable[1022], stateTable[1023] }));
    EXPECT_EQ(1024 + 769 + 3, stateTable[769]);
    EXPECT_EQ(1018, symbols[1].stateOffset);
    EXPECT_EQ(1535, symbols[1].stateLimit);
    EXPECT_EQ(8, symbols[1].baseBits);
    EXPECT_EQ(-1021, symbols[0].stateOffset);
    EXPECT_EQ(2041, symbols[0].stateLimit);
    EXPECT_EQ(0, symbols[0].baseBits);

    const Bytes input{ 1, 0, 1, 1, 0 };
    const Bytes expected{ 0x43, 0x00, 0x00, 0x00, 0x03, 0x7F, 0x04, 0xFB, 0x00 };
    uint8_t body[32] = {};
    ASSERT_EQ(9, FSE_encode(body, sizeof(body), input.data(), 5, counts.data(), 2));
    EXPECT_EQ(expected, Bytes(body, body + 9));

    // The decoder walks the same states back: x = 3 at 125 (9 bits from 512), x = 1790 at 772
    // (no bits), x = 5 at 766 (8 bits from 256), x = 4 at 383, x = 1024 at 3 (ends on 0).
    DecoderEntry table[1024];
    zk::fse::buildDecoderTable(counts.data(), 2, table);
    struct Row
    {
        int position, symbol, bitCount, nextStateBase;
    };
    for (const Row& r : { Row{ 125, 1, 9, 512 }, Row{ 772, 0, 0, 766 }, Row{ 766, 1, 8, 256 }, Row{ 383, 1, 8, 0 },
                          Row{ 3, 0, 0, 0 } })
    {
        SCOPED_TRACE(r.position);
        EXPECT_EQ(r.symbol, table[r.position].symbol);
        EXPECT_EQ(r.bitCount, table[r.position].bitCount);
        EXPECT_EQ(r.nextStateBase, table[r.position].nextStateBase);
    }
    uint8_t out[5] = {};
    EXPECT_EQ(9, FSE_decode(out, 5, 5, expected.data(), expected.size(), counts.data(), 2));
    EXPECT_EQ(input, Bytes(out, out + 5));
}

TEST(FseBlock, HandDerivedNormalisationAndBlock)
{
    // 20 bytes: fourteen 0, three 1, two 2, one 3. The bonus is 0 (a = 360 >> 10 = 0).
    // q = floor(2^30 / 20) = 53687091, r = 4, acc = 4 + (2^20 - 4) / 2 = 524290;
    //   0: x = 14q, 716 + carry 1 = 717; 1: 153; 2: 102 + carry 1 = 103; 3: 51.
    // Header: 717 (10 bits), 153 (9), 103 (8), 51 (7): T = 36, six bytes; byte 0 is
    // (717 & 63) << 2 | 2 = 0x36.
    const Bytes input{ 0, 0, 1, 0, 2, 0, 0, 1, 0, 0, 0, 3, 0, 1, 0, 0, 2, 0, 0, 0 };
    uint32_t histogram[18] = { 14, 3, 2, 1 };
    int normalized[18];
    zk::fse::normalizeCounts(histogram, 18, 20, normalized);
    EXPECT_EQ((std::vector<int>{ 717, 153, 103, 51, 0 }), std::vector<int>(normalized, normalized + 5));

    const Bytes expected{ 0x36, 0x9b, 0xe9, 0x6c, 0x06, 0x00, 0x44, 0x00, 0x00, 0x00, 0xd1, 0xc8, 0xc7, 0x4b, 0x04 };
    EXPECT_EQ(expected, compress(input));

    Bytes out(20);
    EXPECT_EQ(15, FSE_decompress(out.data(), out.size(), 20, expected.data(), expected.size()));
    EXPECT_EQ(input, out);
}

TEST(FseBlock, BonusForLongerInputs)
{
    // S = 2048, N = 18: a = 36, c = (2048 + 36 + 0) >> 10 = 2; T = 2048 + 2 * 2.
    // q = floor(2^30 / 2052) = 523265, r = 1504, acc = 1504 + 523536 = 525040.
    //   0: 2002 * q = 1047576530 -> 999 (low 59114), acc 584154 -> 999
    //   1:   50 * q =   26163250 -> 24 (low 996274), acc 1580428 -> 25
    uint32_t histogram[18] = { 2000, 48 };
    int normalized[18];
    zk::fse::normalizeCounts(histogram, 18, 2048, normalized);
    EXPECT_EQ(999, normalized[0]);
    EXPECT_EQ(25, normalized[1]);
}

// --- Modes and edge cases -------------------------------------------------------------

TEST(FseBlock, ShortInputsAreRaw)
{
    EXPECT_EQ(Bytes{ 0 }, compress({}));
    EXPECT_EQ((Bytes{ 0, 7 }), compress({ 7 }));
    uint8_t out[1] = { 0xAA };
    EXPECT_EQ(1, FSE_decompress(out, 1, 0, Bytes{ 0 }.data(), 1));
    const Bytes one{ 0, 7 };
    EXPECT_EQ(2, FSE_decompress(out, 1, 1, one.data(), one.size()));
    EXPECT_EQ(7, out[0]);
}

TEST(FseBlock, OneRepeatedValueIsASingleSymbolBlock)
{
    const Bytes input(300, 5);
    const Bytes block = compress(input);
    EXPECT_EQ((Bytes{ 1, 5 }), block);
    Bytes out(300);
    EXPECT_EQ(2, FSE_decompress(out.data(), out.size(), 300, block.data(), block.size()));
    EXPECT_EQ(input, out);
}

TEST(FseBlock, InputThatDoesNotShrinkByTwoBytesComesBackRaw)
{
    Bytes input(40);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = uint8_t(i % 18);
    const Bytes block = compress(input);
    ASSERT_EQ(41u, block.size());
    EXPECT_EQ(0, block[0]);
    EXPECT_EQ(input, Bytes(block.begin() + 1, block.end()));
}

TEST(FseBlock, ByteOutsideTheAlphabetIsRefused)
{
    const Bytes input{ 0, 1, 18, 0 };
    uint8_t out[64];
    EXPECT_EQ(0, FSE_compress_Nsymbols(out, sizeof(out), input.data(), 4, 18));
    EXPECT_EQ(5, FSE_compress(out, sizeof(out), input.data(), 4));
}

// --- Round trips ------------------------------------------------------------------------

TEST(FseRoundTrip, Random18SymbolStreamsConsumeExactlyTheirBlock)
{
    std::mt19937 rng(1234);
    const int sizes[] = { 2, 3, 17, 64, 255, 1000, 4096, 65537 };
    for (int size : sizes)
    {
        for (int skew = 0; skew < 4; ++skew)
        {
            // Geometric-ish distributions from flat to strongly skewed.
            std::vector<double> weights(18);
            for (int s = 0; s < 18; ++s)
                weights[size_t(s)] = 1.0 / (1.0 + skew * s * s);
            std::discrete_distribution<int> pick(weights.begin(), weights.end());
            Bytes input(static_cast<size_t>(size));
            for (auto& b : input)
                b = uint8_t(pick(rng));

            Bytes block = compress(input);
            ASSERT_GT(block.size(), 0u);
            const size_t blockSize = block.size();
            // Trailing bytes of the next block must not count.
            for (int k = 0; k < 5; ++k)
                block.push_back(uint8_t(rng()));
            auto src = exactCopy(block.data(), block.size());
            auto dst = std::make_unique<uint8_t[]>(size_t(size));
            SCOPED_TRACE(testing::Message() << "size " << size << " skew " << skew);
            EXPECT_EQ(int(blockSize), FSE_decompress(dst.get(), size_t(size), size, src.get(), block.size()));
            EXPECT_EQ(input, Bytes(dst.get(), dst.get() + size));
        }
    }
}

TEST(FseRoundTrip, AllByteValues)
{
    std::mt19937 rng(77);
    Bytes input(20000);
    for (auto& b : input)
        b = uint8_t(std::min(255.0, std::abs(std::normal_distribution<double>(0, 40)(rng))));
    Bytes block(input.size() + 1024);
    const int n = FSE_compress(block.data(), block.size(), input.data(), int(input.size()));
    ASSERT_GT(n, 0);
    EXPECT_LT(size_t(n), input.size());
    Bytes out(input.size());
    EXPECT_EQ(n, FSE_decompress(out.data(), out.size(), int(out.size()), block.data(), size_t(n)));
    EXPECT_EQ(input, out);
}

TEST(FseNormalisation, RareSymbolsOfALargeInputKeepACount)
{
    // One dominant value and 255 values that occur once: with 2^20 bytes the bonus lifts the
    // rare ones to just under one table slot and the scaling rounds some to 0.
    const int size = 1 << 20;
    uint32_t histogram[256];
    histogram[0] = uint32_t(size - 255);
    std::fill(histogram + 1, histogram + 256, 1u);

    int scaled[256];
    zk::fse::scaleCounts(histogram, 256, size, scaled);
    const auto zeros = std::count(scaled, scaled + 256, 0);
    ASSERT_GT(zeros, 0) << "the stress case no longer rounds a symbol to 0";

    int normalized[256];
    zk::fse::normalizeCounts(histogram, 256, size, normalized);
    EXPECT_EQ(0, std::count(normalized, normalized + 256, 0));
    EXPECT_TRUE(zk::fse::countsAreValid(normalized, 256));
    EXPECT_EQ(scaled[0] - zeros, normalized[0]);

    Bytes input(static_cast<size_t>(size), uint8_t(0));
    for (int s = 1; s < 256; ++s)
        input[size_t(s) * 4000] = uint8_t(s);
    Bytes block(input.size() + 1024);
    const int n = FSE_compress(block.data(), block.size(), input.data(), size);
    ASSERT_GT(n, 0);
    EXPECT_NE(0, block[0] & 2) << "expected a coded block";
    Bytes out(input.size());
    EXPECT_EQ(n, FSE_decompress(out.data(), out.size(), size, block.data(), size_t(n)));
    EXPECT_TRUE(input == out);
}

TEST(FseNormalisation, EighteenSymbolStreamsCanRoundARareSymbolTo0)
{
    // An operation stream of about a million codes with 17 codes that occur once: the bonus
    // gives each just under one slot and the carry misses symbol 3.
    const int size = 1033174;
    uint32_t histogram[18];
    std::fill(histogram, histogram + 17, 1u);
    histogram[17] = uint32_t(size - 17);
    int scaled[18];
    zk::fse::scaleCounts(histogram, 18, size, scaled);
    EXPECT_EQ((std::vector<int>{ 2, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1007 }),
              std::vector<int>(scaled, scaled + 18));
    int normalized[18];
    zk::fse::normalizeCounts(histogram, 18, size, normalized);
    EXPECT_EQ(1, normalized[3]);
    EXPECT_EQ(1006, normalized[17]);

    Bytes input(static_cast<size_t>(size), uint8_t(17));
    for (int s = 0; s < 17; ++s)
        input[size_t(s) * 50000 + 7] = uint8_t(s);
    Bytes block(input.size() + 64);
    const int n = FSE_compress_Nsymbols(block.data(), block.size(), input.data(), size, 18);
    ASSERT_GT(n, 0);
    EXPECT_EQ(2, block[0] & 3);
    Bytes out(input.size());
    EXPECT_EQ(n, FSE_decompress(out.data(), out.size(), size, block.data(), size_t(n)));
    EXPECT_TRUE(input == out);
}

TEST(FseNormalisation, SizesWhoseBonusOverflows32BitsStillGiveValidCounts)
{
    // 256 x S passes 2^31 from S = 2^23 on; the bonus is worked out in 64 bits.
    for (int size : { 1 << 23, 1 << 24, 0x7FFFFFFF })
    {
        uint32_t histogram[256];
        histogram[0] = uint32_t(size - 255);
        std::fill(histogram + 1, histogram + 256, 1u);
        int normalized[256];
        zk::fse::normalizeCounts(histogram, 256, size, normalized);
        SCOPED_TRACE(size);
        EXPECT_TRUE(zk::fse::countsAreValid(normalized, 256));
        EXPECT_EQ(0, std::count(normalized, normalized + 256, 0));
    }
}

// --- Capacities and damaged blocks ------------------------------------------------------

TEST(FseCapacity, CompressorNeverWritesPastItsCapacity)
{
    std::mt19937 rng(5);
    struct Case
    {
        const char* name;
        Bytes input;
    };
    Bytes coded(600), raw(200), single(50, 3);
    for (auto& b : coded)
        b = uint8_t(rng() % 3 == 0 ? rng() % 18 : 0);
    for (auto& b : raw)
        b = uint8_t(rng() % 18);
    for (const Case& c : { Case{ "coded", coded }, Case{ "raw", raw }, Case{ "single", single } })
    {
        const Bytes reference = compress(c.input);
        for (size_t cap = 0; cap <= reference.size() + 2; ++cap)
        {
            auto dst = std::make_unique<uint8_t[]>(std::max<size_t>(cap, 1));
            const int n = FSE_compress_Nsymbols(dst.get(), cap, c.input.data(), int(c.input.size()), 18);
            SCOPED_TRACE(testing::Message() << c.name << " capacity " << cap);
            if (cap < reference.size())
                EXPECT_EQ(0, n);
            else
            {
                ASSERT_EQ(int(reference.size()), n);
                EXPECT_EQ(reference, Bytes(dst.get(), dst.get() + n));
            }
        }
    }
}

TEST(FseDamage, DecoderChecksSourceLengthAndCapacity)
{
    codectest::NoLogLines quiet;
    std::mt19937 rng(9);
    Bytes input(3000);
    for (auto& b : input)
        b = uint8_t(rng() % 5 == 0 ? rng() % 18 : rng() % 3);
    const Bytes block = compress(input);
    ASSERT_EQ(2, block[0] & 3);
    Bytes out(input.size());

    // Every truncation fails without reading past the end.
    for (size_t len = 0; len < block.size(); ++len)
    {
        auto src = exactCopy(block.data(), len);
        EXPECT_EQ(0, FSE_decompress(out.data(), out.size(), int(input.size()), src.get(), len)) << len;
    }
    // A capacity below the decoded size is refused before anything is written.
    EXPECT_EQ(0, FSE_decompress(out.data(), out.size() - 1, int(input.size()), block.data(), block.size()));
    EXPECT_EQ(0, FSE_decompress(out.data(), out.size(), -1, block.data(), block.size()));
    // Raw and single-symbol blocks too.
    const Bytes raw{ 0, 1, 2 };
    EXPECT_EQ(0, FSE_decompress(out.data(), out.size(), 3, raw.data(), raw.size()));
    EXPECT_EQ(0, FSE_decompress(out.data(), 1, 2, raw.data(), raw.size()));
    const Bytes single{ 1 };
    EXPECT_EQ(0, FSE_decompress(out.data(), out.size(), 3, single.data(), single.size()));
    // The mode functions on their own.
    EXPECT_EQ(3, FSE_decodeRaw(out.data(), 2, 2, raw.data(), raw.size()));
    EXPECT_EQ((Bytes{ 1, 2 }), Bytes(out.begin(), out.begin() + 2));
    EXPECT_EQ(0, FSE_decodeRaw(out.data(), 2, 3, raw.data(), raw.size()));
    EXPECT_EQ(2, FSE_decodeSingleSymbol(out.data(), 4, 4, 9));
    EXPECT_EQ((Bytes{ 9, 9, 9, 9 }), Bytes(out.begin(), out.begin() + 4));
    EXPECT_EQ(0, FSE_decodeSingleSymbol(out.data(), 3, 4, 9));
    // A wrong decoded size does not end on the first body bit.
    EXPECT_EQ(0, FSE_decompress(out.data(), out.size(), int(input.size()) - 1, block.data(), block.size()));
}

TEST(FseDamage, DamagedHeadersAreRefused)
{
    codectest::NoLogLines quiet;
    uint8_t out[16];
    // Mode 2 with a first count of 1023 and a second of 511 (more than the 1 remaining).
    const Bytes overfull{ 0xFE, 0xFF, 0x1F, 0x00, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(0, FSE_decompress(out, sizeof(out), 4, overfull.data(), overfull.size()));
    // Mode 3 with all-zero counts runs out of symbols (or bytes) instead of looping.
    Bytes zeros(4000, 0);
    zeros[0] = 3;
    EXPECT_EQ(0, FSE_decompress(out, sizeof(out), 4, zeros.data(), zeros.size()));
    // A body length below the final state field.
    const auto counts = countsOf({ 1023, 1 }, 2);
    const Bytes shortBody{ 0x20, 0, 0, 0, 0, 0 };
    EXPECT_EQ(0, FSE_decode(out, sizeof(out), 1, shortBody.data(), shortBody.size(), counts.data(), 2));
    // Counts that do not sum to 1024.
    const auto bad = countsOf({ 1000, 1 }, 2);
    const Bytes body{ 0x34, 0x00, 0x00, 0x00, 0x01, 0x04, 0x06 };
    EXPECT_EQ(0, FSE_decode(out, sizeof(out), 3, body.data(), body.size(), bad.data(), 2));
}

TEST(FseDamage, FlippedBitsNeverEscapeTheBuffers)
{
    codectest::NoLogLines quiet;
    std::mt19937 rng(21);
    Bytes input(500);
    for (auto& b : input)
        b = uint8_t(rng() % 4 ? rng() % 4 : rng() % 18);
    const Bytes block = compress(input);
    for (size_t bit = 0; bit < block.size() * 8; ++bit)
    {
        Bytes damaged = block;
        damaged[bit / 8] ^= uint8_t(1u << (bit % 8));
        auto src = exactCopy(damaged.data(), damaged.size());
        auto dst = std::make_unique<uint8_t[]>(input.size());
        const int n = FSE_decompress(dst.get(), input.size(), int(input.size()), src.get(), damaged.size());
        EXPECT_LE(size_t(n), damaged.size());
    }
}

} // namespace
