/*
 * Exercises a parameter collection from outside: registering and removing, searching by path,
 * forwarding change calls to listeners, and printing to the log. Small helpers build parameters at
 * a path and reduce results to path strings, so that expectations read as text. Two views of the
 * same members matter throughout: the set of registered parameters, walked in address order, and a
 * path map that is rebuilt on lookup and can be stale. Several tests depend on call order, since a
 * lookup is what brings the map up to date.
 */
#include "ParamTestSupport.h"

#include "core/tests/LogCapture.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using zk::ParamBase;
using zk::ParamCollection;
using Ptr = std::shared_ptr<ParamBase>;

// The name defaults to "p" for any number of parameters, because the tests tell them apart by path
// and address. The result is handed out as a base pointer, so tests that set values build their
// parameters directly instead.
Ptr makeAt(const std::string& path, const std::string& name = "p")
{
    auto param = std::make_shared<zk::Param<double>>(name, 0.0);
    param->setPath(path, false);
    return param;
}

// Keeps order and duplicates, which lets callers compare visiting order and notice a parameter
// that is returned twice.
std::vector<std::string> pathsOf(const std::vector<Ptr>& params)
{
    std::vector<std::string> paths;
    for (const Ptr& p : params)
        paths.push_back(p->getPath());
    return paths;
}

// The collection's set order is address order.
std::vector<Ptr> byAddress(std::vector<Ptr> params)
{
    // Heap addresses differ from run to run, so an expected order has to be computed from the live
    // pointers and can't be written down as literals.
    std::sort(params.begin(), params.end(), [](const Ptr& a, const Ptr& b) { return a.get() < b.get(); });
    return params;
}

// The filter text limits which paths are listed, but the statistics after the list cover the whole
// collection in both calls.
TEST(ParamCollectionTest, PrintSetCountsPathsOfFiveParams)
{
    ParamCollection collection;
    // Two parameters share a path and one has an empty path, so that the duplicate and the missing
    // path counters both have something to count.
    const std::vector<Ptr> params = { makeAt("/fx/gain"), makeAt("/fx/gain"), makeAt("/fx/mix"), makeAt(""),
                                      makeAt("/out/level") };
    for (const Ptr& p : params)
        collection.addParam(p, false);
    std::vector<std::string> listed;
    for (const Ptr& p : byAddress(params))
        listed.push_back(p->getPath());

    zktest::LogCapture log;
    collection.printSet("");
    std::vector<std::string> expected = { "Printing param collection set for path \"\"" };
    expected.insert(expected.end(), listed.begin(), listed.end());
    // For the five paths: one repeated "/fx/gain" and one empty path leave 5 - 1 - 1 = 3 unique
    // names. The byte count is the path lengths 8 + 8 + 7 + 0 + 10 = 33 plus one more byte for
    // each of the five parameters, which gives 38.
    const std::vector<std::string> statistics = {
        "There are 5 Params in total",
        "There are 1 duplicate paths",
        "There are 1 params that don't have an unique path",
        "There are 1 Params without a path",
        "That leaves 3 Params with a unique pathname!",
        "Printing duplicates:",
        "/fx/gain",
        "Param paths use 38 bytes of memory",
    };
    // The member count stands between the listed paths and the statistics. With a filter, the
    // number of matches takes this place.
    expected.push_back("params.size() : 5");
    expected.insert(expected.end(), statistics.begin(), statistics.end());
    // The level in the prefix is padded to seven characters, so INFO has three spaces in front of
    // it and DEBUG has two.
    EXPECT_EQ(log.textsAfter("   INFO: "), expected);

    log.clear();
    collection.printSet("/fx");
    expected = { "Printing param collection set for path \"/fx\"" };
    for (const std::string& path : listed)
        if (path.find("/fx") != std::string::npos)
            expected.push_back(path);
    // Both "/fx/gain" entries and "/fx/mix" match. Parameters are counted here, not distinct
    // paths.
    expected.push_back("found num matching params : 3");
    expected.insert(expected.end(), statistics.begin(), statistics.end());
    EXPECT_EQ(log.textsAfter("   INFO: "), expected);
}

