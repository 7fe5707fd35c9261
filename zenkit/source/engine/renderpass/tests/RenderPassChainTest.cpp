/*
 * Drives render-pass chains that have no manager through editing, lookup, listening, path
 * numbering, starting, rendering, sizing and XML, and ends with two threads moving passes while a
 * third renders. Most tests fill a chain with probe passes, which copy their input and count the
 * calls the chain makes, then compare pass order, counters and textures with what the edits should
 * have caused. Without a manager no kind can be made from its id, so passes read from XML become
 * proxies. Frames are produced on the test's own thread, where the GL context is; the concurrent
 * test leaves just the edits to other threads.
 */
#include "ZKEffect.h"
#include "ZKRenderPassChain.h"
#include "ZKRenderPassChainUtils.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/tests/LogCapture.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/effectlibrary/ZKRenderPassProxy.h"
#include "gfx/renderer/ZKContext.h"
#include "renderpass/tests/PassTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace zk;
using zktest::Image;
using PassPtr = RenderPassChain::PassPtr;

// Draws input 0 over its frame; counts what the chain asks of it.
class ProbePass : public Effect
{
public:
    // The base is told of one input, the one render() reads. The init result is fixed at
    // construction, so a test can place a pass that fails in the middle of a chain.
    explicit ProbePass(const std::string& passName, bool initSucceeds = true) : Effect(1), initResult(initSucceeds)
    {
        setName(passName, true);
    }

    bool init(Renderer&) override { return initResult; }
    bool render(Renderer& renderer) override
    {
        // Counted before anything can fail, so an attempt by a pass whose init() fails is counted
        // too; the test of failed passes relies on seeing exactly one.
        ++renders;
        const TextureRef& input = getInput(0);
        // Noted even when it is null. The pointer is for comparing with known textures and keeps
        // nothing alive.
        seenInput = input.get();
        if (!input || !begin(renderer))
            return false;
        // Drawn over the full frame without filtering, so at equal size the pixels stay exact and
        // a test can compare them for equality.
        renderer.drawTexture(*input, 0.0f, 0.0f, 1.0f, 1.0f, SamplerState::getZKNoFilter());
        end(renderer);
        return true;
    }
    // Counts and then forwards, so the base class still does its own work for starting; stop()
    // does the same.
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override
    {
        ++starts;
        Effect::start(phase, at, end);
    }
    void stop(const TimeUnit& at) override
    {
        ++stops;
        Effect::stop(at);
    }

    bool initResult;
    // Atomic because passes may be rendered on one thread while chains are edited on others, as in
    // the last test.
    std::atomic<int> renders{ 0 };
    std::atomic<int> starts{ 0 };
    std::atomic<int> stops{ 0 };
    Texture* seenInput = nullptr;
};

// Passes end through GfxObjectDeleter, so tests share them with a chain by this pointer and do not
// delete them.
std::shared_ptr<ProbePass> probe(const std::string& passName, bool initSucceeds = true)
{
    return std::shared_ptr<ProbePass>(new ProbePass(passName, initSucceeds), GfxObjectDeleter());
}

// Joins the names in chain order with single spaces, as in "a b c"; an empty chain gives an empty
// string.
std::string order(const RenderPassChain& chain)
{
    std::string names;
    chain.forEachPass([&](const PassPtr& pass) { names += (names.empty() ? "" : " ") + pass->getName(); });
    return names;
}

// Records every announcement as text.
class Recorder : public RenderPassChainListener
{
public:
    // Events are kept in the order they arrive, so a test checks their sequence as well as their
    // number.
    void renderPassAdded(std::shared_ptr<RenderPass> pass) override { events.push_back("added " + pass->getName()); }
    void renderPassRemoved(std::shared_ptr<RenderPass> pass) override
    {
        events.push_back("removed " + pass->getName());
    }
    void renderPassMoved(std::shared_ptr<RenderPass> pass) override { events.push_back("moved " + pass->getName()); }
    void renderPassesCleared() override { events.push_back("cleared"); }

    std::vector<std::string> events;
};

