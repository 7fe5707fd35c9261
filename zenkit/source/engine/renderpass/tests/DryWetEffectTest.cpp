/*
 * Renders one mirrored picture through a wrapper that mixes an effect's input with its output, and
 * compares the frames pixel by pixel with references made by the bare effect and by the alpha
 * mixer. The same wrapper is driven through several opacities and bypass settings in a row, so
 * what one setting leaves behind would show in the next. A second group starts from a wrapper that
 * holds no effect and must hand its input through until it is given one. The last group needs no
 * renderer: it writes the wrapper's state to XML and reads it back into wrappers with and without
 * an effect.
 */
#include "ZKDryWetEffect.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "gfx/effectlibrary/ZKChoosableMixer.h"
#include "gfx/effectlibrary/ZKPixelFormatPasses.h"
#include "gfx/renderer/ZKContext.h"
#include "renderpass/tests/PassTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace zk;
using zktest::Image;
using zktest::Rgba;

// Shared by the uploaded pictures and the passes, so the images read back can be compared pixel
// for pixel.
constexpr int SIZE = 64;

// A dry/wet wrapper around a transform that mirrors its input.
std::unique_ptr<DryWetEffect> mirrorWrapper()
{
    auto transform = std::make_unique<TransformEffect>();
    transform->getFlipHorizontal()->setValue(true, ValueChangeInfo());
    // release() gives up the unique pointer's hold in the same expression that builds the
    // EffectPtr, so the transform has one owner throughout. The flip has to be set before this
    // line, because the local pointer is null afterwards.
    auto wrapper = std::make_unique<DryWetEffect>(DryWetEffect::EffectPtr(transform.release()));
    wrapper->setSize(SIZE, SIZE);
    return wrapper;
}

class DryWetEffectTest : public zktest::PassFixture
{
protected:
    // Counts the pixels that are not within the tolerance of each other. Images of unequal size
    // give -1, which fails both the "greater than 0" and the "equal to 0" checks made on the
    // result.
    int differing(const Image& a, const Image& b, int tolerance)
    {
        if (a.width != b.width || a.height != b.height)
            return -1;
        int count = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            count += near(a.pixels[i], b.pixels[i], tolerance) ? 0 : 1;
        return count;
    }
};

TEST_F(DryWetEffectTest, OpacityBlendsTheInputWithTheEffectsResult)
{
    const TextureRef dry = upload(quadrants(SIZE));
    TransformEffect mirror;
    mirror.setSize(SIZE, SIZE);
    mirror.getFlipHorizontal()->setValue(true, ValueChangeInfo());
    const TextureRef wet = mirror.produceFrame(renderer(), dry);
    const Image dryImage = readBack(dry);
    const Image wetImage = readBack(wet);
    // If the mirrored picture equalled the original, the later comparisons could not tell input
    // from effect, so the test stops here.
    ASSERT_GT(differing(dryImage, wetImage, 0), 0);

    // The reference blend: the alpha mixer at one half over (dry, wet).
    Alpha alpha;
    alpha.setSize(SIZE, SIZE);
    alpha.getOpacityParam()->setValue(0.5, ValueChangeInfo());
    // The order of the list matters in general: the first texture is the dry one and the second
    // the wet one. At one half the reference lies between them.
    const Image half = readBack(alpha.produceFrame(renderer(), std::vector<TextureRef>{ dry, wet }));
    // The half blend must differ from both ends by more than 1, the tolerance the 0.5 cases use
    // below. Otherwise a wrapper that returned plain dry or plain wet could pass for a blend.
    ASSERT_GT(differing(half, dryImage, 1), 0);
    ASSERT_GT(differing(half, wetImage, 1), 0);

    const std::unique_ptr<DryWetEffect> wrapper = mirrorWrapper();
    EXPECT_EQ(wrapper->getName(), "Transform");
    EXPECT_EQ(wrapper->getUniqueId(), "TransformEffect");
    // The rows run in order on one wrapper. The last row repeats 0.5 after two bypassed ones,
    // which shows that bypassing neither sticks nor loses the blend.
    const struct
    {
        double opacity;
        bool bypassed;
        const Image* expected; // null: the input itself
        int tolerance;
    } cases[] = {
        { 0.0, false, nullptr, 0 }, { 1.0, false, &wetImage, 0 }, { 0.5, false, &half, 1 },
        { 0.5, true, nullptr, 0 },  { 1.0, true, nullptr, 0 },     { 0.5, false, &half, 1 },
    };
    for (const auto& c : cases)
    {
        const std::string name = std::to_string(c.opacity) + (c.bypassed ? " bypassed" : "");
        // Parameters keep their values from row to row, so both are set each time.
        wrapper->getOpacityParam()->setValue(c.opacity, ValueChangeInfo());
        wrapper->getBypassParam()->setValue(c.bypassed, ValueChangeInfo());
        const TextureRef out = wrapper->produceFrame(renderer(), dry);
        if (!c.expected)
        {
            // Compares the texture references and not the pixels: at opacity 0 or when bypassed,
            // the wrapper has to return the texture it was given, without drawing a copy.
            EXPECT_EQ(out, dry) << name;
            continue;
        }
        // At opacity 1.0 the pixels equal the bare effect's, yet the texture must still be another
        // one than the input.
        EXPECT_NE(out, dry) << name;
        EXPECT_EQ(differing(readBack(out), *c.expected, c.tolerance), 0) << name;
    }
}

