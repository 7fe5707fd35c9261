// Chains together with the render-pass manager: passes read from XML are made by their kinds'
// extensions (FFGL plug-ins loaded through the manager), kinds that vanish leave proxies behind,
// and kinds that come back take their passes back with the parameters they had.

#include "renderpass/tests/RenderPassManagerTestSupport.h"

#include "ZKDryWetEffect.h"
#include "ZKFFGLEffect.h"
#include "ZKRenderPassChain.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "core/xml/ZKXmlUtils.h"
#include "gfx/effectlibrary/ZKRenderPassProxy.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zk;
using zktest::ValuePass;
using PassPtr = RenderPassChain::PassPtr;
using Rgba = std::array<uint8_t, 4>;

// Serves both to look the plug-in's extension up in the manager and to check the id a restored
// pass reports.
const std::string invertId = "ZKIV";

// A built-in pass that answers its kind's unique id, as built-in classes do.
class KindPass : public ValuePass
{
public:
    // Static, so that registration and lookups can name the kind before an instance exists; the
    // override below gives the same id through the base class.
    static std::string kindId() { return "test.value"; }
    std::string getUniqueId() const override { return kindId(); }
};

class RenderPassChainExtensionTest : public zktest::RenderPassManagerFixture
{
protected:
    // Uploads size times size equal pixels, four bytes per pixel, so a test can predict a whole
    // frame from one colour.
    TextureRef solid(int size, Rgba colour) const
    {
        const std::vector<Rgba> pixels(size_t(size) * size, colour);
        return renderer->getTextureManager().textureFromData(pixels.data(), uint64_t(size), uint64_t(size), 4);
    }
    // Returns just the visible pixels, row by row from the first. Rows are stepped by the hardware
    // width because the stored texture may be wider than the image: with 4 visible and 8 stored
    // pixels, row 1 starts at byte 32, not 16.
    static std::vector<Rgba> readBack(const TextureRef& texture)
    {
        std::vector<Rgba> out;
        const std::vector<uint8_t> all = texture->getPixels();
        const size_t stride = size_t(texture->getHardwareWidth()) * 4;
        for (uint64_t y = 0; y < texture->getHeight(); ++y)
            for (uint64_t x = 0; x < texture->getWidth(); ++x)
            {
                const uint8_t* p = all.data() + y * stride + x * 4;
                out.push_back({ p[0], p[1], p[2], p[3] });
            }
        return out;
    }
    // What the invert plug-in makes of a colour at an amount.
    static Rgba inverted(Rgba c, double amount)
    {
        // An amount of 0 keeps the colour and 1 gives 255 - c, with a straight line between. A
        // channel of 40 becomes 215 at 1, and 84 at 0.25 (40 + 0.25 * 175 = 83.75, rounded). Alpha
        // keeps its value from this copy, as the loop stops after three channels.
        Rgba out = c;
        for (size_t i = 0; i < 3; ++i)
            out[i] = uint8_t(std::lround(c[i] + amount * (255 - 2 * c[i])));
        return out;
    }
    // Compares channel by channel, alpha included, and a difference equal to the tolerance still
    // passes. The slack absorbs rounding between the GPU's result and the one computed here.
    static bool near(const Rgba& a, const Rgba& b, int tolerance = 2)
    {
        for (size_t i = 0; i < 4; ++i)
            if (std::abs(int(a[i]) - int(b[i])) > tolerance)
                return false;
        return true;
    }
    static std::string text(const Rgba& p)
    {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
               std::to_string(p[3]);
    }

    // The plug-in's "Amount" inside a dry/wet wrapper.
    static ParamRange* amountOf(RenderPass& pass)
    {
        // Null comes back for a pass that is not a wrapper, for a wrapper without an effect and
        // for a parameter of another type. A proxy therefore gives null as well, which is why
        // tests assert the result before using it. The pointer owns nothing, so callers fetch it
        // anew instead of keeping it.
        auto* wrapper = dynamic_cast<DryWetEffect*>(&pass);
        if (!wrapper || !wrapper->getEffect())
            return nullptr;
        return dynamic_cast<ParamRange*>(wrapper->getEffect()->getParams()->getParamByName("Amount", false).get());
    }

