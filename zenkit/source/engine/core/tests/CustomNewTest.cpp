/*
 * Tests an allocator for alignment, size reporting and behaviour when memory runs out, along with
 * aligned blocks and the array forms of operator new that take a name and a source position. The
 * fixture clears the counters before each case and removes the inspector afterwards, even when an
 * assertion ends the case early. The counters are per thread, so allocations on other threads do
 * not disturb them.
 */
#include "core/memory/ZKCustomNew.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>

namespace {

// The inspector must not allocate: it only counts, per thread.
thread_local int t_calls = 0;
thread_local uint64_t t_lastSize = 0;

void countingInspector(uint64_t size)
{
    ++t_calls;
    t_lastSize = size;
}

class CustomNewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t_calls = 0;
        t_lastSize = 0;
    }
    void TearDown() override { CustomNew::SetNewInspectorFunction(nullptr); }
};

TEST_F(CustomNewTest, AllocationIsSixteenByteAlignedAndInspected)
{
    CustomNew::SetNewInspectorFunction(&countingInspector);
    void* p = CustomNew::allocate(24);
    EXPECT_EQ(t_calls, 1);
    EXPECT_EQ(t_lastSize, 24u);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    CustomNew::release(p);

    CustomNew::SetNewInspectorFunction(nullptr);
    void* q = CustomNew::allocate(0); // a unique, non-null block
    EXPECT_NE(q, nullptr);
    // The inspector was removed before the second allocation, so the count stays at 1.
    EXPECT_EQ(t_calls, 1);
    CustomNew::release(q);
    CustomNew::release(nullptr);
}

TEST_F(CustomNewTest, ExhaustionThrowsAndTheNoThrowFormReturnsNull)
{
    // No allocator can meet this size, and adding room for alignment would wrap: the maximum plus
    // 16 is 15.
    const size_t impossible = std::numeric_limits<size_t>::max();
    EXPECT_THROW(CustomNew::allocate(impossible), std::bad_alloc);
    EXPECT_EQ(CustomNew::allocateNoThrow(impossible), nullptr);
}

TEST_F(CustomNewTest, NewHandlerIsGivenItsChance)
{
    // Static because a lambda turned into a plain function pointer cannot capture a local. It is
    // reset below so that a repeated run starts from zero.
    static int handlerCalls = 0;
    handlerCalls = 0;
    std::new_handler previous = std::set_new_handler(+[] {
        ++handlerCalls;
        // The allocator tries again after the handler returns; with no handler left it throws,
        // hence exactly one call.
        std::set_new_handler(nullptr); // gives up on the next round
    });
    EXPECT_THROW(CustomNew::allocate(std::numeric_limits<size_t>::max()), std::bad_alloc);
    EXPECT_EQ(handlerCalls, 1);
    std::set_new_handler(previous);
}

TEST_F(CustomNewTest, GlobalOperatorNewWhenReplaced)
{
    if (!CustomNew::replacesGlobalNew())
        GTEST_SKIP() << "this build keeps the system's global operator new";
    CustomNew::SetNewInspectorFunction(&countingInspector);
    void* p = ::operator new(24);
    EXPECT_EQ(t_calls, 1);
    EXPECT_EQ(t_lastSize, 24u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    ::operator delete(p);
    CustomNew::SetNewInspectorFunction(nullptr);

    // Exhaustion reaches the caller as std::bad_alloc, never as a null pointer.
    volatile size_t impossible = std::numeric_limits<size_t>::max();
    EXPECT_THROW(::operator delete(::operator new(impossible)), std::bad_alloc);
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](impossible, std::nothrow), nullptr);
}

TEST_F(CustomNewTest, AllocAlignedRaisesSmallAlignments)
{
    struct Case
    {
        // Alignments 0 and 4 are expected to be raised to 8. Failing rows carry 0, which is not
        // used as a divisor while the allocation returns null as expected.
        size_t size, alignment, expectedAlignment;
        bool succeeds;
    };
    const Case cases[] = {
        { 100, 4, 8, true },  { 100, 0, 8, true },     { 100, 16, 16, true },
        { 1, 4096, 4096, true }, { 0, 64, 64, true }, { 100, 24, 0, false }, // not a power of two
        { std::numeric_limits<size_t>::max(), 16, 0, false },
    };
    for (const Case& c : cases)
    {
        void* p = AllocAligned(c.size, c.alignment);
        EXPECT_EQ(p != nullptr, c.succeeds) << c.size << ", " << c.alignment;
        if (p)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.expectedAlignment, 0u) << c.alignment;
        }
        FreeAligned(p);
    }
}

TEST_F(CustomNewTest, ContainerLibraryArrayForms)
{
    char* a = static_cast<char*>(operator new[](40, "name", 0, 0u, __FILE__, __LINE__));
    ASSERT_NE(a, nullptr);
    a[39] = 1;
    delete[] a;

    for (size_t alignment : { size_t(2), size_t(8), size_t(16), size_t(32), size_t(256) })
    {
        char* b = static_cast<char*>(operator new[](100, alignment, 0, "name", 0, 0u, __FILE__, __LINE__));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % std::max<size_t>(alignment, 8), 0u);
        b[99] = 1;
        // Plain delete[] suits blocks up to the default alignment, or any when the global
        // operators are replaced. Otherwise the alignment must be passed back; with a default of
        // 16 that concerns 32 and 256.
        if (CustomNew::replacesGlobalNew() || alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            delete[] b;
        else
            ::operator delete[](b, std::align_val_t(alignment));
    }
    // 24 is not a power of two; this form throws where AllocAligned returns null.
    EXPECT_THROW(operator new[](100, 24, 0, "name", 0, 0u, __FILE__, __LINE__), std::bad_alloc);
}

} // namespace
