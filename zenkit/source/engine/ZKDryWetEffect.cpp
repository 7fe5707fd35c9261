/*
 * Fades a wrapped effect against its own input. Each frame, affect reads the opacity and either
 * leaves the group alone, runs the effect directly, or renders a wet texture and has a mixer blend
 * it with the dry one. Timing and release calls are passed on to the effect and the chooser. The
 * XML side reads two shapes of element, the wrapper's own and that of a plain effect.
 */
#include "ZKDryWetEffect.h"

#include "ZKMixer.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "gfx/effectlibrary/ZKChoosableMixer.h"
#include "gfx/effectlibrary/ZKPixelFormatPasses.h"

namespace zk {

namespace {

// Mixers that blend over time rather than layer over each other.
constexpr uint32_t TRANSITION_CAPS = 4;

// Moves sole ownership into a shared pointer; the deleter has to be named again, because a
// shared_ptr built from a raw pointer would otherwise use plain delete.
std::shared_ptr<Effect> share(DryWetEffect::EffectPtr effect)
{
    return std::shared_ptr<Effect>(effect.release(), GfxObjectDeleter());
}

// A missing attribute matches nothing, not even an empty value.
bool attributeIs(const XmlNode* node, const char* name, const char* value)
{
    const zk::optional<std::string> text = readFirstAttribute(node, name);
    return text && *text == value;
}

} // namespace

DryWetEffect::DryWetEffect() : Effect(1)
{
    construct();
}

DryWetEffect::DryWetEffect(EffectPtr wrapped) : Effect(1)
{
    if (wrapped)
    {
        effect = share(std::move(wrapped));
        setName(effect->getName(), true);
    }
    construct();
}

DryWetEffect::~DryWetEffect() = default;

void DryWetEffect::construct()
{
    opacity = params->addParamRange("Opacity", 1.0, true);
    params->setViewForParam(opacity, Mixer::opacityView(), false);
    chooser = std::make_shared<ChoosableMixer>("Mixer", false, TRANSITION_CAPS);
    chooser->setupNoMixerOption("None", false, false);
    chooser->chooseMixer("Alpha");
    chooser->setDefaultMixer("Alpha");
    // Must come last: writing the state goes through writeStateDerived, which uses the chooser
    // unchecked. The nodes belong to defaultSnapshot, so defaultNode stays valid as long as that
    // member is left untouched.
    defaultNode = writeState(defaultSnapshot, true);
}

bool DryWetEffect::setEffect(EffectPtr wrapped)
{
    if (!wrapped)
        return false;
    effect = share(std::move(wrapped));
    // Follows the assignment, so that the path change a new name brings reaches the new effect.
    setName(effect->getName(), true);
    return true;
}

void DryWetEffect::pathChanged()
{
    // A wrapper at "/a/b" puts its effect at "/a/b/effect", while the chooser shares "/a/b"
    // itself.
    if (effect)
        effect->setPath(getPath() + "/effect", false);
    // Naming the wrapper in its constructor moves its path before the chooser exists.
    if (chooser)
        chooser->setPath(getPath(), false);
    Effect::pathChanged();
}

void DryWetEffect::setParamsArePublic(bool isPublic)
{
    Effect::setParamsArePublic(isPublic);
    if (effect)
        effect->setParamsArePublic(isPublic);
}

std::shared_ptr<Mixer> DryWetEffect::blendingMixer()
{
    if (std::shared_ptr<Mixer> chosen = chooser->getMixer())
        return chosen;
    if (!fallbackMixer)
        fallbackMixer = std::shared_ptr<Mixer>(new Alpha(), GfxObjectDeleter());
    return fallbackMixer;
}

// True with the group untouched means the input passes through, as happens at opacity 0, when
// bypassed or without an effect. At opacity 0.25 the wet texture joins the group behind the dry
// one and the mixer runs with its own opacity set to 0.25.
bool DryWetEffect::affect(AffectorContext& context, AffectableGroup& group)
{
    if (effect)
        effect->setSize(width, height);
    const double mix = opacity->getValue();
    if (mix == 0.0 || bypass->getValue() || !effect)
        return true;
    // At full opacity the effect works on the group itself, which saves the extra texture and the
    // mixing pass.
    if (mix == 1.0)
        return effect->affect(context, group);

    const std::shared_ptr<Mixer> mixer = blendingMixer();
    // Fetched before the wet texture is added, while the group still holds just its input.
    const TextureRef dry = GetFirstVideoTexture(group).getTexture();
    const TextureRef wet = effect->produceFrame(context, dry);
    // Dry first, wet last: the mixer's inputs 0 and 1.
    group.addNewAffectable<AffectableVideoTexture>(wet);
    mixer->getOpacityParam()->setValue(mix, ValueChangeInfo());
    mixer->setSize(width, height);
    return mixer->affect(context, group);
}

void DryWetEffect::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    Effect::start(phase, at, end);
    if (effect)
        effect->start(phase, at, end);
    chooser->start(phase, at, end);
}

