/*
 * Checks that a ByteBuffer owns its bytes however it was made. Each test builds buffers, then
 * changes or empties what they were made from and compares the bytes again through bytesOf.
 */
#include "tarnel/coreext/ZKByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using zk::ByteBuffer;

// A null data pointer gives an empty vector, so an empty buffer can be compared like a full one.
std::vector<uint8_t> bytesOf(const ByteBuffer& b)
{
    return b.getData() ? std::vector<uint8_t>(b.getData(), b.getData() + b.getSize()) : std::vector<uint8_t>();
}

TEST(ByteBufferTest, HoldsItsOwnCopy)
{
    uint8_t source[5] = { 1, 2, 3, 4, 5 };
    ByteBuffer buffer(source, sizeof(source));
    // A buffer that had only kept the pointer would now read 0xEE five times.
    std::memset(source, 0xEE, sizeof(source));
    EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{ 1, 2, 3, 4, 5 }));
    EXPECT_NE(buffer.getData(), source);

    const ByteBuffer empty(source, 0);
    EXPECT_EQ(empty.getData(), nullptr);
    EXPECT_EQ(empty.getSize(), 0u);
    const ByteBuffer emptyCopy(empty);
    EXPECT_EQ(emptyCopy.getData(), nullptr);
    // A null source overrides the size: 12 is asked for, 0 is reported.
    const ByteBuffer nothing(nullptr, 12);
    EXPECT_EQ(nothing.getData(), nullptr);
    EXPECT_EQ(nothing.getSize(), 0u);
}

// Every way of making one buffer from another leaves each owning its own bytes: AddressSanitizer
// sees a shared array freed twice or read after it went.
TEST(ByteBufferTest, CopiesAssignmentsAndMovesOwnTheirBytes)
{
    const uint8_t five[5] = { 9, 8, 7, 6, 5 };
    const uint8_t three[3] = { 1, 2, 3 };
    const struct
    {
        const char* name;
        ByteBuffer (*make)(const ByteBuffer& source);
    } cases[] = {
        { "copy", [](const ByteBuffer& s) { return ByteBuffer(s); } },
        { "copy assignment over bytes", [](const ByteBuffer& s) {
              // The target starts with one byte, so the assignment has to replace an array of
              // another size.
              ByteBuffer b(s.getData(), 1);
              b = s;
              return b;
          } },
        { "copy assignment over empty", [](const ByteBuffer& s) {
              ByteBuffer b(nullptr, 0);
              b = s;
              return b;
          } },
        { "move", [](const ByteBuffer& s) {
              ByteBuffer from(s);
              ByteBuffer to(std::move(from));
              EXPECT_EQ(from.getData(), nullptr);
              return to;
          } },
        { "move assignment over bytes", [](const ByteBuffer& s) {
              ByteBuffer from(s);
              ByteBuffer to(s.getData(), 2);
              to = std::move(from);
              EXPECT_EQ(from.getSize(), 0u);
              return to;
          } },
    };
    for (const auto& c : cases)
        for (const auto& source : { ByteBuffer(five, 5), ByteBuffer(three, 3) })
        {
            ByteBuffer original(source);
            const std::vector<uint8_t> before = bytesOf(original);
            ByteBuffer made = c.make(original);
            EXPECT_EQ(bytesOf(made), before) << c.name;
            EXPECT_NE(made.getData(), original.getData()) << c.name;
            // Emptying the source after the copy shows whether made still leaned on its array.
            original = ByteBuffer(nullptr, 0);
            EXPECT_EQ(bytesOf(made), before) << c.name;
        }

    ByteBuffer self(five, 5);
    ByteBuffer& alias = self;
    // An assignment that freed its own array before copying would read freed bytes here.
    self = alias;
    EXPECT_EQ(bytesOf(self), (std::vector<uint8_t>{ 9, 8, 7, 6, 5 }));
    ByteBuffer emptied(five, 5);
    emptied = ByteBuffer(nullptr, 0);
    EXPECT_EQ(emptied.getData(), nullptr);
}

} // namespace