// A row gives the search text, the path pieces to exclude and the two shortcut types, where 255
// accepts any type.
TEST(ParamCollectionTest, FindParamsWithExclusionsAndMasks)
{
    ParamCollection collection;
    const Ptr amount = makeAt("/fx1/mix/amount");
    const Ptr nodeA = makeAt("/fx1/node/a");
    const Ptr nodeX = makeAt("/fx1/nodex");
    const Ptr other = makeAt("/fx2/node/a");
    const Ptr masked = makeAt("/fx1/masked");
    // Only this parameter gets shortcut types, so a row that asks for 3 or 5 can find nothing
    // else.
    masked->setInputShortcutType(3);
    masked->setOutputShortcutType(5);
    for (const Ptr& p : { amount, nodeA, nodeX, other, masked })
        collection.addParam(p, false);

    // In the first row, "/fx1" leaves "/node/a" of the second path, whose piece "/node" is
    // excluded, while "/nodex" is a different piece and stays. The text may match in the middle of
    // a path, as "node" does. With an empty text the exclusions have no effect. Both shortcut
    // types have to fit: output 4 shares a bit with the stored 5 and still finds nothing.
    const struct
    {
        std::string text;
        std::set<std::string> excluded;
        uint8_t input;
        uint8_t output;
        std::set<std::string> expected;
    } rows[] = {
        { "/fx1", { "/node" }, 255, 255, { "/fx1/mix/amount", "/fx1/nodex", "/fx1/masked" } },
        // After "/fx1/" the next node is no piece: only deeper nodes exclude.
        { "/fx1/", { "/node" }, 255, 255, { "/fx1/mix/amount", "/fx1/node/a", "/fx1/nodex", "/fx1/masked" } },
        { "/fx1/", { "/a" }, 255, 255, { "/fx1/mix/amount", "/fx1/nodex", "/fx1/masked" } },
        { "node", { "/a" }, 255, 255, { "/fx1/nodex" } },
        { "/fx", {}, 255, 255, { "/fx1/mix/amount", "/fx1/node/a", "/fx1/nodex", "/fx2/node/a", "/fx1/masked" } },
        { "", { "/node" }, 255, 255, { "/fx1/mix/amount", "/fx1/node/a", "/fx1/nodex", "/fx2/node/a", "/fx1/masked" } },
        { "", {}, 3, 255, { "/fx1/masked" } },
        { "", {}, 3, 4, {} },
        { "/fx1", {}, 255, 5, { "/fx1/masked" } },
        { "/nothing", {}, 255, 255, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        const auto found = pathsOf(collection.findParams(row.text, row.excluded, row.input, row.output));
        // The set comparison ignores order, and the size check below catches a parameter that is
        // returned more than once, which the set would hide.
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), row.expected);
        EXPECT_EQ(found.size(), row.expected.size());
    }
}

// The search appends the ending to the start path and then to shorter and shorter parents. From
// "/a/b/c" with "/x" it can reach "/a/x", but it gives up before trying plain "/x".
TEST(ParamCollectionTest, UpstreamSearchNeverTriesTheRootLevel)
{
    ParamCollection collection;
    const Ptr top = makeAt("/x");
    collection.addParam(top, false);
    EXPECT_EQ(collection.findParamUpstream("/a/b/c", "/x"), nullptr);
    // Shows that the parameter is registered and can be found directly, so the null above comes
    // from the search's stopping point.
    EXPECT_EQ(collection.findParamWithPath("/x"), top);

    const Ptr mid = makeAt("/a/x");
    collection.addParam(mid, false);
    EXPECT_EQ(collection.findParamUpstream("/a/b/c", "/x"), mid);
    const Ptr deep = makeAt("/a/b/c/x");
    collection.addParam(deep, false);
    // With matches at two levels, the one nearest to the start path wins.
    EXPECT_EQ(collection.findParamUpstream("/a/b/c", "/x"), deep);
    // The ending needs its leading slash. The start path needs a first node with a slash as well,
    // so "" and "a" below find nothing, while "/a" is enough to reach "/a/x".
    EXPECT_EQ(collection.findParamUpstream("/a/b/c", "x"), nullptr);
    EXPECT_EQ(collection.findParamUpstream("", "/x"), nullptr);
    EXPECT_EQ(collection.findParamUpstream("a", "/x"), nullptr);
    EXPECT_EQ(collection.findParamUpstream("/a", "/x"), mid);
}

// Only the candidate is normalised before comparing: it is put in lower case and its spaces are
// dropped, inner ones included. "/FX1/My Param" therefore becomes "/fx1/myparam".
TEST(ParamCollectionTest, IsEqualPath)
{
    // The rows with one character more or less make sure that a common prefix doesn't count as
    // equal. A null path compares like an empty one.
    const struct
    {
        const char* path;
        std::string candidate;
        bool equal;
    } rows[] = {
        { "/fx1/myparam", "/FX1/My Param", true },
        { "/fx1/myparam", " /fx1/myparam  ", true },
        { "/fx1/myparam", "/fx1/myparamX", false },
        { "/fx1/myparam", "/fx1/myparam x", false },
        { "/fx1/myparam", "/fx1/mypara", false },
        { "/fx1/myparam", "/fx1/ my param", true },
        { "", "", true },
        { "", "   ", true },
        { "", "a", false },
        { "/Upper", "/upper", false }, // the path is taken as normalised
        { nullptr, "", true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.candidate);
        EXPECT_EQ(zk::isEqualPath(row.path, row.candidate), row.equal);
    }
}