// An element as text: its name, its attributes but "index" in order, and its children.
std::string withoutIndex(const XmlNode* node)
{
    // Names and values are read with their sizes, because the parser need not end them with a null
    // character. Only the element's own "index" is left out; children are written whole, so an
    // index inside them still counts.
    std::string text = std::string(node->name(), node->name_size());
    for (const XmlAttribute* a = node->first_attribute(); a; a = a->next_attribute())
        if (std::string(a->name(), a->name_size()) != "index")
            text += " " + std::string(a->name(), a->name_size()) + "=" + std::string(a->value(), a->value_size());
    for (const XmlNode* child = node->first_node(); child; child = child->next_sibling())
        text += " {" + XmlUtils::nodeToString(child) + "}";
    return text;
}

class RenderPassChainTest : public zktest::PassFixture
{
};

// Runs a table of edits, each on a fresh chain "a b c", and compares what the edit returned and
// the order it left behind.
TEST_F(RenderPassChainTest, EditsPutPassesWhereTheySay)
{
    // Keeps the three passes beside the chain, so an edit can name one as a reference and compare
    // what it gets back.
    struct Chain3
    {
        RenderPassChain chain{ nullptr };
        PassPtr a, b, c;
        Chain3()
        {
            a = chain.append(probe("a"));
            b = chain.append(probe("b"));
            c = chain.append(probe("c"));
        }
    };
    // Positions out of range are clamped when they say where a pass goes and refused when they say
    // which pass is meant. Moving slot 0 to 100 gives "b c a" and moving slot 1 to -4 gives "b a
    // c", but moving from slot 3 or -1 changes nothing.
    const struct
    {
        const char* name;
        std::function<bool(Chain3&)> edit; // what the edit reported
        // The value of the lambda, which is not in each case the success of the edit. Removing a
        // foreign pass expects true here, because the lambda checks that the chain answered with
        // the pair false and 0.
        bool reported;
        const char* after;
    } cases[] = {
        { "move first past the end", [](Chain3& t) { return t.chain.moveRenderPass(0, 100); }, true, "b c a" },
        { "move last to front", [](Chain3& t) { return t.chain.moveRenderPass(2, 0); }, true, "c a b" },
        { "move to a negative slot", [](Chain3& t) { return t.chain.moveRenderPass(1, -4); }, true, "b a c" },
        { "move from no pass", [](Chain3& t) { return t.chain.moveRenderPass(3, 0); }, false, "a b c" },
        { "move from a negative index", [](Chain3& t) { return t.chain.moveRenderPass(-1, 0); }, false, "a b c" },
        { "before a reference in slot 2",
          [](Chain3& t) { return t.chain.insertBeforeRenderPass(t.c, new ProbePass("n")) != nullptr; }, true,
          "a b n c" },
        { "after a reference in slot 2",
          [](Chain3& t) { return t.chain.insertAfterRenderPass(t.c, new ProbePass("n")) != nullptr; }, true,
          "a b c n" },
        { "after a reference in slot 0",
          [](Chain3& t) { return t.chain.insertAfterRenderPass(t.a, new ProbePass("n")) != nullptr; }, true,
          "a n b c" },
        { "before a foreign reference appends",
          [](Chain3& t) { return t.chain.insertBeforeRenderPass(probe("x"), new ProbePass("n")) != nullptr; },
          true, "a b c n" },
        { "after an empty reference appends",
          [](Chain3& t) { return t.chain.insertAfterRenderPass(nullptr, new ProbePass("n")) != nullptr; }, true,
          "a b c n" },
        { "insert past the end clamps",
          [](Chain3& t) { return t.chain.insert(100, new ProbePass("n"), false) != nullptr; }, true, "a b c n" },
        { "insert before the start clamps",
          [](Chain3& t) { return t.chain.insert(-5, new ProbePass("n"), false) != nullptr; }, true, "n a b c" },
        { "insert replacing", [](Chain3& t) { return t.chain.insert(1, new ProbePass("n"), true) != nullptr; }, true,
          "a n c" },
        { "insert replacing past the end adds",
          [](Chain3& t) { return t.chain.insert(3, new ProbePass("n"), true) != nullptr; }, true, "a b c n" },
        { "insert a list",
          [](Chain3& t) {
              // The list goes in as a block with its own order kept, so n and m at slot 1 give "a
              // n m b c".
              t.chain.insert(1, std::vector<PassPtr>{ probe("n"), probe("m") });
              return true;
          },
          true, "a n m b c" },
        { "append a list",
          [](Chain3& t) {
              t.chain.append(std::vector<PassPtr>{ probe("n"), probe("m") });
              return true;
          },
          true, "a b c n m" },
        { "a chain is refused",
          [](Chain3& t) { return t.chain.append(PassPtr(new RenderPassChain(nullptr), GfxObjectDeleter())) != nullptr; },
          false, "a b c" },
        { "a chain is refused when replacing too",
          [](Chain3& t) { return t.chain.insert(0, new RenderPassChain(nullptr), true) != nullptr; }, false,
          "a b c" },
        { "null is refused", [](Chain3& t) { return t.chain.append(PassPtr()) != nullptr; }, false, "a b c" },
        { "a pass already held is refused", [](Chain3& t) { return t.chain.append(t.b) != nullptr; }, false,
          "a b c" },
        { "extract one", [](Chain3& t) { return t.chain.extract(1) == t.b; }, true, "a c" },
        { "extract past the end", [](Chain3& t) { return t.chain.extract(3) != nullptr; }, false, "a b c" },
        { "extract a range",
          [](Chain3& t) { return t.chain.extract(0, 2) == std::vector<PassPtr>{ t.a, t.b }; }, true, "c" },
        { "extract a range reaching past the end",
          [](Chain3& t) { return t.chain.extract(1, 100) == std::vector<PassPtr>{ t.b, t.c }; }, true, "a" },
        { "extract the last two",
          [](Chain3& t) { return t.chain.extractLast(2) == std::vector<PassPtr>{ t.b, t.c }; }, true, "a" },
        { "extract more than there are",
          [](Chain3& t) { return t.chain.extractLast(7).size() == 3; }, true, "" },
        { "remove the last",
          [](Chain3& t) { return t.chain.removeRenderPass(t.c) == std::make_pair(true, 2); }, true, "a b" },
        { "remove a foreign pass",
          [](Chain3& t) { return t.chain.removeRenderPass(probe("x")) == std::make_pair(false, 0); }, true,
          "a b c" },
        { "remove all", [](Chain3& t) {
              t.chain.removeAllPasses();
              return t.chain.getNumPasses() == 0;
          },
          true, "" },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Built inside the loop, so no case sees the changes of the one before it.
        Chain3 t;
        EXPECT_EQ(test.edit(t), test.reported);
        EXPECT_EQ(order(t.chain), test.after);
    }
}

