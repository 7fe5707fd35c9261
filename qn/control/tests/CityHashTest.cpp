/*
 * Checks qn::cityHash64 against a table of fixed results, one for each prefix length of a single
 * text. The first test hashes the prefixes in place and so settles the values; the second copies
 * each prefix into a buffer of its own at eight offsets and expects the same values again. Both
 * walk the same table, so a changed row affects both, and the text and the table have to be
 * changed together.
 */
#include "qn/control/QNCityHash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Made with a ClickHouse server (Debian 12's 18.16.1, whose cityHash64 is this formulation), run
// on a copy of its configuration listening on 127.0.0.1 only:
//   clickhouse-client --query "SELECT number, cityHash64(substring('<text>', 1, number))
//                              FROM system.numbers LIMIT 131"
// with <text> the input below. Lengths 0 to 130 reach every branch: 0, 1-3, 4-8, 9-16, 17-32,
// 33-64 and the 64-byte block loop once and twice.
const std::string input = R"(abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,;:!?+*#@$%&=<>()[]{}|~^`abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN)";

// One row: the first length bytes of input and the hash they must give.
struct Vector
{
    // Counts bytes from the start of input, so it may not exceed input.size().
    size_t length;
    uint64_t hash;
};

// The rows run from 0 to 130 without a gap, so a row's position equals its length. Changing the
// byte at position 9 of input would leave rows 0 to 9 valid and put rows 10 to 130 out of date,
// because a prefix of length n holds the bytes 0 to n - 1. Rows 129 and 130 are the ones longer
// than two blocks of 64 bytes, 2 * 64 = 128.
const std::vector<Vector> vectors = {
        { 0, 0x9ae16a3b2f90404full },
        { 1, 0x2420662cd003acfaull },
        { 2, 0x17f0a30ff3cc3f3eull },
        { 3, 0x3a912f483a4ece31ull },
        { 4, 0xf75a3b8a1499428dull },
        { 5, 0x93ca4c479232a788ull },
        { 6, 0xfcf2bd90c9921fbaull },
        { 7, 0x81f8e4ba09bd76faull },
        { 8, 0x4382a8d0fe8edb17ull },
        { 9, 0x66c7fa4eb3fab8d1ull },
        { 10, 0xb962a4588c5c2a84ull },
        { 11, 0xe85c6ad4b677f190ull },
        { 12, 0x106789e879e5f874ull },
        { 13, 0x6b0bfb6a393acf4eull },
        { 14, 0x242ccc31ddcf1a8eull },
        { 15, 0xe9e4cfbf8bdee379ull },
        { 16, 0xb7c60922803552c1ull },
        { 17, 0x034bb4fe133a33e6ull },
        { 18, 0xa133f13a68ed8511ull },
        { 19, 0xfbf51756715740c4ull },
        { 20, 0x5b908404a85121a6ull },
        { 21, 0x863a7aaf2efbc633ull },
        { 22, 0x0eabdaa563a0be4dull },
        { 23, 0x5fe1d4d551b2662bull },
        { 24, 0x827af2a56667fa85ull },
        { 25, 0xc8b29ca9a9f7077aull },
        { 26, 0xd525f418c4cbbc3bull },
        { 27, 0xd82093b1634f87a8ull },
        { 28, 0x6887ca372b1f161full },
        { 29, 0x682e2fef60d78a27ull },
        { 30, 0x891eca2f435307acull },
        { 31, 0xc9a620836739a219ull },
        { 32, 0x14501b3fbd280146ull },
        { 33, 0x539e9893b79313ceull },
        { 34, 0x98e3fefa929cd6e6ull },
        { 35, 0x69456beb077a406dull },
        { 36, 0x316cbcce27c5d9d8ull },
        { 37, 0x1c586ccba8cb8748ull },
        { 38, 0x7d4fadde798c8d77ull },
        { 39, 0x7956038c71380121ull },
        { 40, 0x2004881304179f71ull },
        { 41, 0x8ee3afaad6725543ull },
        { 42, 0x6ee6b91db1e30fe9ull },
        { 43, 0xa1cd472d9c06688dull },
        { 44, 0x826c8df13f3d1947ull },
        { 45, 0x9cd9215a2cfb6766ull },
        { 46, 0xcf747a56cb260f1bull },
        { 47, 0x914d61b58c404eceull },
        { 48, 0x44d2166ac073a1f4ull },
        { 49, 0xe9c25dd7c70f028aull },
        { 50, 0x6681d79c086a753dull },
        { 51, 0x689aeab02ec6a5c6ull },
        { 52, 0x9f12ce6598cab5b2ull },
        { 53, 0xbd3548d435ef3af4ull },
        { 54, 0x235f19204263754full },
        { 55, 0x1f1e28850db21d01ull },
        { 56, 0x2323006300c25afaull },
        { 57, 0xd5e73f22fb5de07bull },
        { 58, 0x56dace86caa1b8ceull },
        { 59, 0xfa1960b076f73784ull },
        { 60, 0x66911007adea8efaull },
        { 61, 0xe0a48296199d3ccbull },
        { 62, 0x1f7023ab8acc3795ull },
        { 63, 0xe90a29f98fb90fbeull },
        { 64, 0xd4451dff1e2d7b02ull },
        { 65, 0x10512ed02ef68b46ull },
        { 66, 0x7316dffe26488993ull },
        { 67, 0x480848e270f9e867ull },
        { 68, 0x4941d97dd826170bull },
        { 69, 0x0eb95c421d263157ull },
        { 70, 0x7c9ba208f080baccull },
        { 71, 0x803618c59250bfe5ull },
        { 72, 0xab0947ff9db512a6ull },
        { 73, 0x13547a4a85f0bce1ull },
        { 74, 0xa2083e56f97fe749ull },
        { 75, 0xab976d06cfe9f3c3ull },
        { 76, 0x1bd4a51a6da6d2e2ull },
        { 77, 0xe619fb2e131fa105ull },
        { 78, 0x3fb94ca26a518e45ull },
        { 79, 0xb4affd54cd5d7758ull },
        { 80, 0xf29c15a0841d8f04ull },
        { 81, 0x86093ed392a9e88dull },
        { 82, 0x62a2efa4b6df3b7eull },
        { 83, 0xf3eb5efbeb413042ull },
        { 84, 0xe396be0c3b32df5dull },
        { 85, 0x1d203718dbbdff26ull },
        { 86, 0x3e30831b01e81fb6ull },
        { 87, 0x8383aa76edc244a1ull },
        { 88, 0x1ec8d8ac8ffd6c4full },
        { 89, 0x1adeff9e9af0b4c5ull },
        { 90, 0x0b7f2bb177daf6a6ull },
        { 91, 0x6113a2962089364dull },
        { 92, 0xee5dd25d28efee62ull },
        { 93, 0x68f64dbd05bcb262ull },
        { 94, 0x79ac9ad53b8be500ull },
        { 95, 0x3e49f5d56ad40811ull },
        { 96, 0xcfcc70251b9f70d0ull },
        { 97, 0xc37434ed0682e439ull },
        { 98, 0x493b2fe76c96251cull },
        { 99, 0x98a0ca8f6182e66eull },
        { 100, 0x5818100b77aabb0cull },
        { 101, 0x2ba15660151272afull },
        { 102, 0x4549fa0c82601b57ull },
        { 103, 0x0a2960abb4518747ull },
        { 104, 0xff99469e188f5fd6ull },
        { 105, 0x71d49829483257eeull },
        { 106, 0x781ba532339c0521ull },
        { 107, 0x71d400353e6dee3full },
        { 108, 0x8038e272dc2c50d7ull },
        { 109, 0xf4a56994d141a940ull },
        { 110, 0x236a75d621ec1d29ull },
        { 111, 0x1d991b67a2d30784ull },
        { 112, 0x30536c0a0ba0bce2ull },
        { 113, 0xcbf691e6462db6bbull },
        { 114, 0xbd84ea4c290f9f2aull },
        { 115, 0x4fa62b3b654dc7a3ull },
        { 116, 0x3ed1ff8e47b62c2eull },
        { 117, 0xc4145d3509d6a403ull },
        { 118, 0x0ff48901ad65507eull },
        { 119, 0x789aaaf6091d68bcull },
        { 120, 0xddc486211dca0a2dull },
        { 121, 0x1298dac28acf6c34ull },
        { 122, 0x4cd44e9b5d135963ull },
        { 123, 0x8e3b91c408cce380ull },
        { 124, 0xfa14ea441457b675ull },
        { 125, 0x44847183510fe1c9ull },
        { 126, 0xc067ec7f75efbbf3ull },
        { 127, 0xb06a931b06047d86ull },
        { 128, 0x6c80d3023bc27debull },
        { 129, 0xa8a59d5dccc0ec65ull },
        { 130, 0x548cd753f7b1c5e1ull },
};

