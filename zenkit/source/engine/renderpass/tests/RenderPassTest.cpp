/*
 * Checks the frame cycle that the base render pass runs around a kind's own init and render, and
 * what each base kind writes and defaults to. ProbePass draws its input unchanged and counts the
 * calls it gets, so a test can tell a frame that was drawn from one that was skipped. Frames enter
 * through produceFrame, through affect on a group of textures, or through render itself, and the
 * result is read from getOutput or from the group. The last tests draw nothing: they look at the
 * XML, the parameters and their views.
 */
#include "ZKEffect.h"
#include "ZKGenerator.h"
#include "ZKMixer.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "animation/phasesources/ZKPhaseSource.h"
#include "core/tests/LogCapture.h"
#include "gfx/renderer/ZKContext.h"
#include "params/parameters/ZKParamView.h"
#include "renderpass/tests/PassTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zk;
using zktest::Image;
using zktest::Rgba;

// Draws input 0 over the whole frame and notes what the base called.
class ProbePass : public Effect
{
public:
    // One input, so getInput(0) is the one slot that render reads.
    ProbePass() : Effect(1) {}

    // The base decides when to call this; the count shows whether it tried at all and whether it
    // tried again after a failure.
    bool init(Renderer&) override
    {
        ++inits;
        return initResult;
    }
    void resized(int w, int h) override { resizes.push_back({ w, h }); }
    // The draw sits between begin and end, and end is reached only when begin returned true. A
    // missing input or a refused begin reports false with nothing drawn.
    bool render(Renderer& renderer) override
    {
        ++renders;
        const TextureRef& input = getInput(0);
        // Noted before the check below, so a frame that is then refused still shows which texture
        // it was given. The pointer is kept for comparison and is not dereferenced.
        seenInput = input.get();
        if (!input || !begin(renderer))
            return false;
        // Drawn over the full 0 to 1 square without filtering, so output pixels are plain copies
        // of input pixels and the tests can compare them exactly.
        renderer.drawTexture(*input, 0.0f, 0.0f, 1.0f, 1.0f, SamplerState::getZKNoFilter());
        end(renderer);
        return true;
    }

    // Set to false by a test before the first frame to play a pass whose setup fails.
    bool initResult = true;
    int inits = 0;
    int renders = 0;
    Texture* seenInput = nullptr;
    // One entry per call from the base, in order, so repeated or missing calls show up as well as
    // wrong sizes.
    std::vector<std::pair<int, int>> resizes;
};

class RenderPassTest : public zktest::PassFixture
{
};

// The pass is half as high as its input, so a frame made at the input's size instead of the pass
// size would fail the size checks.
TEST_F(RenderPassTest, ProducesItsInputDrawnAtThePassSize)
{
    ProbePass pass;
    pass.setSize(16, 8);
    const Image in = quadrants(16);
    const TextureRef input = upload(in);
    const TextureRef out = pass.produceFrame(renderer(), input);
    ASSERT_TRUE(out);
    EXPECT_NE(out, input);
    // What produceFrame returns is the same texture that the pass goes on holding, not a second
    // copy.
    EXPECT_EQ(out, pass.getOutput());
    const Image got = readBack(out);
    // These stop the test on a wrong size, before the loops index pixels by the expected one.
    ASSERT_EQ(got.width, 16);
    ASSERT_EQ(got.height, 8);
    // The 16 x 16 input squeezed into 16 x 8: each output row samples an input row twice as far.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(got.at(x, y), in.at(x, 2 * y + 1)) << x << ", " << y;
    // No test code calls init: the first frame does it.
    EXPECT_EQ(pass.inits, 1);
    // Inputs are let go once the frame is done.
    EXPECT_FALSE(pass.getInputTexture(0));
}

TEST_F(RenderPassTest, ANullTextureRendersFromTheBlankTexture)
{
    ProbePass pass;
    pass.setSize(8, 8);
    pass.setClearColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    const TextureRef out = pass.produceFrame(renderer(), static_cast<Texture*>(nullptr));
    // Null does not reach render as a missing input: the renderer's blank texture stands in, so
    // ProbePass draws as usual.
    EXPECT_EQ(pass.seenInput, renderer().getTextureManager().getBlankTexture().get());
    // Transparent black drawn over the red clear (premultiplied blending) leaves red.
    const Image got = readBack(out);
    // Without this an empty read-back would pass, since the loop below would have nothing to
    // compare.
    ASSERT_EQ(got.pixels.size(), 64u);
    for (const Rgba& p : got.pixels)
        EXPECT_EQ(p, (Rgba{ 255, 0, 0, 255 }));

    // A texture pointer is used, not owned.
    Texture* raw = upload(solid(8, 8, { 0, 0, 255, 255 })).get();
    const TextureRef keep(raw, [](Texture*) {});
    pass.produceFrame(renderer(), raw);
    EXPECT_EQ(pass.seenInput, raw);
}