// Looks passes up by slot, identity, name and id, then checks the helper that finds a pass or
// creates it.
TEST_F(RenderPassChainTest, QueriesFindPassesByPositionNameAndId)
{
    RenderPassChain chain(nullptr);
    const PassPtr a = chain.append(probe("a"));
    const PassPtr b = chain.append(probe("b"));
    // Given as a raw pointer: the chain takes ownership and returns the shared pointer that the
    // test keeps.
    const PassPtr conversion = chain.append(new FormatConversion());

    EXPECT_EQ(chain.getRenderPass(1), b);
    // A slot past the end or below zero is answered with null, so callers must check the result.
    EXPECT_EQ(chain.getRenderPass(3), nullptr);
    EXPECT_EQ(chain.getRenderPass(-1), nullptr);
    EXPECT_EQ(chain.getLastRenderPass(), conversion);
    EXPECT_EQ(chain.findIndexOfPass(*b), 1);
    // The search goes by object and not by name: another pass called "b" is not found.
    EXPECT_EQ(chain.findIndexOfPass(*probe("b")), -1);
    EXPECT_EQ(chain.getRenderPassByName("b"), b);
    EXPECT_EQ(chain.getRenderPassByName("z"), nullptr);
    EXPECT_EQ(chain.getRenderPassByUniqueId(FormatConversion::uniqueId()), conversion);
    // Starts with a leftover entry to show that the call replaces the vector's contents instead of
    // adding to them.
    std::vector<PassPtr> all{ probe("stale") };
    chain.getAllRenderPasses(all);
    EXPECT_EQ(all, (std::vector<PassPtr>{ a, b, conversion }));

    // The helper finds a pass of its class by name, or appends one, once.
    const auto found = RenderPassChainUtils::getRenderPassByNameOrCreate<FormatConversion>(chain);
    EXPECT_EQ(found, conversion);
    RenderPassChain empty(nullptr);
    // The first call on an empty chain appends a pass; the repeated call below has to return that
    // same one and leave the count at 1.
    const auto made = RenderPassChainUtils::getRenderPassByNameOrCreate<FormatConversion>(empty);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(empty.getNumPasses(), 1);
    EXPECT_EQ(RenderPassChainUtils::getRenderPassByNameOrCreate<FormatConversion>(empty), made);
    EXPECT_EQ(empty.getNumPasses(), 1);
    // A pass of that name but another class does not count.
    RenderPassChain impostor(nullptr);
    // A probe that carries the helper's class name. Casting it to FormatConversion would fail, so
    // the helper has to append a real one behind it.
    impostor.append(probe(FormatConversion::classType()));
    const auto real = RenderPassChainUtils::getRenderPassByNameOrCreate<FormatConversion>(impostor);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(impostor.getNumPasses(), 2);
    EXPECT_EQ(impostor.getRenderPass(1), real);
}

