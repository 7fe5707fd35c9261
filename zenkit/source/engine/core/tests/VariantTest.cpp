#include "core/ZKOptional.h"
#include "core/ZKUtility.h"
#include "core/ZKVariant.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

namespace {

struct NullProperty
{
    bool operator==(const NullProperty&) const { return true; }
};

using Property = zk::variant<NullProperty, bool, long long, double, std::string>;

// Counts live instances to show that every alternative is destroyed exactly once.
struct Tracked
{
    static inline int alive = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++alive; }
    Tracked(const Tracked& other) : value(other.value) { ++alive; }
    Tracked(Tracked&& other) noexcept : value(other.value) { ++alive; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --alive; }
};

TEST(Variant, IndexFollowsTheAlternative)
{
    Property p{ NullProperty{} };
    EXPECT_EQ(p.index(), 0u);
    p = std::string("text");
    EXPECT_EQ(p.index(), 4u);
    p = true;
    EXPECT_EQ(p.index(), 1u);
    p = 1LL;
    EXPECT_EQ(p.index(), 2u);
    p = 2.5;
    EXPECT_EQ(p.index(), 3u);
    static_assert(std::is_same_v<decltype(p.index()), std::size_t> && sizeof(std::size_t) == 8);
}

TEST(Variant, CopyAndMove)
{
    Property source{ std::string("payload") };
    Property copy{ source };
    EXPECT_EQ(copy.index(), 4u);
    EXPECT_EQ(std::get<std::string>(copy), "payload");

    Property moved{ std::move(source) };
    EXPECT_EQ(std::get<std::string>(moved), "payload");
    // The source keeps its alternative, holding an empty string.
    EXPECT_EQ(source.index(), 4u);
    EXPECT_TRUE(std::get<std::string>(source).empty());

    Property target{ 3.0 };
    target = std::move(moved);
    EXPECT_EQ(target.index(), 4u);
    EXPECT_EQ(std::get<std::string>(target), "payload");
}

TEST(Variant, EqualityNeedsTheSameAlternative)
{
    EXPECT_NE(Property{ 1LL }, Property{ true });
    EXPECT_EQ(Property{ 1LL }, Property{ 1LL });
    EXPECT_EQ(Property{ std::string("a") }, Property{ std::string("a") });
    EXPECT_NE(Property{ std::string("a") }, Property{ std::string("ab") });
    EXPECT_EQ(Property{ NullProperty{} }, Property{ NullProperty{} });

    const Property a{ 2.0 }, b{ 2.0 }, c{ 3.0 };
    ASSERT_EQ(a.index(), b.index());
    EXPECT_TRUE(zk::detail::visit_impl<5>::call(a, b, a.index(), zk::detail::equality_comparator{}));
    EXPECT_FALSE(zk::detail::visit_impl<5>::call(a, c, a.index(), zk::detail::equality_comparator{}));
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
    zk::detail::visit_impl<5>::call(p, p.index(), zk::overloaded{ [](long long& v) { v = 42; }, [](auto&) {} });
    EXPECT_EQ(std::get<long long>(p), 42);

    // An index that is not the variant's own does not read the wrong alternative.
    EXPECT_THROW(zk::detail::visit_impl<5>::call(p, 4, describe), std::bad_variant_access);
}

TEST(Variant, DestroysEveryAlternativeOnce)
{
    {
        zk::variant<int, Tracked> v{ Tracked(1) };
        EXPECT_EQ(Tracked::alive, 1);
        zk::variant<int, Tracked> copy{ v };
        EXPECT_EQ(Tracked::alive, 2);
        v = 5;
        EXPECT_EQ(Tracked::alive, 1);
        copy = zk::variant<int, Tracked>{ Tracked(2) };
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_EQ(std::get<Tracked>(copy).value, 2);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(Optional, AssignmentRules)
{
    zk::optional<std::string> empty;
    EXPECT_FALSE(empty.has_value());

    zk::optional<std::string> engaged{ std::string("v") };
    ASSERT_TRUE(engaged.has_value());

    // Copy-assigning an empty optional to an engaged one leaves the target empty.
    engaged = empty;
    EXPECT_FALSE(engaged.has_value());

    // Only the source engaged: the target takes a copy.
    zk::optional<std::string> source{ std::string("copied") };
    engaged = source;
    EXPECT_EQ(*engaged, "copied");
    EXPECT_EQ(*source, "copied");

    // Assignment from a value engages or assigns.
    empty = std::string("now");
    EXPECT_EQ(*empty, "now");
    empty = std::string("again");
    EXPECT_EQ(*empty, "again");

    zk::optional<std::string> fromMove{ std::move(empty) };
    EXPECT_EQ(*fromMove, "again");
    zk::optional<std::string> copyOfEmpty{ zk::optional<std::string>{} };
    EXPECT_FALSE(copyOfEmpty.has_value());

    zk::optional<bool> flag{ false };
    EXPECT_TRUE(flag.has_value());
    EXPECT_FALSE(*flag);
}

TEST(Optional, DestroysItsValue)
{
    {
        zk::optional<Tracked> a{ Tracked(1) };
        zk::optional<Tracked> b;
        EXPECT_EQ(Tracked::alive, 1);
        b = a;
        EXPECT_EQ(Tracked::alive, 2);
        a = zk::optional<Tracked>{};
        EXPECT_EQ(Tracked::alive, 1);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

struct Converter
{
    Converter(int m, bool b) : multiplier(m), flag(b) {}
    int multiplier;
    bool flag;
};

TEST(Construction, MakeUniqueAndApplyTuple)
{
    std::unique_ptr<Converter> converter = zk::make_unique<Converter>(4, true);
    EXPECT_EQ(converter->multiplier, 4);
    EXPECT_TRUE(converter->flag);

    auto text = zk::make_unique<std::string>(3, 'z');
    EXPECT_EQ(*text, "zzz");

    std::string order;
    zk::detail::apply_tuple_impl([&order](int a, const std::string& b, char c) { order = std::to_string(a) + b + c; },
                                 std::make_tuple(1, std::string("-"), 'c'));
    EXPECT_EQ(order, "1-c");
    EXPECT_EQ(zk::detail::apply_tuple_impl([](int a, int b) { return a - b; }, std::make_tuple(5, 3)), 2);
}

} // namespace
