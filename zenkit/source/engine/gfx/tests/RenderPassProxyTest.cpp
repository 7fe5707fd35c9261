// The stand-in for a pass of a missing type: what it reports from the kept element, that it
// writes the element back unchanged, and that the element outlives its document.

#include "core/text/ZKHash.h"
#include "gfx/effectlibrary/ZKRenderPassProxy.h"
#include "params/xml/ZKXmlTools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using zk::RenderPassProxy;
using zk::XmlUtils;

std::unique_ptr<RenderPassProxy> proxyOf(const std::string& text)
{
    auto doc = XmlUtils::loadXmlFromString(text, false);
    if (!doc || !doc->first_node())
        return nullptr;
    // The document goes at the end of this call; the proxy keeps its own copy.
    return std::make_unique<RenderPassProxy>(*doc->first_node());
}

TEST(RenderPassProxyTest, ReportsAndWritesBackTheSavedElement)
{
    const std::string saved = R"(<RenderPass name="Glow" type="FFGLEffect" uniqueId="GL42" baseType="Effect">)"
                              R"(<Params name="Params"><Param name="Amount" value="0.25"/></Params>)"
                              R"(<View name="View" folded="1"/></RenderPass>)";
    auto proxy = proxyOf(saved);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->getUniqueId(), "GL42");
    EXPECT_EQ(proxy->getDisplayName(), "Glow");
    EXPECT_FALSE(proxy->isFFGLPlugin());

    auto expected = XmlUtils::loadXmlFromString(saved, false);
    zk::XmlPool pool;
    const zk::XmlNode* written = proxy->writeState(pool, false);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(XmlUtils::compareNodes(written, expected->first_node())) << XmlUtils::nodeToString(written);
    EXPECT_TRUE(XmlUtils::compareNodes(proxy->getXmlNode(), expected->first_node()));
    // Its own parameters never show up: renaming the proxy changes nothing written.
    proxy->setName("Other", true);
    zk::XmlPool again;
    EXPECT_TRUE(XmlUtils::compareNodes(proxy->writeState(again, false), expected->first_node()));
}

TEST(RenderPassProxyTest, BareElementFallsBackToTheClassStrings)
{
    auto proxy = proxyOf("<RenderPass/>");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(RenderPassProxy::classType(), "RenderPassProxy");
    EXPECT_EQ(proxy->getUniqueId(), zk::hashed("RenderPassProxy"));
    EXPECT_EQ(proxy->getUniqueId(), "1093287276773270013");
    EXPECT_EQ(proxy->getDisplayName(), "Missing RenderPass");
    EXPECT_EQ(proxy->getClassDisplayStr(), "Missing RenderPass");
}

TEST(RenderPassProxyTest, FindsPluginElements)
{
    const struct
    {
        const char* text;
        bool plugin;
    } cases[] = {
        { R"(<RenderPass><FFGLPlugin uniqueId="X"/></RenderPass>)", true },
        { R"(<RenderPass type="DryWetEffect"><RenderPass dwType="Effect"><FFGLPlugin/></RenderPass></RenderPass>)", true },
        { R"(<RenderPass><Params><RenderPass><FFGLPlugin/></RenderPass></Params></RenderPass>)", false },
        { R"(<RenderPass><Params name="Params"/></RenderPass>)", false },
        { R"(<RenderPass FFGLPlugin="1"/>)", false },
    };
    for (const auto& c : cases)
    {
        auto proxy = proxyOf(c.text);
        ASSERT_TRUE(proxy) << c.text;
        EXPECT_EQ(proxy->isFFGLPlugin(), c.plugin) << c.text;
    }
}

} // namespace