TEST_F(RenderPassChainTest, ListenersHearEveryChangeAndMayEditFromThere)
{
    RenderPassChain chain(nullptr);
    Recorder recorder;
    // Registered before the first edit, so the recorded list covers the chain's whole history.
    chain.addListener(recorder, false);
    const PassPtr a = chain.append(probe("a"));
    const PassPtr b = chain.append(probe("b"));
    chain.append(probe("c"));
    // Turns "a b c" into "b c a", so the replacement in slot 0 that follows removes b and not a.
    chain.moveRenderPass(0, 2);
    // Replacing is announced as a removal followed by an addition, which leaves "d c a".
    chain.insert(0, new ProbePass("d"), true);
    chain.extract(0, 2);
    chain.removeRenderPass(a);
    chain.append(probe("e"));
    // Clearing gives a single "cleared" and no removal for e, so a listener that tracks passes has
    // to handle both announcements.
    chain.removeAllPasses();
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{ "added a", "added b", "added c", "moved a", "removed b", "added d",
                                         "removed d", "removed c", "removed a", "added e", "cleared" }));

    // A listener on the editing thread may edit the same chain: it takes the same lock again.
    struct Trimmer : RenderPassChainListener
    {
        RenderPassChain* chain = nullptr;
        void renderPassAdded(std::shared_ptr<RenderPass> pass) override
        {
            // Runs inside append(), before that call has returned. With a lock that could not be
            // taken twice by one thread, the removal would hang here.
            if (pass->getName() == "unwanted")
                chain->removeRenderPass(pass);
        }
    } trimmer;
    trimmer.chain = &chain;
    chain.addListener(trimmer, false);
    chain.append(probe("kept"));
    chain.append(probe("unwanted"));
    EXPECT_EQ(order(chain), "kept");
    // Both listeners are declared after the chain and so are destroyed before it; they are taken
    // off first, so that the chain does not hold references to objects that are gone.
    chain.removeListener(trimmer);
    chain.removeListener(recorder);
}

// A path part is the pass name in lower case without spaces. A repeated name gets a number from 2
// upwards, while the first one stays plain.
TEST_F(RenderPassChainTest, PassesTakePathsFromTheChainNumberingRepeatedNames)
{
    RenderPassChain chain(nullptr);
    chain.setPath("/a", false);
    const PassPtr first = chain.append(probe("Mirror Fx"));
    const PassPtr second = chain.append(probe("Mirror Fx"));
    const PassPtr blur = chain.append(probe("Blur"));
    // The Blur between them does not break the count: this is the third of its name and becomes
    // mirrorfx3.
    const PassPtr third = chain.append(probe("Mirror Fx"));
    EXPECT_EQ(first->getPath(), "/a/mirrorfx");
    EXPECT_EQ(second->getPath(), "/a/mirrorfx2");
    EXPECT_EQ(blur->getPath(), "/a/blur");
    EXPECT_EQ(third->getPath(), "/a/mirrorfx3");
    // Parameters follow their pass.
    EXPECT_EQ(second->getBypassParam()->getPath(), "/a/mirrorfx2/bypassed");

    // Numbers follow the order: after a move and a removal, paths are given anew.
    chain.moveRenderPass(3, 0);
    // The order is now third, first, second, blur, so the plain name goes to the pass in front.
    // Paths are therefore not lasting identities of a pass while the chain is edited.
    EXPECT_EQ(third->getPath(), "/a/mirrorfx");
    EXPECT_EQ(first->getPath(), "/a/mirrorfx2");
    chain.removeRenderPass(third);
    EXPECT_EQ(first->getPath(), "/a/mirrorfx");
    EXPECT_EQ(second->getPath(), "/a/mirrorfx2");

    // A new chain path moves every pass and the chain's own parameters.
    chain.setPath("/Source 2/FX", false);
    EXPECT_EQ(first->getPath(), "/source2/fx/mirrorfx");
    EXPECT_EQ(second->getPath(), "/source2/fx/mirrorfx2");
    EXPECT_EQ(chain.getParams()->getPath(), "/source2/fx");
}