// Three reasons for not drawing, each of which must leave both the video texture and the mask in
// the group. Only the bypassed pass reports true from affect; the unsized and the failing one
// report false.
TEST_F(RenderPassTest, BypassedOrUnsizedPassesLeaveTheGroupAlone)
{
    const TextureRef input = upload(solid(8, 8, { 0, 255, 0, 255 }));
    const TextureRef mask = upload(solid(8, 8, { 9, 9, 9, 9 }));

    ProbePass bypassed;
    bypassed.setSize(8, 8);
    bypassed.getBypassParam()->setValue(true, ValueChangeInfo());
    ProbePass unsized;
    // One zero dimension is enough to count as unsized.
    unsized.setSize(0, 8);
    ProbePass failing;
    failing.setSize(8, 8);
    failing.initResult = false;

    const struct
    {
        const char* name;
        // A reference, so the counts read in the loop are those of the pass declared above.
        ProbePass& pass;
        bool affected;
        // Expected after four attempts, as each of the two frames calls affect and then
        // produceFrame. The failing pass must still stand at 1.
        int inits;
    } cases[] = {
        { "bypassed", bypassed, true, 0 },
        { "size 0", unsized, false, 0 },
        { "init fails", failing, false, 1 },
    };
    for (const auto& c : cases)
    {
        AffectorContext context;
        // With no GFX extension affect would give up for that reason and the three cases would not
        // be reached.
        context.addExtension(std::make_unique<ContextExtensionGFX>(renderer()));
        for (int frame = 0; frame < 2; ++frame)
        {
            // Built anew for each frame, so the count of two below cannot include anything left
            // from the frame before.
            AffectableGroup group;
            group.addNewAffectable<AffectableVideoTexture>(input);
            group.addNewAffectable<AffectableMaskTexture>(mask);
            EXPECT_EQ(c.pass.affect(context, group), c.affected) << c.name;
            ASSERT_EQ(group.size(), 2u) << c.name;
            EXPECT_EQ(GetFirstVideoTexture(group).getTexture(), input) << c.name;
            // produceFrame hands the input back whatever affect reported.
            EXPECT_EQ(c.pass.produceFrame(renderer(), input), input) << c.name;
        }
        // A failed initialisation is tried once and remembered.
        EXPECT_EQ(c.pass.inits, c.inits) << c.name;
        // Holds for the failing pass too: an attempt that returned false does not count as
        // initialised.
        EXPECT_FALSE(c.pass.isInitialized()) << c.name;
        EXPECT_FALSE(c.pass.getOutput()) << c.name;
    }
    EXPECT_EQ(bypassed.renders, 0);
}

// Five calls give three notices: the repeats of 4 x 3 and 6 x 5 are silent, while a change of
// height alone or width alone is enough.
TEST_F(RenderPassTest, SizeChangesReachResizedOnlyWhenAValueChanges)
{
    ProbePass pass;
    pass.setSize(4, 3);
    pass.setSize(4, 3);
    pass.setSize(4, 5);
    pass.setSize(6, 5);
    pass.setSize(6, 5);
    EXPECT_EQ(pass.resizes, (std::vector<std::pair<int, int>>{ { 4, 3 }, { 4, 5 }, { 6, 5 } }));
    EXPECT_EQ(pass.getSize(), (std::pair<int, int>{ 6, 5 }));
}