// A failed row does not stop the loop, so the lengths reported show which of the hash's length
// ranges is wrong: failures at 17 to 32 alone point to that one branch.
TEST(CityHashTest, PinnedVectorsForEveryLength)
{
    // These stop the test before the loop, since a row longer than input would make the hash read
    // past the string. There is one row more than there are bytes because length 0 has its own.
    ASSERT_EQ(input.size(), 130u);
    ASSERT_EQ(vectors.size(), 131u);
    for (const Vector& v : vectors)
        EXPECT_EQ(qn::cityHash64(input.data(), v.length), v.hash) << "length " << v.length;
}

// The hash reads only the bytes it is given: a copy in a buffer of exactly that size (which the
// address sanitizer guards) and at every alignment gives the same value.
TEST(CityHashTest, ReadsOnlyItsBytesAtAnyAlignment)
{
    // 131 lengths at 8 offsets make 1048 hashes. Eight consecutive offsets cover each remainder of
    // the address modulo 8, whatever address the buffer starts at.
    for (const Vector& v : vectors)
        for (size_t offset = 0; offset < 8; ++offset)
        {
            // The prefix ends where the buffer ends, so a read even one byte too far leaves the
            // allocation. For length 0 at offset 0 the buffer is empty and data() may be null, so
            // the hash has to take a null pointer with a zero length.
            std::vector<char> buffer(offset + v.length);
            // The bytes before offset stay zero; a hash that rounded its address down would take
            // them in.
            std::copy(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(v.length), buffer.begin() + offset);
            // The failure text reads length+offset: 17+3 is the 17-byte prefix at offset 3.
            EXPECT_EQ(qn::cityHash64(buffer.data() + offset, v.length), v.hash) << v.length << "+" << offset;
        }
}

} // namespace