// Walks the map through its states in one sequence: built by a lookup, stale after a silent path
// change, invalidated, blocked, and released again. The steps build on each other and can't be
// reordered.
TEST(ParamCollectionTest, PathMapRebuildsLazily)
{
    ParamCollection collection;
    EXPECT_EQ(collection.findParamWithPath(""), nullptr);
    const Ptr first = makeAt("/shared");
    // Not const, unlike the others, because the test later gives up this last reference to destroy
    // the parameter.
    Ptr second = makeAt("/shared");
    collection.addParam(first, false);
    collection.addParam(second, false);
    // Two of one path: the map keeps the higher address, the scan finds both.
    EXPECT_EQ(collection.findParamWithPath("/shared"), std::max(first, second, [](const Ptr& a, const Ptr& b) {
                  return a.get() < b.get();
              }));
    EXPECT_EQ(collection.findParamsWithPath("/shared").size(), 2u);
    // An empty or unknown path in the request adds no entry, not even a null one.
    EXPECT_EQ(collection.findParamsWithPaths({ "/shared", "", "/none", "/shared" }).size(), 2u);

    // A path that changes without the collection hearing of it is found under the old path.
    first->setPath("/renamed", false);
    EXPECT_EQ(collection.findParamWithPath("/renamed"), nullptr);
    // Marks the map as out of date, and the next lookup then rebuilds it with the current paths.
    collection.invalidateMap();
    EXPECT_EQ(collection.findParamWithPath("/renamed"), first);
    // Now only one parameter has this path, so the result no longer depends on which address is
    // higher.
    EXPECT_EQ(collection.findParamWithPath("/shared"), second);

    // While blocked, searches use the stale map.
    collection.blockRebuilds();
    collection.blockRebuilds();
    const Ptr late = makeAt("/late");
    collection.addParam(late, false);
    EXPECT_EQ(collection.findParamWithPath("/late"), nullptr);
    // Removal works on the set at once, even though the blocked map keeps its entry.
    EXPECT_TRUE(collection.removeParam(second));
    EXPECT_EQ(collection.findParamWithPath("/shared"), second); // still alive, still mapped
    // The weak pointer proves that neither the set nor the stale map keeps a removed parameter
    // alive: dropping the test's own reference destroys it.
    std::weak_ptr<ParamBase> watch = second;
    // Taken before the reset and used only as a search key afterwards. The object behind it is
    // gone by then, so the test must not dereference it.
    const ParamBase* secondAddress = second.get();
    second.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(collection.findParamWithPath("/shared"), nullptr); // a stale entry never returns a dead one
    EXPECT_EQ(collection.findParam(secondAddress), nullptr);
    collection.unblockRebuilds(); // one unblock ends both blocks
    EXPECT_EQ(collection.findParamWithPath("/late"), late);
    // The two left are "/renamed" and "/late". An empty prefix matches like "/" does here.
    EXPECT_EQ(collection.findParamsWhichPathStartsWith("/").size(), 2u);
    EXPECT_EQ(collection.findParamsWhichPathStartsWith("").size(), 2u);
    EXPECT_EQ(collection.findParamsWhichPathStartsWith("/la").size(), 1u);
    EXPECT_EQ(collection.findParam(late.get()), late);
    EXPECT_EQ(collection.getLastMapRebuildReport(), "");
    EXPECT_EQ(collection.getLastMapRebuildDuration(), 0.0);
}

// The list forms return true only if the operation worked for each entry, but a failing entry
// doesn't stop the others. An empty list counts as success.
TEST(ParamCollectionTest, RegistrationResults)
{
    ParamCollection collection;
    const Ptr a = makeAt("/a"), b = makeAt("/b"), c = makeAt("/c");
    EXPECT_TRUE(collection.addParams({}, false));
    EXPECT_TRUE(collection.addParams({ a, b }, false));
    EXPECT_FALSE(collection.addParams({ b, c }, false)); // c is registered all the same
    EXPECT_EQ(collection.getNumParams(), 3u);
    EXPECT_TRUE(collection.containsParam(c));
    // Builds the map with "/a" in it. The parameter stays alive in this test, so the null after
    // the removal can only come from the removal having outdated the map.
    collection.findParamWithPath("/a"); // current map
    EXPECT_TRUE(collection.removeParams({}));
    // "/a" is removed although the unknown parameter makes the result false, as the next lookups
    // confirm.
    EXPECT_FALSE(collection.removeParams({ a, makeAt("/x") }));
    EXPECT_EQ(collection.findParamWithPath("/a"), nullptr);
    EXPECT_FALSE(collection.removeParam(a));
    EXPECT_EQ(collection.findParam(a.get()), nullptr);
    EXPECT_TRUE(collection.removeParams({ b, c }));
    EXPECT_EQ(collection.getNumParams(), 0u);

    std::vector<std::string> visited;
    collection.addParams({ a, b }, false);
    collection.forEachParam([&](const Ptr& p) { visited.push_back(p->getPath()); });
    EXPECT_EQ(visited, pathsOf(byAddress({ a, b })));
}

