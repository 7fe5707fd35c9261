// Reads arbitrary bytes (through the bounded document loader) as a chain's state, with a manager
// that knows a few built-in kinds, so elements become real passes (plain and dry/wet wrapped) or
// proxies. What the chain read must survive its own write and read: the second write equals the
// first. Then the chain is edited: passes copied, moved, swapped with a second chain and removed.
#include "ZKRenderPassChain.h"
#include "ZKRenderPassExtension.h"
#include "ZKRenderPassManager.h"
#include "core/xml/ZKXmlUtils.h"
#include "effectlibrary/effects/ZKMask.h"
#include "effectlibrary/effects/ZKRedToAlpha.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "effectlibrary/effects/ZKUnpremultiply.h"
#include "effectlibrary/mixers/ZKMergeChannels.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

template <typename T>
void registerKind(zk::RenderPassManager& manager, zk::RenderPassCategory category, int inputs)
{
    const zk::RenderPassPtr sample(new T());
    const std::string id = sample->getUniqueId();
    auto extension = std::make_shared<zk::RenderPassExtension>(manager, false, zk::RenderPassExtension::Origin::Class,
                                                                category, inputs, 1, true, T::classType(), id, "FX",
                                                                sample->getDisplayName(), "");
    extension->setCreationFunc([] { return zk::RenderPassPtr(new T()); });
    manager.registerExtensionFromInstance(extension);
}

zk::RenderPassManager& manager()
{
    static zk::RenderPassManager* instance = [] {
        auto* m = new zk::RenderPassManager();
        registerKind<zk::TransformEffect>(*m, zk::RENDER_PASS_CATEGORY_EFFECT, 1);
        registerKind<zk::FormatConversion>(*m, zk::RENDER_PASS_CATEGORY_EFFECT, 1);
        registerKind<zk::Mask>(*m, zk::RENDER_PASS_CATEGORY_EFFECT, 1);
        registerKind<zk::RedToAlpha>(*m, zk::RENDER_PASS_CATEGORY_EFFECT, 1);
        registerKind<zk::Unpremultiply>(*m, zk::RENDER_PASS_CATEGORY_EFFECT, 1);
        registerKind<zk::MergeChannels>(*m, zk::RENDER_PASS_CATEGORY_MIXER, 2);
        return m;
    }();
    return *instance;
}

// The printer indents text that sits between elements, so a kept document with stray text gains
// whitespace on every save: compare without line breaks and tabs.
std::string withoutLayout(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }), text.end());
    return text;
}

std::string written(zk::RenderPassChain& chain)
{
    zk::XmlPool pool;
    const zk::XmlNode* node = chain.writeState(pool, true);
    return node ? zk::XmlUtils::nodeToString(node) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document || !document->first_node())
        return 0;

    zk::RenderPassChain chain(&manager());
    chain.readState(document->first_node(), true);
    const std::string first = written(chain);

    zk::RenderPassChain again(&manager());
    const zk::XmlDocumentPtr reread = zk::XmlUtils::loadXmlFromString(first, false);
    if (!reread)
        std::abort();
    again.readState(reread->first_node(), false);
    if (again.getNumPasses() != chain.getNumPasses() || withoutLayout(written(again)) != withoutLayout(first))
        std::abort();

    // Edits on what was read.
    const int count = chain.getNumPasses();
    if (count > 0)
    {
        const uint8_t pick = data[size / 2];
        if (auto copied = chain.copy(pick % count))
            again.append(copied);
        chain.moveRenderPass(pick % count, count - 1 - pick % count);
        chain.swapRenderPassBetweenChains(again, 0, again.getNumPasses() - 1);
        chain.moveRenderPassToOtherChain(again, count - 1, pick);
        chain.extractLast(pick % 3);
        chain.removeAllPasses();
    }
    return 0;
}
