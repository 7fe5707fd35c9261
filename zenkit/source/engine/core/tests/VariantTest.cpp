/*
 * Runs the library's index-driven variant dispatch over a five-alternative property type, in its
 * one-variant and two-variant forms. The caller passes the runtime index in, so the tests cover
 * the matching index, an index that does not match, and visitors that write through a reference.
 * Results are compared with std::visit, which has to pick the same overload.
 */
#include "core/ZKVariant.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

struct NullProperty
{
    // Two nulls carry no data and so compare equal; the equality comparator needs this operator
    // for the row that holds two of them.
    bool operator==(const NullProperty&) const { return true; }
};

using Property = zk::variant<NullProperty, bool, long long, double, std::string>;

// Our own helpers over the standard variant: the index dispatch, the two-variant form with the
// equality comparator, and the overload set.
TEST(Variant, TwoVariantDispatchComparesTheAlternativeOfTheIndex)
{
    struct Row
    {
        Property a, b;
        bool equal;
    };
    const Row rows[] = {
        { Property{ 2.0 }, Property{ 2.0 }, true },
        { Property{ 2.0 }, Property{ 3.0 }, false },
        { Property{ std::string("a") }, Property{ std::string("a") }, true },
        { Property{ std::string("a") }, Property{ std::string("ab") }, false },
        { Property{ NullProperty{} }, Property{ NullProperty{} }, true },
        { Property{ true }, Property{ false }, false },
    };
    for (const Row& row : rows)
    {
        // One index serves both variants in the call below, so a row with differing alternatives
        // would break its precondition; the assertion stops first.
        ASSERT_EQ(row.a.index(), row.b.index());
        EXPECT_EQ(zk::detail::visit_impl<5>::call(row.a, row.b, row.a.index(), zk::detail::equality_comparator{}),
                  row.equal)
            << row.a.index();
    }
}

TEST(Variant, VisitByIndexAndOverloaded)
{
    const auto describe = zk::overloaded{
        [](const NullProperty&) { return std::string("null"); },
        [](bool v) { return std::string(v ? "true" : "false"); },
        [](long long v) { return "int " + std::to_string(v); },
        [](double) { return std::string("double"); },
        [](const std::string& s) { return "text " + s; },
    };
    const Property values[] = { Property{ NullProperty{} }, Property{ false }, Property{ 7LL }, Property{ 0.5 },
                                Property{ std::string("x") } };
    const char* expected[] = { "null", "false", "int 7", "double", "text x" };
    for (size_t i = 0; i < std::size(values); ++i)
    {
        EXPECT_EQ(zk::detail::visit_impl<5>::call(values[i], values[i].index(), describe), expected[i]);
        EXPECT_EQ(std::visit(describe, values[i]), expected[i]);
    }

    // Visiting by reference can change the held value.
    Property p{ 1LL };
    // For long long the exact non-template overload wins, while the generic lambda makes the
    // visitor callable for the other four alternatives.
    zk::detail::visit_impl<5>::call(p, p.index(), zk::overloaded{ [](long long& v) { v = 42; }, [](auto&) {} });
    EXPECT_EQ(std::get<long long>(p), 42);

    // An index that is not the variant's own does not read the wrong alternative.
    EXPECT_THROW(zk::detail::visit_impl<5>::call(p, 4, describe), std::bad_variant_access);
}

} // namespace
