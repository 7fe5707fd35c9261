#include "core/tests/LogCapture.h"
#include "affector/context/ZKAffectorContext.h"

#include <gtest/gtest.h>

namespace {

// An extension that notes when it is visited, in a journal shared by the test.
class Noting : public zk::ContextExtension
{
public:
    Noting(std::vector<int>& journal, int id, int* destroyed) : journal(journal), id(id), destroyed(destroyed) {}
    ~Noting() override { ++*destroyed; }
    void accept(zk::VisitorContextExtension&) override { journal.push_back(id); }

private:
    std::vector<int>& journal;
    int id;
    int* destroyed;
};

TEST(AffectorContext, ExtensionsAreVisitedInOrderAndOwned)
{
    std::vector<int> journal;
    int destroyed = 0;
    zk::AffectorContext context;
    for (int id : { 3, 1, 2 })
        context.addExtension(std::make_unique<Noting>(journal, id, &destroyed));
    EXPECT_EQ(context.getNumExtensions(), 3u);
    zk::VisitorContextExtension visitor;
    context.acceptAll(visitor);
    EXPECT_EQ(journal, (std::vector<int>{ 3, 1, 2 }));

    // An empty extension is refused with an error; the list stays as it was.
    zktest::LogCapture log;
    context.addExtension(nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{ "  ERROR: Escaped from error in addExtension(19): Cannot add an "
                                                     "empty extension." });
    EXPECT_EQ(context.getNumExtensions(), 3u);

    // Moving hands the extensions over; clearing destroys them.
    zk::AffectorContext moved = std::move(context);
    EXPECT_EQ(destroyed, 0);
    moved.clearExtensions();
    EXPECT_EQ(destroyed, 3);
    journal.clear();
    moved.acceptAll(visitor);
    EXPECT_TRUE(journal.empty());
}

} // namespace