    // The creation function is set before the extension is registered, so the manager does not
    // hand out this kind without a way to make its passes.
    static void registerKind(RenderPassManager& manager)
    {
        auto extension = builtIn(manager, KindPass::kindId(), "Value");
        extension->setCreationFunc([] { return RenderPassPtr(new KindPass()); });
        manager.registerExtensionFromInstance(extension);
    }

    // Gives null when the manager does not know the id, for instance while the plug-in's bundle is
    // deleted. Otherwise ownership moves from the extension's result into a shared pointer that
    // ends the pass through GfxObjectDeleter instead of a plain delete.
    PassPtr make(RenderPassManager& manager, const std::string& id) const
    {
        RenderPassExtension* extension = manager.getExtensionByUniqueId(id);
        if (!extension)
            return nullptr;
        return PassPtr(extension->createRenderPass({}, false).release(), GfxObjectDeleter());
    }

    // The node lives in the pool, so it is turned into a string before the pool goes out of scope.
    // Comparing such strings compares everything a pass writes, not just the parameters a test
    // names.
    static std::string stateOf(RenderPass& pass)
    {
        XmlPool pool;
        return XmlUtils::nodeToString(pass.writeState(pool, true));
    }
    static std::string stateOf(RenderPassChain& chain)
    {
        XmlPool pool;
        return XmlUtils::nodeToString(chain.writeState(pool, true));
    }
};

// Saves a chain of a built-in pass, a proxy and a plug-in pass, reads it into a second chain on
// the same manager and compares both the objects and the text.
TEST_F(RenderPassChainExtensionTest, XmlRoundTripKeepsOrderKindsParametersAndProxies)
{
    RenderPassManager manager(200);
    registerKind(manager);
    const std::string folder = path("plugins");
    copyBundle("Invert", folder, "Invert");
    // The folder must be known to the manager before make() is called below, as the plug-in's
    // extension comes from it.
    ASSERT_TRUE(manager.addPluginDirectory(File(folder)));
    ASSERT_NE(manager.getExtensionByUniqueId(invertId), nullptr);

    // No extension is registered for this id, so reading it must give a proxy. The Extra child
    // lets the text comparison further down notice if a proxy dropped content.
    const char* unknown = R"(<RenderPass name="Vanished" type="Effect" uniqueId="test.vanished" baseType="Effect"><Extra a="1"/></RenderPass>)";
    const XmlDocumentPtr unknownDocument = XmlUtils::loadXmlFromString(unknown, false);
    ASSERT_TRUE(unknownDocument);

    RenderPassChain chain(&manager);
    const PassPtr value = chain.append(make(manager, KindPass::kindId()));
    ASSERT_NE(value, nullptr);
    static_cast<ValuePass&>(*value).value = 3;
    chain.append(PassPtr(new RenderPassProxy(*unknownDocument->first_node()), GfxObjectDeleter()));
    const PassPtr invert = chain.append(make(manager, invertId));
    ASSERT_NE(invert, nullptr);
    ASSERT_NE(amountOf(*invert), nullptr);
    // Set before the state is taken, so the amount has to travel through the XML to reach the
    // restored chain.
    amountOf(*invert)->setValue(0.25, ValueChangeInfo());
    const std::string saved = stateOf(chain);

    const XmlDocumentPtr document = XmlUtils::loadXmlFromString(saved, false);
    ASSERT_TRUE(document);
    RenderPassChain restored(&manager);
    restored.readState(document->first_node(), false);
    ASSERT_EQ(restored.getNumPasses(), 3);
    auto* readValue = dynamic_cast<ValuePass*>(restored.getRenderPass(0).get());
    ASSERT_NE(readValue, nullptr);
    EXPECT_EQ(readValue->value, 3);
    auto proxy = std::dynamic_pointer_cast<RenderPassProxy>(restored.getRenderPass(1));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getUniqueId(), "test.vanished");
    // The FFGL pass came back with its plug-in, loaded from the file the manager knows for its id.
    const PassPtr readInvert = restored.getRenderPass(2);
    auto* wrapper = dynamic_cast<DryWetEffect*>(readInvert.get());
    ASSERT_NE(wrapper, nullptr);
    auto* ffgl = dynamic_cast<FFGLEffect*>(wrapper->getEffect().get());
    ASSERT_NE(ffgl, nullptr);
    EXPECT_EQ(ffgl->getUniqueId(), invertId);
    ASSERT_NE(amountOf(*readInvert), nullptr);
    EXPECT_DOUBLE_EQ(amountOf(*readInvert)->getValue(), 0.25);
    // Writing the restored chain must give the very same text, which also catches changes in order
    // or attributes that the checks above do not look at.
    EXPECT_EQ(stateOf(restored), saved);

    // And it draws: the proxy passes the frame on, the plug-in inverts a quarter of the way.
    restored.setSize(4, 4);
    // At an amount of 0.25 this colour should come out as 84, 124, 164, 255. The expectation
    // counts the inversion alone, so the first two passes have to leave the frame as it is.
    const Rgba colour{ 40, 120, 200, 255 };
    const TextureRef out = restored.produceFrame(*renderer, solid(4, colour));
    ASSERT_TRUE(out);
    for (const Rgba& p : readBack(out))
        ASSERT_TRUE(near(p, inverted(colour, 0.25))) << text(p);

    // A copy is a new pass of the same state, free to be disabled and removed.
    value->getView().setCanBeRemoved(false);
    // The copy is handed to the caller and not put into the chain, so its index is -1 below. With
    // three passes, index 3 is one past the last and gives null.
    const PassPtr copied = chain.copy(0);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, value);
    EXPECT_EQ(dynamic_cast<ValuePass&>(*copied).value, 3);
    EXPECT_TRUE(copied->getView().canBeRemoved());
    EXPECT_EQ(chain.findIndexOfPass(*copied), -1);
    EXPECT_EQ(chain.copy(3), nullptr);
}