// Follows the start and stop counters through the edits. The order goes from "a b" to "a c b", "c
// b a", "b a", "d a" and finally "d".
TEST_F(RenderPassChainTest, ARunningChainStartsWhatComesInAndStopsWhatLeaves)
{
    RenderPassChain chain(nullptr);
    const auto a = probe("a");
    const auto b = probe("b");
    chain.append(a);
    chain.append(b);
    // Adding to a chain that does not run must not start the pass.
    EXPECT_EQ(a->starts, 0);
    chain.start(0.0, TimeUnit::now(), TimeUnit::empty());
    EXPECT_TRUE(chain.isRunning());
    EXPECT_EQ(a->starts, 1);
    EXPECT_EQ(b->starts, 1);

    const auto c = probe("c");
    chain.insert(1, c, false);
    EXPECT_EQ(c->starts, 1);
    chain.moveRenderPass(0, 2);
    // The sum is 1 from the chain's own start, so a stop and restart during the move would raise
    // it.
    EXPECT_EQ(a->starts + a->stops, 1) << "moving neither stops nor starts";
    chain.removeRenderPass(c);
    EXPECT_EQ(c->stops, 1);

    const auto d = probe("d");
    chain.insert(0, d, true); // replaces b
    EXPECT_EQ(b->stops, 1);
    EXPECT_EQ(d->starts, 1);
    chain.extractLast(1); // a
    EXPECT_EQ(a->stops, 1);

    // Moving into a running chain from a stopped one starts the pass there; out of it stops it.
    RenderPassChain stopped(nullptr);
    const auto e = probe("e");
    stopped.append(e);
    // The first index is the slot in the chain that gives the pass up, the second the slot in the
    // one that receives it. Here e arrives in front of d.
    EXPECT_TRUE(stopped.moveRenderPassToOtherChain(chain, 0, 0));
    EXPECT_EQ(e->starts, 1);
    EXPECT_TRUE(chain.moveRenderPassToOtherChain(stopped, 0, 0));
    EXPECT_EQ(e->stops, 1);

    chain.stop(TimeUnit::now());
    EXPECT_FALSE(chain.isRunning());
    // After the other edits d is the one pass left, so stopping the chain reaches it exactly once.
    EXPECT_EQ(d->stops, 1);
    const auto f = probe("f");
    chain.append(f);
    chain.removeRenderPass(f);
    EXPECT_EQ(f->starts + f->stops, 0) << "a stopped chain neither starts nor stops";
}

// Of four passes, one fails to initialise and one is bypassed. The working ones must be linked
// directly, the last reading the first one's output.
TEST_F(RenderPassChainTest, AffectRunsThePassesInTurnSkippingFailedOnes)
{
    RenderPassChain chain(nullptr);
    chain.setSize(16, 16);
    const auto first = probe("first");
    // Its init() returns false, so it cannot draw and must not take the frame away from the passes
    // behind it.
    const auto failing = probe("failing", false);
    const auto bypassed = probe("bypassed");
    // Set before the first frame, so this pass should not be asked to render at all.
    bypassed->getBypassParam()->setValue(true, ValueChangeInfo());
    const auto last = probe("last");
    chain.append(std::vector<PassPtr>{ first, failing, bypassed, last });

    const Image in = quadrants(16);
    const TextureRef input = upload(in);
    // Two frames, because the second one shows that the failed pass is not tried again while the
    // working ones render again.
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        const TextureRef out = chain.produceFrame(renderer(), input);
        ASSERT_TRUE(out);
        // The first pass reads the caller's texture itself and not a copy.
        EXPECT_EQ(first->seenInput, input.get());
        // The failed pass left the group as it was; the bypassed one stood aside.
        EXPECT_EQ(last->seenInput, first->getOutput().get());
        EXPECT_EQ(out, last->getOutput());
        EXPECT_EQ(readBack(out).pixels, in.pixels);
        // The probes were given no size, so 16 by 16 can only have come from the chain.
        EXPECT_EQ(first->getSize(), std::make_pair(16, 16));
    }
    // The failing pass was tried once; then the chain skips it.
    EXPECT_EQ(failing->renders, 1);
    EXPECT_EQ(bypassed->renders, 0);
    EXPECT_EQ(last->renders, 2);

    // Without a graphics extension nothing runs.
    zktest::LogCapture log;
    // A context without a graphics extension has to make affect() return false before a pass is
    // touched.
    AffectorContext bare;
    AffectableGroup group;
    EXPECT_FALSE(chain.affect(bare, group));
    // The log is compared literally and as a whole, so a reworded message or an additional line
    // fails the test.
    EXPECT_EQ(log.lines(), std::vector<std::string>{ "  ERROR: Escaped from error in affect(52): Cannot affect "
                                                     "RenderPass without a GFX context." });
    // Still the two renders from the frames above.
    EXPECT_EQ(first->renders, 2);
}