TEST_F(RenderPassTest, TheOutputStaysUntilReplacedOrDropped)
{
    ProbePass pass;
    pass.setSize(8, 8);
    const TextureRef input = upload(solid(8, 8, { 0, 0, 255, 255 }));
    // Keeping this reference holds the first texture alive, so the second frame cannot come out at
    // the same address and the inequality below means a new texture.
    const TextureRef first = pass.produceFrame(renderer(), input);
    ASSERT_TRUE(first);
    EXPECT_TRUE(pass.isOutputRetained());
    EXPECT_EQ(pass.getOutput(), first);

    // The next frame's end replaces it.
    const TextureRef second = pass.produceFrame(renderer(), input);
    EXPECT_NE(second, first);
    EXPECT_EQ(pass.getOutput(), second);

    // Takes effect at once on the output already held, without waiting for another frame.
    pass.retainOutput(false);
    EXPECT_FALSE(pass.getOutput());

    const TextureRef third = pass.produceFrame(renderer(), input);
    EXPECT_EQ(pass.getOutput(), third);
    // Hands the texture to the caller and leaves the pass with none, whereas getOutput leaves it
    // in place.
    EXPECT_EQ(pass.stealOutput(), third);
    EXPECT_FALSE(pass.getOutput());

    pass.produceFrame(renderer(), input);
    ASSERT_TRUE(pass.getOutput());
    // Switching modes drops the output of the earlier frame, so no stale picture can be taken for
    // the current one.
    pass.setOutputToCurrentBuffer(true);
    EXPECT_FALSE(pass.getOutput());
    EXPECT_FALSE(pass.isOutputRetained());

    // Drawing into the current buffer leaves no output of its own.
    RenderTarget target;
    ASSERT_TRUE(target.create2D(renderer().getTextureManager(), 8, 8, Texture::RGBA8));
    // The pass now draws into whatever target is current, so this one has to be pushed before
    // render and popped before its pixels are read.
    ASSERT_TRUE(renderer().pushRenderTarget(target));
    // render is called directly here, so the input that produceFrame would have set is set by
    // hand.
    pass.setInput(0, input);
    EXPECT_TRUE(pass.render(renderer()));
    renderer().popRenderTarget();
    EXPECT_FALSE(pass.getOutput());
    for (const Rgba& p : readBack(target.getTextureRef(0)).pixels)
        EXPECT_EQ(p, (Rgba{ 0, 0, 255, 255 }));
}

TEST_F(RenderPassTest, ErrorsAreNamedAndLeaveNothingBehind)
{
    ProbePass pass;
    pass.setSize(8, 8);
    // The const reference selects the const overload of getInput, which logs a message of its own.
    const ProbePass& constant = pass;
    zktest::LogCapture log;
    for (int index : { -1, 4 })
    {
        EXPECT_FALSE(pass.getInput(index));
        EXPECT_FALSE(constant.getInput(index));
    }
    AffectorContext noGfx;
    AffectableGroup group;
    const TextureRef input = upload(solid(8, 8, { 1, 2, 3, 4 }));
    group.addNewAffectable<AffectableVideoTexture>(input);
    EXPECT_FALSE(pass.affect(noGfx, group));
    EXPECT_EQ(GetFirstVideoTexture(group).getTexture(), input);
    EXPECT_EQ(pass.renders, 0);

    // The two overloads' messages differ only in the number in brackets, which is how the list
    // below tells them apart.
    const std::string getInput = "  ERROR: Escaped from error in getInput(401): Input index out of range.";
    const std::string getInputConst = "  ERROR: Escaped from error in getInput(414): Input index out of range.";
    // The order is that of the calls: index -1 through both overloads, index 4 through both, then
    // affect. An extra line fails the test as much as a missing one.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               getInput, getInputConst, getInput, getInputConst,
                               "  ERROR: Escaped from error in affect(119): Cannot affect without a GFX context.." }));
}