// Listened parameters' changes reach the collection's own listeners; a removed one's do not.
TEST(ParamCollectionTest, ForwardsChangesOfListenedParameters)
{
    ParamCollection collection;
    zktest::RecordingListener heard;
    collection.addListener(heard, false);
    auto listened = std::make_shared<zk::Param<double>>("listened", 0.0);
    auto quiet = std::make_shared<zk::Param<double>>("quiet", 0.0);
    collection.addParam(listened, true);
    collection.addParam(quiet, false);
    collection.addParam(quiet, true); // already registered: stays unheard
    listened->setValue(1.0, zk::ValueChangeInfo(zk::ChangeSource::GUI, 5.0));
    quiet->setValue(1.0, zk::ValueChangeInfo());
    listened->setEnabled(false);
    // One entry for the value change and one for the change of the enabled state, in call order.
    // The quiet parameter adds none.
    EXPECT_EQ(heard.trace(), "V16 S3/0");
    EXPECT_TRUE(listened->isListener(collection));
    collection.removeParam(listened);
    EXPECT_FALSE(listened->isListener(collection));
    listened->setValue(2.0, zk::ValueChangeInfo());
    // The trace is unchanged, so the value set after the removal was not forwarded.
    EXPECT_EQ(heard.trace(), "V16 S3/0");

    // A removed parameter can be registered again with listening, here through the list form, and
    // forwarding resumes.
    collection.addParams({ listened }, true);
    listened->setValue(3.0, zk::ValueChangeInfo(zk::ChangeSource::GUI, 5.0));
    EXPECT_EQ(heard.trace(), "V16 S3/0 V16");
    collection.removeParams({ listened });
    EXPECT_FALSE(listened->isListener(collection));
    // Locals are destroyed in reverse order, so the listener goes before the collection. It is
    // taken off first so that the collection doesn't keep a reference to it.
    collection.removeListener(heard);
}

// A parameter that outlives the collection it was listened to by changes safely (run under
// AddressSanitizer).
TEST(ParamCollectionTest, ParametersOutliveTheCollection)
{
    auto survivor = std::make_shared<zk::Param<double>>("survivor", 0.0);
    auto removed = std::make_shared<zk::Param<double>>("removed", 0.0);
    auto collection = std::make_unique<ParamCollection>();
    collection->addParam(survivor, true);
    // Registered through the list form while the other uses the single form, so that both ways of
    // attaching are covered.
    collection->addParams({ removed }, true);
    collection->removeParam(removed);
    // Registered again without listening, so the collection's end meets one listened and one
    // unlistened member.
    collection->addParam(removed, false);
    EXPECT_TRUE(survivor->isListener(*collection));
    collection.reset();
    // The collection has given back its share of the ownership. The calls below would reach a
    // destroyed listener if it had not also detached itself.
    EXPECT_EQ(survivor.use_count(), 1);
    survivor->setValue(1.0, zk::ValueChangeInfo());
    removed->setValue(1.0, zk::ValueChangeInfo());
    survivor->setEnabled(false);
}

TEST(ParamCollectionTest, DiagnosticsOfTheMap)
{
    ParamCollection collection;
    const Ptr a = makeAt("/a");
    collection.addParam(a, false);
    zktest::LogCapture log;
    // The map's printouts are logged at DEBUG level, so that level has to be enabled before they
    // can be captured.
    zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR | zk::DEBUG);
    // This call compares without building the map, so the registered parameter is reported as
    // missing.
    collection.printNotContainedInMap(); // the map was never built
    EXPECT_EQ(log.textsAfter("  DEBUG: "), (std::vector<std::string>{ "/a" }));
    log.clear();
    // Printing the map builds it first, which is why the same check afterwards has nothing to
    // report.
    collection.printMap();
    EXPECT_EQ(log.textsAfter("  DEBUG: "), (std::vector<std::string>{ "/a" }));
    log.clear();
    collection.printNotContainedInMap();
    EXPECT_TRUE(log.textsAfter("  DEBUG: ").empty());
    // The logger is one shared instance, so DEBUG is switched off again for the tests that follow.
    // The checks above are EXPECTs, which don't leave the function, so this line is reached even
    // when one fails.
    zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR);

    // The difference drops the members that are also in the right-hand set: two entries less one
    // leaves "/b".
    const zk::Set<Ptr> all({ a, makeAt("/b") });
    EXPECT_EQ((all - std::set<Ptr>{ a }).size(), 1u);
}

} // namespace