// With split sizing, passes before the first transform get one size, and that transform and what
// follows it get another.
TEST_F(RenderPassChainTest, SplitSizingSizesPassesAroundTheFirstTransform)
{
    RenderPassChain chain(nullptr);
    chain.setSize(64, 64);
    // The first pair is the size in front of the transform, 32 by 16, and the second the size from
    // the transform on, 8 by 4. The 64 by 64 set above is then used by none of the passes checked
    // here.
    chain.setupTransformSplitSizing(32, 16, 8, 4);
    const auto before = probe("before");
    const auto bypassed = probe("bypassed");
    bypassed->getBypassParam()->setValue(true, ValueChangeInfo());
    const PassPtr transform = chain.append(new TransformEffect());
    // Inserted in front of the transform already there, so the order becomes before, bypassed,
    // transform, second transform, after.
    chain.insert(0, std::vector<PassPtr>{ before, bypassed });
    const auto after = probe("after");
    const PassPtr secondTransform = chain.append(new TransformEffect());
    chain.append(after);

    const TextureRef out = chain.produceFrame(renderer(), upload(quadrants(16)));
    EXPECT_EQ(before->getSize(), std::make_pair(32, 16));
    EXPECT_EQ(transform->getSize(), std::make_pair(8, 4));
    // The first transform marks the split; a later one does not start a new section.
    EXPECT_EQ(secondTransform->getSize(), std::make_pair(8, 4));
    EXPECT_EQ(after->getSize(), std::make_pair(8, 4));
    ASSERT_TRUE(out);
    // The frame that leaves the chain has the back size, since the last pass drew it.
    EXPECT_EQ(out->getWidth(), 8u);
    EXPECT_EQ(out->getHeight(), 4u);

    std::vector<RenderPass*> front, back;
    // The bypassed pass is in neither list, so the two together can be shorter than the chain.
    chain.splitRenderPasses(front, back);
    EXPECT_EQ(front, (std::vector<RenderPass*>{ before.get() }));
    EXPECT_EQ(back, (std::vector<RenderPass*>{ transform.get(), secondTransform.get(), after.get() }));
}

// Whether passes work is known only after a frame has tried them, so the answer is checked before
// and after one.
TEST_F(RenderPassChainTest, OnlyAChainWithARenderablePassNeedsRendering)
{
    const struct
    {
        const char* name;
        std::vector<bool> initResults; // one pass each
        bool alwaysRendered;
        // A pass not yet tried counts as renderable. Two passes that will both fail give true here
        // and false after the frame.
        bool before; // needsToBeRendered before the first frame
        bool after;  // and after it
    } cases[] = {
        { "empty", {}, false, false, false },
        { "empty but always rendered", {}, true, true, true },
        { "all passes fail to initialise", { false, false }, false, true, false },
        { "all fail, always rendered", { false, false }, true, true, true },
        { "one of two works", { false, true }, false, true, true },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        RenderPassChain chain(nullptr);
        chain.setSize(8, 8);
        chain.setAlwaysRendered(test.alwaysRendered);
        // One probe per entry; an empty list leaves the chain without passes.
        for (const bool works : test.initResults)
            chain.append(probe("p", works));
        EXPECT_EQ(chain.needsToBeRendered(), test.before);
        chain.produceFrame(renderer(), upload(solid(8, 8, { 1, 2, 3, 255 })));
        EXPECT_EQ(chain.needsToBeRendered(), test.after);
        // The chain's own target is set up only when there is something to render.
        EXPECT_EQ(chain.begin(renderer()), test.after);
        // The frame is ended only where begin() is expected to have succeeded, so the two calls
        // stay paired.
        if (test.after)
            chain.end(renderer());
    }
}