TEST_F(DryWetEffectTest, WithoutAnEffectTheWrapperStandsAside)
{
    DryWetEffect empty;
    empty.setSize(SIZE, SIZE);
    EXPECT_FALSE(empty.init(renderer()));
    EXPECT_FALSE(empty.needsToBeRendered());
    EXPECT_EQ(empty.getUniqueId(), "DryWetEffect");
    EXPECT_EQ(empty.getDisplayName(), "DryWet Effect");
    // An opacity of 0.5 would call for a blend if there were an effect. Without one, the input
    // comes back as it is.
    empty.getOpacityParam()->setValue(0.5, ValueChangeInfo());
    const TextureRef input = upload(solid(SIZE, SIZE, { 10, 20, 30, 255 }));
    EXPECT_EQ(empty.produceFrame(renderer(), input), input);
    EXPECT_FALSE(empty.setEffect(nullptr));

    // Adopting an effect takes its name, id and input count.
    EXPECT_TRUE(empty.setEffect(DryWetEffect::EffectPtr(new TransformEffect)));
    EXPECT_EQ(empty.getName(), "Transform");
    EXPECT_EQ(empty.getUniqueId(), "TransformEffect");
    EXPECT_EQ(empty.getDisplayName(), "Transform");
    // The same call on the same object failed above; the adopted effect is what makes it succeed.
    EXPECT_TRUE(empty.init(renderer()));
    EXPECT_EQ(empty.getNumInputs(), 1);

    // Its chooser offers no mixer without a render-pass manager.
    EXPECT_FALSE(empty.getChoosableMixer()->getMixer());
    EXPECT_EQ(empty.getChoosableMixer()->getName(), "Mixer");
}

TEST(DryWetEffectXml, WrapperAndPlainEffectElements)
{
    const std::unique_ptr<DryWetEffect> source = mirrorWrapper();
    // Neither value is the default (opacity falls back to 1.0 further down), so finding them in
    // the copy proves that they were read.
    source->getOpacityParam()->setValue(0.25, ValueChangeInfo());
    std::static_pointer_cast<TransformEffect>(source->getEffect())->getScale()->setValue(150.0, ValueChangeInfo());

    // The pool is declared before the element pointer and stays in scope until the last read of
    // it, since writeState builds the element in it.
    XmlPool pool;
    const XmlNode* element = source->writeState(pool, false);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(readFirstAttribute(element, "type"), std::string("DryWetEffect"));
    // The outer element mixes two identities: its type is the wrapper's, while its unique id and
    // name are the wrapped effect's.
    EXPECT_EQ(readFirstAttribute(element, "uniqueId"), std::string("TransformEffect"));
    EXPECT_EQ(readFirstAttribute(element, "baseType"), std::string("DryWetEffect"));
    EXPECT_EQ(readFirstAttribute(element, "name"), std::string("Transform"));
    const XmlNode* wrapped = element->first_node("RenderPass");
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(readFirstAttribute(wrapped, "dwType"), std::string("Effect"));
    EXPECT_EQ(readFirstAttribute(wrapped, "type"), std::string("TransformEffect"));
    EXPECT_NE(element->first_node("ChoosableMixer"), nullptr);

    // A wrapper's element restores the wrapper and its effect.
    const std::unique_ptr<DryWetEffect> copy = mirrorWrapper();
    copy->readState(element, false);
    EXPECT_EQ(copy->getOpacityParam()->getValue(), 0.25);
    // Keeps hold of the effect as it is now. The rotation is later checked through this same
    // pointer, so the second readState must fill the existing effect and not swap in a new one.
    auto copied = std::static_pointer_cast<TransformEffect>(copy->getEffect());
    EXPECT_EQ(copied->getScale()->getValue(), 150.0);

    // A plain effect's element: the effect takes its parameters, the wrapper its defaults.
    TransformEffect plain;
    plain.getRotationZ()->setValue(45.0, ValueChangeInfo());
    XmlPool plainPool;
    const XmlNode* plainElement = plain.writeState(plainPool, false);
    copy->readState(plainElement, false);
    // Falls from the 0.25 read before back to 1.0, since a plain effect's element carries no
    // opacity for the wrapper.
    EXPECT_EQ(copy->getOpacityParam()->getValue(), 1.0);
    EXPECT_EQ(copied->getRotationZ()->getValue(), 45.0);

    // Without a render-pass manager an empty wrapper cannot make the effect an element names.
    DryWetEffect empty;
    empty.readState(element, false);
    EXPECT_FALSE(empty.getEffect());
    // The wrapper's own parameters are read even though its effect could not be made.
    EXPECT_EQ(empty.getOpacityParam()->getValue(), 0.25);
}

} // namespace
