// A first init without a current context leaves the process without a cache for good: a later
// init with a context still answers false; flush and release are harmless in every state.
// (The cache made on a context is tested with the readers that use it, in the video tests.)

#include "gfx/renderer/ZKContext.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKCVOpenGLTextureCache.h"

#include <gtest/gtest.h>

namespace {

TEST(CVOpenGLTextureCache, NoCacheWithOrWithoutAContext)
{
    zk::CVOpenGLTextureCache& cache = zk::CVOpenGLTextureCache::getInstance();
    EXPECT_EQ(&cache, &zk::CVOpenGLTextureCache::getInstance());
    // Before any init.
    cache.flush();
    cache.release();
    EXPECT_FALSE(cache.hasBeenTried());
    EXPECT_EQ(cache.getCache(), nullptr);

    ASSERT_FALSE(zk::Context::isAnyContextActive());
    EXPECT_FALSE(cache.init());
    EXPECT_TRUE(cache.hasBeenTried());
    {
        zktest::ScopedGLContext gl;
        ASSERT_TRUE(gl.usable());
        EXPECT_FALSE(cache.init());
        cache.flush();
        EXPECT_EQ(cache.getCache(), nullptr);
        cache.release();
        EXPECT_FALSE(cache.init());
    }
    EXPECT_EQ(cache.getCache(), nullptr);
}

} // namespace