// A chain built without an argument takes the manager of the current Zenkit root and registers
// itself as a listener there; its destructor has to take that registration back.
TEST(RenderPassChainRootTest, ChainsListenToTheRootsManagerWhileTheyLive)
{
    Zenkit* root = Zenkit::create(0x200);
    ASSERT_TRUE(root->setup());
    RenderPassManager* manager = root->getRenderPassManager();
    ASSERT_NE(manager, nullptr);
    // Counted before the chain exists, so the test does not depend on how many listeners the root
    // sets up for itself.
    const size_t before = manager->getListeners().getNumListeners(true);
    {
        // The inner scope ends the chain's life before the listeners are counted again and while
        // the manager still exists.
        RenderPassChain chain;
        EXPECT_EQ(chain.getRenderPassManager(), manager);
        EXPECT_EQ(manager->getListeners().getNumListeners(true), before + 1);
    }
    EXPECT_EQ(manager->getListeners().getNumListeners(true), before);
    // The shutdown goes through the root, so it comes before the instance is deleted; the pointer
    // is not used after that.
    root->shutdown();
    Zenkit::deleteInstance();
    TaskManager::DeleteInstance();
}

// Deleting a bundle from a watched folder turns its passes in every chain into proxies that
// write the same state; putting it back restores working passes with their saved parameters.
TEST_F(RenderPassChainExtensionTest, PassesOfADeletedBundleLiveOnAsProxiesAndComeBack)
{
    RenderPassManager manager(200);
    registerKind(manager);
    const std::string folder = path("plugins");
    const std::string bundle = copyBundle("Invert", folder, "Invert");
    ASSERT_TRUE(manager.addPluginDirectory(File(folder)));

    // The plug-in sits in slot 0 of one chain and in slots 1 and 2 of the other, so replacing has
    // to find passes by kind, in several chains and more than once in a chain.
    RenderPassChain first(&manager);
    RenderPassChain second(&manager);
    first.append(make(manager, invertId));
    first.append(make(manager, KindPass::kindId()));
    second.append(make(manager, KindPass::kindId()));
    second.append(make(manager, invertId));
    second.append(make(manager, invertId));
    // Three different amounts, so parameters handed back to the wrong pass show up.
    amountOf(*first.getRenderPass(0))->setValue(0.75, ValueChangeInfo());
    amountOf(*second.getRenderPass(1))->setValue(0.5, ValueChangeInfo());
    amountOf(*second.getRenderPass(2))->setValue(0.25, ValueChangeInfo());
    // This chain runs while the second one stays stopped, so passes are exchanged in both
    // conditions.
    first.start(0.0, TimeUnit::now(), TimeUnit::empty());
    const std::string firstSaved = stateOf(first);
    const std::string secondSaved = stateOf(second);
    const std::string passSaved = stateOf(*second.getRenderPass(1));

    // Asks the chain again on each call, because the object in a slot is replaced when its kind
    // goes or returns.
    auto proxied = [](RenderPassChain& chain, int index) {
        return dynamic_cast<RenderPassProxy*>(chain.getRenderPass(index).get()) != nullptr;
    };
    std::filesystem::remove_all(bundle);
    // The folder change is noticed asynchronously, so the test polls until the three slots hold
    // proxies.
    ASSERT_TRUE(waitUntil([&] { return proxied(first, 0) && proxied(second, 1) && proxied(second, 2); }));
    EXPECT_FALSE(proxied(first, 1));
    EXPECT_FALSE(proxied(second, 0));
    EXPECT_EQ(manager.getExtensionByUniqueId(invertId), nullptr);
    EXPECT_EQ(stateOf(first), firstSaved);
    EXPECT_EQ(stateOf(second), secondSaved);
    EXPECT_EQ(stateOf(*second.getRenderPass(1)), passSaved);

    // Meanwhile the frame passes through unchanged.
    second.setSize(4, 4);
    const Rgba colour{ 40, 120, 200, 255 };
    const TextureRef input = solid(4, colour);
    // Compares texture references, not pixels: the very input comes out, with no copy drawn on the
    // way.
    EXPECT_EQ(second.produceFrame(*renderer, input), input);

    // Same folder and same name as before, so the bundle returns where it was found the first
    // time.
    copyBundle("Invert", folder, "Invert");
    ASSERT_TRUE(waitUntil([&] { return !proxied(first, 0) && !proxied(second, 1) && !proxied(second, 2); }));
    const double amounts[] = { 0.75, 0.5, 0.25 };
    // Fetched after the wait, so these are the passes made anew and not the ones held before the
    // deletion.
    const PassPtr back[] = { first.getRenderPass(0), second.getRenderPass(1), second.getRenderPass(2) };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(amountOf(*back[i]), nullptr);
        EXPECT_DOUBLE_EQ(amountOf(*back[i])->getValue(), amounts[i]);
    }
    EXPECT_EQ(stateOf(first), firstSaved);
    EXPECT_EQ(stateOf(second), secondSaved);

    // Both plug-in passes draw again, one after the other.
    const TextureRef out = second.produceFrame(*renderer, input);
    // At 0.5 the three colour channels each reach 127.5 and round to 128; the second inversion
    // gives 127.75, again 128. Rounding happens twice, so the tolerance below is 3 instead of 2.
    const Rgba expected = inverted(inverted(colour, 0.5), 0.25);
    for (const Rgba& p : readBack(out))
        ASSERT_TRUE(near(p, expected, 3)) << text(p) << " instead of " << text(expected);
}