// What each base kind writes, and its defaults.
TEST(RenderPassKinds, IdentityXmlAndDefaults)
{
    Effect effect(1);
    Mixer mixer(2);
    Generator generator;
    RenderPass plain(1);
    const struct
    {
        RenderPass& pass;
        const char* type;
        const char* baseType; // null: none written
        const char* name;
        int inputs;
    } cases[] = {
        { plain, "RenderPass", nullptr, "RenderPass", 1 },
        { effect, "Effect", "Effect", "RenderPass", 1 },
        { mixer, "Mixer", "Mixer", "Mixer", 2 },
        { generator, "Generator", "Generator", "RenderPass", 0 },
    };
    for (const auto& c : cases)
    {
        // The element is built in this pool, so it is read only while the pool lives.
        XmlPool pool;
        const XmlNode* element = c.pass.writeState(pool, true);
        ASSERT_NE(element, nullptr) << c.type;
        // Every kind shares this element name; type and uniqueId tell them apart.
        EXPECT_EQ(std::string(element->name()), "RenderPass") << c.type;
        EXPECT_EQ(readFirstAttribute(element, "type"), std::string(c.type));
        EXPECT_EQ(readFirstAttribute(element, "uniqueId"), std::string(c.type));
        EXPECT_EQ(readFirstAttribute(element, "name"), std::string(c.name));
        if (c.baseType)
            EXPECT_EQ(readFirstAttribute(element, "baseType"), std::string(c.baseType));
        else
            EXPECT_EQ(element->first_attribute("baseType"), nullptr);
        const XmlNode* state = element->first_node("Params");
        ASSERT_NE(state, nullptr) << c.type;
        EXPECT_NE(state->first_node(), nullptr) << c.type;
        EXPECT_EQ(c.pass.getNumInputs(), c.inputs) << c.type;
        EXPECT_EQ(c.pass.getDisplayName(), "NONE") << c.type;
        EXPECT_EQ(c.pass.getUniqueId(), c.type);
        EXPECT_EQ(c.pass.getExtension(), nullptr) << c.type;
        EXPECT_FALSE(c.pass.isBypassed()) << c.type;
        EXPECT_EQ(c.pass.getTextureFormat(), Texture::RGBA8) << c.type;
    }

    EXPECT_EQ(mixer.getCaps(), 7);
    EXPECT_FALSE(mixer.isInTransitionMode());
    mixer.enableTransitionMode(true);
    EXPECT_TRUE(mixer.isInTransitionMode());
    // The lookup yields a general parameter; the cast gives null if it is missing or not a range,
    // and the check below stops before it is used.
    const auto opacity = std::dynamic_pointer_cast<ParamRange>(mixer.getParams()->getParamByName("Opacity", false));
    ASSERT_TRUE(opacity);
    EXPECT_EQ(opacity->getValue(), 1.0);
    EXPECT_EQ(opacity->getMinMaxRange().min, 0.0);
    EXPECT_EQ(opacity->getMinMaxRange().max, 1.0);
    const ParamView* view = mixer.getParams()->getViewForParam(*opacity);
    ASSERT_NE(view, nullptr);
    // The value runs from 0 to 1 and is shown as 0 to 100. getDisplayValue takes the number
    // already multiplied: 0.5 * 100 gives "50.00".
    EXPECT_EQ(view->get<style::value_multiplier>(), 100.0);
    // Compared by number, so renumbering the enumerators shows up here.
    EXPECT_EQ(view->get<style::control_type>(), static_cast<style::ControlType>(14));
    EXPECT_EQ(view->get<style::display_units>(), static_cast<style::DisplayUnits>(2));
    EXPECT_EQ(view->getDisplayValue(0.5 * 100.0), "50.00");

    EXPECT_FALSE(generator.canGenerateThumbnail());
    EXPECT_FALSE(generator.getThumbnail());
    EXPECT_TRUE(generator.isPremultiplied());

    // Bypass: "Bypassed", also known as "Bypass", shown while nothing animates it.
    const auto bypass = plain.getBypassParam();
    EXPECT_EQ(bypass->getName(), "Bypassed");
    EXPECT_EQ(bypass->getAltName(), "Bypass");
    const ParamView* bypassView = plain.getParams()->getViewForParam(*bypass);
    ASSERT_NE(bypassView, nullptr);
    EXPECT_EQ(bypassView->get<style::visibility>(), static_cast<style::Visibility>(0));
    // An animated bypass is hidden, and shown again when the animation goes.
    bypass->getAnimator().setPhaseSource(std::make_shared<PhaseSourceStatic>(nullptr, 0.0, false));
    EXPECT_EQ(plain.getParams()->getViewForParam(*bypass)->get<style::visibility>(), static_cast<style::Visibility>(1));
    bypass->getAnimator().clearPhaseSource();
    EXPECT_EQ(plain.getParams()->getViewForParam(*bypass)->get<style::visibility>(), static_cast<style::Visibility>(0));
}

// The first element has a type but no uniqueId. The second has both, but there is no manager to
// look the kind up in. Each gives null, as does a null element.
TEST(RenderPassXml, ElementsWithoutAKnownKindMakeNoPass)
{
    const char* documents[] = {
        "<RenderPass type=\"Effect\" name=\"x\"/>",
        "<RenderPass type=\"TransformEffect\" uniqueId=\"TransformEffect\"/>",
    };
    for (const char* text : documents)
    {
        const XmlDocumentPtr document = XmlUtils::loadXmlFromString(text, false);
        // Makes sure the text parsed, so that a null pass below comes from the missing kind and
        // not from broken XML.
        ASSERT_TRUE(document) << text;
        EXPECT_FALSE(RenderPass::createRenderPassFromXmlNode(nullptr, document->first_node())) << text;
    }
    EXPECT_FALSE(RenderPass::createRenderPassFromXmlNode(nullptr, nullptr));
}

} // namespace