// Reads elements that no manager can turn into passes and checks that the resulting proxies write
// them back unchanged apart from their position.
TEST_F(RenderPassChainTest, PassesOfUnknownKindsLiveOnAsProxiesAndWriteTheirElementsBack)
{
    // Three of the five children should become passes. The second has no uniqueId and the third is
    // not a RenderPass element, so both are skipped. The last names a chain, which must not end up
    // nested but become a proxy; it has no name, so it shows a replacement text.
    const std::string text = R"(<RenderPass name="RenderPassChain" type="RenderPassChain" uniqueId="RenderPassChain" baseType="RenderPassChain">
  <RenderPass name="Gone" type="Effect" uniqueId="com.example.gone" baseType="Effect" index="0"><Params name="Params"><Param name="Amount" value="0.25"/></Params></RenderPass>
  <RenderPass name="NoId" type="Effect"/>
  <Other name="x" type="Effect" uniqueId="u"/>
  <RenderPass name="Plugin" type="DryWetEffect" uniqueId="FFX1" index="7"><RenderPass name="Inner" dwType="Effect"><FFGLPlugin uniqueId="FFX1"/></RenderPass></RenderPass>
  <RenderPass type="RenderPassChain" uniqueId="RenderPassChain"/>
</RenderPass>)";
    const XmlDocumentPtr document = XmlUtils::loadXmlFromString(text, false);
    ASSERT_TRUE(document);
    const XmlNode* root = document->first_node();

    RenderPassChain chain(nullptr);
    // Present before reading, so the count of 3 below proves that reading replaces the contents
    // and does not add to them.
    chain.append(probe("old"));
    chain.readState(root, false);
    ASSERT_EQ(chain.getNumPasses(), 3);
    // Points into the first document, which lives to the end of the test, so both trips are
    // compared with the elements originally read. The filter in the loop is the rule the chain is
    // expected to follow.
    std::vector<const XmlNode*> expected;
    for (const XmlNode* child = root->first_node("RenderPass"); child; child = child->next_sibling("RenderPass"))
        if (child->first_attribute("uniqueId"))
            expected.push_back(child);
    const std::vector<std::string> names{ "Gone", "Plugin", "Missing RenderPass" };
    const std::vector<std::string> ids{ "com.example.gone", "FFX1", "RenderPassChain" };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const auto proxy = std::dynamic_pointer_cast<RenderPassProxy>(chain.getRenderPass(i));
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->getDisplayName(), names[size_t(i)]);
        EXPECT_EQ(proxy->getUniqueId(), ids[size_t(i)]);
        // Only the second element carries an FFGLPlugin element, nested inside its inner pass.
        EXPECT_EQ(proxy->isFFGLPlugin(), i == 1);
    }
    // A proxy renders nothing: the frame passes through the chain unchanged.
    chain.setSize(8, 8);
    const TextureRef input = upload(solid(8, 8, { 10, 20, 30, 255 }));
    EXPECT_EQ(chain.produceFrame(renderer(), input), input);

    // Written back, each element is the one read, its "index" the current position, once. Two
    // round trips give the same document.
    std::string firstText;
    for (int trip = 0; trip < 2; ++trip)
    {
        SCOPED_TRACE(trip);
        // The written nodes belong to this pool and go with it at the end of the trip, so the text
        // is copied out for the next comparison.
        XmlPool pool;
        const XmlNode* written = chain.writeState(pool, false);
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(std::string(written->first_attribute("baseType")->value()), "RenderPassChain");
        int position = 0;
        for (const XmlNode* child = written->first_node(); child; child = child->next_sibling(), ++position)
        {
            SCOPED_TRACE(position);
            ASSERT_LT(position, 3);
            // Counts attributes as well as checking their value, as a new "index" added beside an
            // old one would be valid to a plain lookup. The three elements came with 0, with 7 and
            // with none, and must leave with 0, 1 and 2, once each.
            int indices = 0;
            for (const XmlAttribute* a = child->first_attribute("index"); a; a = a->next_attribute("index"))
            {
                ++indices;
                EXPECT_EQ(std::string(a->value()), std::to_string(position));
            }
            EXPECT_EQ(indices, 1);
            EXPECT_EQ(withoutIndex(child), withoutIndex(expected[size_t(position)]));
        }
        EXPECT_EQ(position, 3);
        const std::string again = XmlUtils::nodeToString(written);
        if (trip == 0)
            firstText = again;
        else
            EXPECT_EQ(again, firstText);
        // This document ends with the trip while the chain goes on to write from what it read
        // here, so the proxies must not depend on it.
        const XmlDocumentPtr reread = XmlUtils::loadXmlFromString(again, false);
        ASSERT_TRUE(reread);
        chain.readState(reread->first_node(), false);
    }
}