// Bundles come and go with folder events served on the watcher's thread (no updater installed)
// while one thread looks kinds up and edits their presets and this one renders a chain whose
// plug-in passes turn into proxies and back. Run under ThreadSanitizer as well.
TEST_F(RenderPassChainExtensionTest, FolderEventsWhileAnotherThreadEditsPresetsAndThisOneRenders)
{
    namespace fs = std::filesystem;
    const std::string folder = path("watched");
    RenderPassManager manager(100);
    manager.setPresetsDirectory(File(path("presets")));
    registerKind(manager);
    const std::string bundle = copyBundle("Invert", folder, "invert");
    ASSERT_TRUE(manager.addPluginDirectory(File(folder)));

    RenderPassChain chain(&manager);
    chain.setPath("/source", false);
    chain.setSize(8, 8);
    chain.append(make(manager, invertId));
    chain.append(make(manager, KindPass::kindId()));
    // Plug-in passes stand on both sides of the built-in one, so the chain changes at its start
    // and its end while it renders.
    chain.append(make(manager, invertId));
    amountOf(*chain.getRenderPass(2))->setValue(0.5, ValueChangeInfo());
    chain.start(0.0, TimeUnit::now(), TimeUnit::empty());
    const std::string saved = stateOf(chain);

    std::atomic<bool> done{ false };
    std::atomic<int> presetsEdited{ 0 };
    std::thread user([&] {
        int round = 0;
        while (!done.load())
        {
            // The list is fetched anew in each round, since kinds come and go while this thread
            // runs.
            for (const auto& kind : manager.getExtensions(false))
            {
                manager.getExtensionByUniqueId(kind->getUniqueId());
                // Held over removing and pushing, so others who take this lock see the preset
                // exchange as one step. It is released before the sleep.
                ScopedLock lock(manager.getLock());
                KindPass pass;
                pass.value = ++round;
                // Three names in rotation keep the presets from piling up: round 4 is "Take 1"
                // again and replaces the state of round 1.
                const std::string name = "Take " + std::to_string(round % 3);
                kind->getPresets().removeStateByName(name);
                kind->getPresets().pushState(pass, name, true, true);
                ++presetsEdited;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    auto proxied = [&](int index) {
        return dynamic_cast<RenderPassProxy*>(chain.getRenderPass(index).get()) != nullptr;
    };
    std::atomic<bool> changesDone{ false };
    std::atomic<bool> changesWorked{ true };
    std::thread changer([&] {
        for (int cycle = 0; cycle < 3 && changesWorked; ++cycle)
        {
            fs::remove_all(bundle);
            // Once a wait has failed, the short circuit skips the later ones and the loop ends.
            // changesDone is still set, so the rendering loop is released.
            changesWorked = changesWorked && waitUntil([&] { return proxied(0) && proxied(2); });
            copyBundle("Invert", folder, "invert");
            changesWorked = changesWorked && waitUntil([&] { return !proxied(0) && !proxied(2); });
        }
        changesDone = true;
    });

    const TextureRef input = solid(8, Rgba{ 40, 120, 200, 255 });
    int frames = 0;
    while (!changesDone.load())
    {
        chain.update(TimeInfo(40.0 * frames));
        // EXPECT and not ASSERT: returning here would destroy two threads that are not joined,
        // which terminates the process.
        EXPECT_TRUE(chain.produceFrame(*renderer, input));
        // Passes replaced on the watcher's thread end here, where the GL context is.
        root->executeRenderTask();
        root->executeMessageTask();
        ++frames;
    }
    // The changer is joined first and the user thread told to stop afterwards, so presets are
    // being edited during the whole series of folder changes.
    changer.join();
    done = true;
    user.join();

    EXPECT_TRUE(changesWorked.load());
    EXPECT_GT(frames, 0);
    EXPECT_GT(presetsEdited.load(), 0);
    EXPECT_EQ(chain.getNumPasses(), 3);
    ASSERT_NE(amountOf(*chain.getRenderPass(2)), nullptr);
    EXPECT_DOUBLE_EQ(amountOf(*chain.getRenderPass(2))->getValue(), 0.5);
    // After up to three rounds of proxies and restored passes the chain must still write the text
    // it wrote at the start.
    EXPECT_EQ(stateOf(chain), saved);
    chain.stop(TimeUnit::now());
}

} // namespace
