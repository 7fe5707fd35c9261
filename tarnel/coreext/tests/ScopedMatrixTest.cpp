#include "tarnel/coreext/ZKCoreUtilities.h"

#include "gfx/tests/RendererTestSupport.h"

#include <gtest/gtest.h>

namespace {

using ScopedMatrixTest = zktest::RendererFixture;

// Each way of ending the guard pops the stack exactly once: the world matrix set inside is gone
// and the one from before is back, and the stack is as deep as before.
TEST_F(ScopedMatrixTest, PopsOnce)
{
    const struct
    {
        const char* name;
        int endScopes;
    } cases[] = { { "end, then destroy", 1 }, { "destroy alone", 0 }, { "two ends", 2 } };
    zk::Matrix4x4 outer;
    outer.translate(3.0f, 4.0f, 0.0f);
    renderer().setWorldMatrix(outer);
    // One more level below, so that a second pop would show in the depth.
    renderer().pushMatrix();
    const zk::Matrix4x4 before = renderer().getMatrixStack().getWorldMatrix();
    const size_t depth = renderer().getMatrixStack().size();
    for (const auto& c : cases)
    {
        {
            zk::ScopedMatrix guard(renderer());
            EXPECT_EQ(renderer().getMatrixStack().size(), depth + 1) << c.name;
            zk::Matrix4x4 inner;
            inner.translate(-10.0f, 2.0f, 1.0f);
            renderer().setWorldMatrix(inner);
            EXPECT_FALSE(renderer().getMatrixStack().getWorldMatrix() == before) << c.name;
            for (int i = 0; i < c.endScopes; ++i)
                guard.endScope();
        }
        EXPECT_EQ(renderer().getMatrixStack().size(), depth) << c.name;
        EXPECT_TRUE(renderer().getMatrixStack().getWorldMatrix() == before) << c.name;
    }
    renderer().popMatrix();
}

} // namespace