// Two threads move and swap passes between two chains in opposite directions while a third
// renders one of them. Each chain locks both in one order, so none waits for the other forever.
TEST_F(RenderPassChainTest, MovingBetweenChainsInOppositeDirectionsDoesNotDeadlock)
{
    // Shared pointers end the chains through GfxObjectDeleter, as for other graphics objects.
    auto left = std::shared_ptr<RenderPassChain>(new RenderPassChain(nullptr), GfxObjectDeleter());
    auto right = std::shared_ptr<RenderPassChain>(new RenderPassChain(nullptr), GfxObjectDeleter());
    std::vector<std::shared_ptr<ProbePass>> all;
    // Even numbers go left and odd ones right, four passes each. The list keeps its own
    // references, so its size is the total to compare with at the end.
    for (int i = 0; i < 8; ++i)
    {
        all.push_back(probe("p" + std::to_string(i)));
        (i % 2 ? right : left)->append(all.back());
    }
    left->setSize(8, 8);
    const TextureRef input = upload(solid(8, 8, { 1, 2, 3, 255 }));

    constexpr int rounds = 2000;
    auto mover = [](RenderPassChain& from, RenderPassChain& to, int seed) {
        for (int i = 0; i < rounds; ++i)
        {
            // One round in three swaps and the others move. Results are ignored because an index
            // may point at no pass: for i = 2 and seed 0 the source slot is 14 % 5 = 4, the fifth,
            // while a chain may hold four or fewer.
            if (i % 3 == 0)
                from.swapRenderPassBetweenChains(to, (i + seed) % 4, i % 3);
            else
                from.moveRenderPassToOtherChain(to, (i * 7 + seed) % 5, i % 4);
        }
    };
    // The launch policy forces real threads; a deferred task would not run until get() and the
    // loop below would not see it ready. The chains go in by std::ref, since arguments are
    // otherwise copied.
    auto one = std::async(std::launch::async, mover, std::ref(*left), std::ref(*right), 0);
    // The same work with the chains exchanged, so the two threads meet from opposite sides;
    // another seed keeps their slots from running in step.
    auto two = std::async(std::launch::async, mover, std::ref(*right), std::ref(*left), 1);
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // A wait of zero seconds just asks for the state, so this thread keeps rendering until both
    // movers have finished.
    while (one.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
           two.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    {
        // Rendering on this thread, which owns the GL context, edits on the others.
        left->produceFrame(renderer(), input);
        ++frames;
        if (std::chrono::steady_clock::now() > deadline)
        {
            // The failure is printed first and the process then left at once. A normal return
            // would wait in the futures' destructors for threads that are stuck, and the test
            // would hang instead of failing.
            ADD_FAILURE() << "the movers are stuck: the chains wait for each other";
            std::_Exit(1);
        }
    }
    // Also rethrows an exception that ended a mover, which would otherwise go unnoticed.
    one.get();
    two.get();
    EXPECT_GT(frames, 0);

    // Every pass sits in exactly one chain, once.
    std::vector<PassPtr> l, r;
    left->getAllRenderPasses(l);
    right->getAllRenderPasses(r);
    // The total alone would miss one pass lost and another held twice, so the set below also
    // checks that no pass appears a second time.
    EXPECT_EQ(l.size() + r.size(), all.size());
    std::set<RenderPass*> seen;
    for (const auto& list : { l, r })
        for (const PassPtr& pass : list)
            EXPECT_TRUE(seen.insert(pass.get()).second);
    EXPECT_EQ(seen.size(), all.size());
}

} // namespace