void DryWetEffect::stop(const TimeUnit& at)
{
    Effect::stop(at);
    if (effect)
        effect->stop(at);
    chooser->stop(at);
}

bool DryWetEffect::update(const TimeInfo& info)
{
    // The three results are gathered first; chained directly with ||, a true from one would skip
    // the update of the next.
    const bool own = Effect::update(info);
    const bool wrapped = effect && effect->update(info);
    const bool mixer = chooser->update(info);
    return own || wrapped || mixer;
}

std::string DryWetEffect::getUniqueId() const
{
    return effect ? effect->getUniqueId() : Effect::getUniqueId();
}

std::string DryWetEffect::getDisplayName() const
{
    return effect ? effect->getDisplayName() : Effect::getDisplayName();
}

std::string DryWetEffect::getShortDisplayName() const
{
    return effect ? effect->getShortDisplayName() : Effect::getShortDisplayName();
}

std::string DryWetEffect::getDescription() const
{
    return effect ? effect->getDescription() : Effect::getDescription();
}

void DryWetEffect::release()
{
    if (effect)
        effect->release();
    chooser->release();
    // The fallback is not held by the chooser, so it needs its own release.
    if (fallbackMixer)
        fallbackMixer->release();
    Effect::release();
}

bool DryWetEffect::needsToBeRendered()
{
    return opacity->getValue() > 0.0 && effect && effect->needsToBeRendered();
}

void DryWetEffect::resized(int newWidth, int newHeight)
{
    if (effect)
        effect->setSize(newWidth, newHeight);
}

bool DryWetEffect::requiresDepthBuffer()
{
    if (effect && effect->requiresDepthBuffer())
        return true;
    // When the chooser holds no mixer the answer rests on the effect alone; the fallback is
    // neither asked nor made here.
    const std::shared_ptr<Mixer> mixer = chooser->getMixer();
    return mixer && mixer->requiresDepthBuffer();
}

bool DryWetEffect::init(Renderer& renderer)
{
    if (!effect)
        return false;
    numInputs = effect->getNumInputs();
    return true;
}

XmlNode* DryWetEffect::writeStateDerived(XmlPool& pool, bool force)
{
    // Calls RenderPass's version rather than Effect's, which would add the base type "Effect", the
    // mark by which readStateDerived knows a plain effect.
    XmlNode* element = addBaseType(pool, RenderPass::writeStateDerived(pool, force), "DryWetEffect");
    if (effect)
        if (XmlNode* wrapped = effect->writeState(pool, force))
        {
            // This tag is how readStateDerived finds the effect among the element's other
            // children.
            wrapped->append_attribute(createAttribute(pool, "dwType", "Effect"));
            element->append_node(wrapped);
        }
    if (XmlNode* mixer = chooser->writeState(pool, force))
        element->append_node(mixer);
    return element;
}

// An element of neither shape changes nothing.
void DryWetEffect::readStateDerived(const XmlNode* node)
{
    if (attributeIs(node, "type", "DryWetEffect"))
    {
        for (const XmlNode* child = node->first_node(); child; child = child->next_sibling())
            if (child->type() == rapidxml::node_element && attributeIs(child, "dwType", "Effect"))
            {
                readEffect(child);
                break;
            }
        chooser->findAndRead(node);
        Effect::readStateDerived(node);
    }
    else if (attributeIs(node, "baseType", "Effect"))
    {
        // A plain effect's element: the effect takes it, the wrapper returns to its defaults.
        readEffect(node);
        chooser->findAndRead(defaultNode);
        Effect::readStateDerived(defaultNode);
    }
}

void DryWetEffect::readEffect(const XmlNode* node)
{
    // An effect already held is read in place; creation from XML is just for an empty wrapper. The
    // preset flag is lent to the effect for the read and then cleared.
    if (effect)
    {
        effect->setLoadingPreset(loadingPreset);
        effect->readState(node, false);
        effect->setLoadingPreset(false);
        return;
    }
    // Kinds are made by the root's render-pass manager; without one no effect can be made.
    RenderPassPtr made = RenderPass::createRenderPassFromXmlNode(nullptr, node);
    if (Effect* madeEffect = dynamic_cast<Effect*>(made.get()))
    {
        // Ownership leaves made after the cast has succeeded; a pass of another kind stays with
        // made and is disposed of there.
        made.release();
        setEffect(EffectPtr(madeEffect));
    }
}

} // namespace zk
