/*
 * Checks the process-wide facts about the graphics card. The vendor flags follow from a string
 * alone and need no GL. The rest needs a current context: one test asks for texture page sizes
 * before filloutGfxInfo has run, runs it, and then holds the stored values against what GL itself
 * answers. These values are shared by the whole process, so that test empties the page-size tables
 * itself and allows for extensions an earlier test may have filled in.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/renderer/ZKUniformBuffer.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKTexture.h"

#include <sstream>

namespace {

using zk::GfxInfo;

TEST(GfxInfo, VendorFlagsAreSubstringTests)
{
    const struct
    {
        const char* vendor;
        bool nvidia, ati, intel;
    } cases[] = {
        { "Intel Inc.", false, false, true },
        { "NVIDIA Corporation", true, true, false }, // "corporATIon"
        { "ATI Technologies Inc.", false, true, false },
        { "Mesa/X.org", false, false, false },
        { "", false, false, false },
    };
    for (const auto& c : cases)
    {
        // Each call has to clear what the last one set: the ATI row expects the NVIDIA flag to be
        // false again right after the NVIDIA row set it.
        GfxInfo::setVendorFlags(c.vendor);
        EXPECT_EQ(GfxInfo::ZK_GFX_CARD_IS_NVIDIA, c.nvidia) << c.vendor;
        EXPECT_EQ(GfxInfo::ZK_GFX_CARD_IS_ATI, c.ati) << c.vendor;
        EXPECT_EQ(GfxInfo::ZK_GFX_CARD_IS_INTEL, c.intel) << c.vendor;
    }
}

TEST(GfxInfo, PageSizesAndExtensionsComeFromTheContext)
{
    // Unfilled: an error and 64 for every format.
    zk::texturePageSizesX.clear();
    zk::texturePageSizesY.clear();
    // The extension list is not emptied here. If an earlier test has filled it, the extension
    // below may be found, so that check runs only on an empty list.
    const bool freshProcess = zk::getSupportedExtensions().empty();
    {
        zktest::LogCapture log;
        EXPECT_EQ(zk::getTexturePageWidth(GL_RGBA8), 64);
        EXPECT_EQ(zk::getTexturePageHeight(GL_RGBA8), 64);
        // The whole text is compared, the numbers in brackets included.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   "  ERROR: Escaped from error in getTexturePageWidth(199): Texture format unknown, "
                                   "page size should be filled in during filloutGfxInfo.",
                                   "  ERROR: Escaped from error in getTexturePageHeight(205): Texture format "
                                   "unknown, page size should be filled in during filloutGfxInfo." }));
        if (freshProcess)
        {
            EXPECT_FALSE(zk::isExtensionAvailable("GL_EXT_texture_compression_s3tc"));
        }
    }

    // Stays in scope to the end of the test, because the glGetIntegerv calls below need a current
    // context too.
    zktest::ScopedGLContext gl;
    ASSERT_TRUE(gl.usable());
    zk::filloutGfxInfo();
    {
        zktest::LogCapture log;
        EXPECT_EQ(zk::getTexturePageWidth(GL_RGBA8), 64);
        EXPECT_EQ(zk::getTexturePageHeight(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), 64);
        EXPECT_TRUE(log.lines().empty());
        // RGB16 and the float intensity format are not among the paged formats: every texture
        // of theirs asks twice and gets 64.
        zk::Texture t;
        t.create(10, 10, zk::Texture::RGB16I);
        EXPECT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(zk::Texture::getExpectedHardwareWidth(10, zk::Texture::I16F), 64u);
        EXPECT_EQ(log.lines().size(), 3u);
    }
    EXPECT_EQ(zk::texturePageSizesX.size(), 85u); // 89 listed, 4 listed twice

    EXPECT_TRUE(zk::isExtensionAvailable("GL_EXT_texture_compression_s3tc"));
    EXPECT_TRUE(zk::isExtensionAvailable("GL_ARB_texture_compression_rgtc"));
    EXPECT_FALSE(zk::isExtensionAvailable("GL_ZK_no_such_extension"));
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    EXPECT_EQ(zk::getSupportedExtensions().size(), size_t(count));
    // Reading words with >> swallows extra blanks, so doubled and trailing spaces are looked for
    // separately.
    const std::string& joined = zk::getExtensionsString();
    std::istringstream words(joined);
    std::vector<std::string> split;
    for (std::string w; words >> w;)
        split.push_back(w);
    EXPECT_EQ(split, zk::getSupportedExtensions());
    EXPECT_EQ(joined.find("  "), std::string::npos);
    EXPECT_NE(joined.back(), ' ');

    GLint renderbuffer = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    // The texture limit is held against the renderbuffer limit, not against GL_MAX_TEXTURE_SIZE.
    EXPECT_EQ(GfxInfo::ZK_MAX_TEXTURE_SIZE, renderbuffer);
    EXPECT_EQ(GfxInfo::ZK_MAX_TEXTURE_SIZE_DIV2, renderbuffer / 2);
    EXPECT_GE(GfxInfo::ZK_GL_VERSION_F, 4.1f);
    EXPECT_FALSE(GfxInfo::ZK_GL_RENDERER.empty());
    EXPECT_FALSE(GfxInfo::ZK_GL_SHADER_VERSION.empty());
    EXPECT_EQ(GfxInfo::MAX_UBO_SIZE, zk::UniformBuffer::getMaxBufferSize());
    EXPECT_EQ(GfxInfo::MAX_BOUND_UBOS_PER_STAGE, zk::UniformBuffer::getMaxBoundBuffers(true));
    // Texture storage became core in GL 4.2, so a 4.1 context, which passes the version check
    // above, can offer it only as an extension.
    EXPECT_TRUE(GfxInfo::SUPPORTS_TEXTURE_STORAGE);
}

} // namespace
