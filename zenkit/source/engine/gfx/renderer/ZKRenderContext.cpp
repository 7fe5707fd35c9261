/*
 * Filters GL calls through a record of what is bound and set. A 2D texture bind first settles the
 * unit's sampler, taken from samplerCache by its state, then selects the unit and binds the
 * texture. initialize has to run first, since until it sizes the per-unit arrays every texture
 * bind is refused. Shaders and buffers are recorded by address and GL name together, so one remade
 * at the same address under a new name is bound again. unbindAll clears the bindings, while
 * release drops only the sampler objects.
 */
#include "gfx/renderer/ZKRenderContext.h"

#include "gfx/ZKShaderProgram.h"
#include "gfx/renderer/ZKIndexBuffer.h"
#include "gfx/renderer/ZKVertexBuffer.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureArray.h"

#include <algorithm>

namespace zk {

SamplerObject::SamplerObject(const GLCalls& calls) : gl(&calls) {}

SamplerObject::~SamplerObject()
{
    // A destructor never dispatches to a derived override; the qualified call shows which release
    // runs.
    SamplerObject::release();
}

bool SamplerObject::init()
{
    release();
    GLuint created = 0;
    gl->genSamplers(1, &created);
    name = created;
    // The record must equal what a new GL sampler holds, or setState would skip a parameter that
    // GL has differently.
    state = SamplerState::getContextDefault();
    return name != 0;
}

void SamplerObject::release()
{
    if (name != 0)
    {
        gl->deleteSamplers(1, &name);
        name = 0;
    }
    state = SamplerState::getContextDefault();
    GfxObject::release();
}

void SamplerObject::setState(const SamplerState& wanted)
{
    // An object GL never made takes no parameters.
    if (name != 0)
    {
        if (wanted.getMinFilter() != state.getMinFilter())
            gl->samplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                                  static_cast<GLint>(TextureFilterToGLType[wanted.getMinFilter()]));
        if (wanted.getMagFilter() != state.getMagFilter())
            gl->samplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                                  static_cast<GLint>(TextureFilterToGLType[wanted.getMagFilter()]));
        // TextureWrapToGLType has entries for these two modes only; another value is recorded
        // below but not sent.
        if (wanted.getXWrap() != state.getXWrap() && (wanted.getXWrap() == TW_CLAMP_TO_EDGE || wanted.getXWrap() == TW_REPEAT))
            gl->samplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(TextureWrapToGLType[wanted.getXWrap()]));
        if (wanted.getYWrap() != state.getYWrap() && (wanted.getYWrap() == TW_CLAMP_TO_EDGE || wanted.getYWrap() == TW_REPEAT))
            gl->samplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(TextureWrapToGLType[wanted.getYWrap()]));
    }
    // Recorded even without a GL object, since findOrCreateSamplerObject finds cached objects by
    // this state.
    state = wanted;
}

RenderContext::RenderContext(const GLCalls& calls) : gl(&calls) {}

RenderContext::~RenderContext() = default;

bool RenderContext::initialize()
{
    GLint units = 0;
    gl->getIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // One slot per unit; the array sizes are also the bounds that the bind methods test.
    boundTextures.assign(size_t(std::max(units, 0)), 0);
    boundSamplers.assign(size_t(std::max(units, 0)), nullptr);
    assumeDefaultContextState();
    return true;
}

void RenderContext::assumeDefaultContextState()
{
    // Only the depth test and its function are sent to GL. The bindings and other settings are
    // just recorded as default, so GL has to be in that state already.
    activeUnit = 0;
    activeShader = nullptr;
    activeProgramName = 0;
    std::fill(boundTextures.begin(), boundTextures.end(), 0);
    std::fill(boundSamplers.begin(), boundSamplers.end(), nullptr);
    boundVertexBuffers.clear();
    boundIndexBuffer = nullptr;
    boundIndexBufferName = 0;
    currentState = RenderState::getContextDefault();
    // The default state writes depth with an always-passing test; the test itself stays on.
    gl->enable(GL_DEPTH_TEST);
    gl->depthFunc(GL_ALWAYS);
}

void RenderContext::toDefaultContextState()
{
    unbindAll();
    setRenderState(RenderState::getContextDefault());
    // Unbinding textures may move the active unit, so unit 0 is selected last.
    ensureSamplerActive(0);
}

void RenderContext::setRenderState(const RenderState& s)
{
    // This refers to the cache itself, so currentState may be overwritten only after the last
    // comparison.
    const RenderState& c = currentState;
    if (s.fillMode != c.fillMode)
        gl->polygonMode(GL_FRONT_AND_BACK, FillModeToGLType[s.fillMode]);
    if (s.cullMode != c.cullMode)
    {
        // The modes differ here, so coming from CM_NONE means that culling is wanted and was off.
        // Between the two front modes only the winding changes.
        if (c.cullMode == CM_NONE)
            gl->enable(GL_CULL_FACE);
        if (s.cullMode == CM_FRONT_CW)
            gl->frontFace(GL_CW);
        else if (s.cullMode == CM_FRONT_CCW)
            gl->frontFace(GL_CCW);
        else
        {
            gl->disable(GL_CULL_FACE);
            // Counter-clockwise is GL's default winding, so CM_NONE leaves both settings as in a
            // new context.
            gl->frontFace(GL_CCW);
        }
    }
    if (s.blending != c.blending)
    {
        if (s.blending)
            gl->enable(GL_BLEND);
        else
            gl->disable(GL_BLEND);
    }
    if (s.blendEquation != c.blendEquation)
        gl->blendEquation(BlendEquationToGLType[s.blendEquation]);
    if (s.sourceColorFactor != c.sourceColorFactor || s.sourceAlphaFactor != c.sourceAlphaFactor ||
        s.targetColorFactor != c.targetColorFactor || s.targetAlphaFactor != c.targetAlphaFactor)
    {
        // glBlendFunc sets colour and alpha alike, so it serves only when both factor pairs agree.
        if (s.sourceColorFactor == s.sourceAlphaFactor && s.targetColorFactor == s.targetAlphaFactor)
            gl->blendFunc(BlendFactorSourceToGLType[s.sourceColorFactor], BlendFactorTargetToGLType[s.targetColorFactor]);
        else
            gl->blendFuncSeparate(BlendFactorSourceToGLType[s.sourceColorFactor],
                                  BlendFactorTargetToGLType[s.targetColorFactor],
                                  BlendFactorSourceToGLType[s.sourceAlphaFactor],
                                  BlendFactorTargetToGLType[s.targetAlphaFactor]);
    }
    if (s.depthWrite != c.depthWrite)
        gl->depthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    if (s.depthFunc != c.depthFunc)
        gl->depthFunc(DepthFuncToGLType[s.depthFunc]);
    if (s.colorWriteRed != c.colorWriteRed || s.colorWriteGreen != c.colorWriteGreen ||
        s.colorWriteBlue != c.colorWriteBlue || s.colorWriteAlpha != c.colorWriteAlpha)
        gl->colorMask(s.colorWriteRed, s.colorWriteGreen, s.colorWriteBlue, s.colorWriteAlpha);
    currentState = s;
}

bool RenderContext::bindShader(ShaderProgram& program)
{
    const uint32_t name = program.getProgram();
    if (name == 0)
        return false;
    // The name is compared too: a program linked again since it was bound is a new GL program.
    if (activeShader != &program || activeProgramName != name)
    {
        gl->useProgram(name);
        activeShader = &program;
        activeProgramName = name;
    }
    return true;
}

void RenderContext::unbindShader()
{
    if (!activeShader)
        return;
    gl->useProgram(0);
    activeShader = nullptr;
    activeProgramName = 0;
}

bool RenderContext::bind2DTexture(uint32_t unit, uint32_t name, const SamplerState& state)
{
    if (unit >= boundTextures.size())
        return false;
    if (name != 0)
    {
        // glBindSampler takes the unit as an argument, so the sampler can change without moving
        // the active unit, even when the texture stays the same.
        ensureSamplerState(unit, state);
    }
    else if (boundSamplers[unit])
    {
        gl->bindSampler(unit, 0);
        boundSamplers[unit] = nullptr;
    }
    if (boundTextures[unit] == name)
        return true;
    // glBindTexture acts on the active unit, so that is selected first: for unit 3 with unit 0
    // active, GL_TEXTURE0 + 3 is activated and stays active afterwards.
    ensureSamplerActive(unit);
    gl->bindTexture(GL_TEXTURE_2D, name);
    boundTextures[unit] = name;
    return true;
}

bool RenderContext::bind2DTexture(uint32_t unit, const Texture& texture, const SamplerState& state)
{
    if (texture.getGLName() == 0)
        return false;
    return bind2DTexture(unit, texture.getGLName(), state);
}

bool RenderContext::bindTexture(uint32_t unit, const zktemp::Texture& texture, const SamplerState& state)
{
    if (texture.getId() == 0 || unit >= boundTextures.size())
        return false;
    // No texture name is compared or stored here, so each call binds again and isTextureBound does
    // not see this texture.
    ensureSamplerState(unit, state);
    ensureSamplerActive(unit);
    gl->bindTexture(texture.getTarget(), texture.getId());
    return true;
}

void RenderContext::unbind2DTextures()
{
    // Name 0 clears both texture and sampler; the state passed along is not looked at in that
    // case.
    for (uint32_t unit = 0; unit < boundTextures.size(); ++unit)
        bind2DTexture(unit, 0, SamplerState::getZKDefault());
}

void RenderContext::ensureSamplerActive(uint32_t unit)
{
    if (activeUnit == unit)
        return;
    gl->activeTexture(GL_TEXTURE0 + unit);
    activeUnit = unit;
}

void RenderContext::ensureSamplerState(uint32_t unit, const SamplerState& state)
{
    if (unit >= boundSamplers.size())
        return;
    if (boundSamplers[unit] && boundSamplers[unit]->getState() == state)
        return;
    SamplerObject* sampler = findOrCreateSamplerObject(state);
    gl->bindSampler(unit, sampler->getGLID());
    // The units hold plain pointers to the cached objects. They stay valid while samplerCache
    // grows because each object is allocated on its own.
    boundSamplers[unit] = sampler;
}

SamplerObject* RenderContext::findOrCreateSamplerObject(const SamplerState& state)
{
    for (const auto& sampler : samplerCache)
        if (sampler->getState() == state)
            return sampler.get();
    // One that GL refused is cached all the same (name 0): asking again would fail again.
    auto sampler = std::make_unique<SamplerObject>(*gl);
    // init has to come first: it resets the recorded state, and setState on an object without a
    // name sends nothing to GL.
    sampler->init();
    sampler->setState(state);
    samplerCache.push_back(std::move(sampler));
    return samplerCache.back().get();
}

bool RenderContext::bindVBO(const VertexBuffer& buffer, uint64_t offset)
{
    const uint32_t name = buffer.getGLName();
    if (name == 0)
        return false;
    // The name is compared as well because a buffer made again keeps its address but may have a
    // new GL name.
    for (const BoundVertexBuffer& bound : boundVertexBuffers)
        if (bound.buffer == &buffer && bound.name == name)
            return true;

    BoundVertexBuffer bound{ &buffer, name, 0 };
    // The attribute calls below capture the buffer bound at that moment, so the bind precedes them
    // and their pointer argument is a byte offset into it.
    gl->bindBuffer(GL_ARRAY_BUFFER, name);
    const VertexFormat& format = buffer.getVertexFormat();
    const GLsizei stride = static_cast<GLsizei>(format.getVertexSize());
    // For positions and uvs of two floats each at offset 0, the stride is 16 and the attributes
    // start at 0 and 8.
    uint64_t pointer = offset;
    for (uint32_t i = 0; i < format.getNumAttributes(); ++i)
    {
        const VertexAttribute* attribute = format.getAttribute(i);
        if (attribute->enabled)
        {
            const GLuint location = static_cast<GLuint>(attribute->location);
            const GLenum type = VertexAttributeTypeToGLType(attribute->componentType);
            const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(pointer));
            gl->enableVertexAttribArray(location);
            if (attribute->componentType == VAT_FLOAT || attribute->componentType == VAT_DOUBLE)
                gl->vertexAttribPointer(location, attribute->componentCount, type, GL_FALSE, stride, at);
            else
                gl->vertexAttribIPointer(location, attribute->componentCount, type, stride, at);
            // The mask has 32 bits, and a shift by 32 or more would be undefined.
            if (location < 32)
                bound.enabledLocations |= 1u << location;
        }
        // A disabled attribute keeps its bytes in the vertex.
        pointer += attribute->getSize();
    }
    // The locations are kept so that unbinding never reads a buffer that may be gone by then.
    boundVertexBuffers.push_back(bound);
    return true;
}

bool RenderContext::bindIBO(const IndexBuffer& buffer)
{
    const uint32_t name = buffer.getGLName();
    if (name == 0)
        return false;
    // GL keeps the index buffer binding in the vertex array object, so this record holds only
    // while the same one stays bound.
    if (boundIndexBuffer == &buffer && boundIndexBufferName == name)
        return true;
    gl->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    boundIndexBuffer = &buffer;
    boundIndexBufferName = name;
    return true;
}

void RenderContext::unbindVBOs()
{
    if (boundVertexBuffers.empty())
        return;
    // Attributes left enabled would still be fetched by the next draw, even one whose format lacks
    // them.
    for (const BoundVertexBuffer& bound : boundVertexBuffers)
        for (uint32_t location = 0; location < 32; ++location)
            if (bound.enabledLocations & (1u << location))
                gl->disableVertexAttribArray(location);
    gl->bindBuffer(GL_ARRAY_BUFFER, 0);
    boundVertexBuffers.clear();
}

void RenderContext::unbindIBO()
{
    if (!boundIndexBuffer)
        return;
    gl->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    boundIndexBuffer = nullptr;
    boundIndexBufferName = 0;
}

void RenderContext::unbindBuffers()
{
    unbindVBOs();
    unbindIBO();
}

void RenderContext::unbindAll()
{
    unbindShader();
    unbind2DTextures();
    unbindBuffers();
}

uint32_t RenderContext::getBoundTexture(uint32_t unit) const
{
    return unit < boundTextures.size() ? boundTextures[unit] : 0;
}

SamplerObject* RenderContext::getBoundSampler(uint32_t unit) const
{
    return unit < boundSamplers.size() ? boundSamplers[unit] : nullptr;
}

bool RenderContext::isTextureBound(uint32_t name) const
{
    // Name 0 is found as soon as one unit has no 2D texture.
    return std::find(boundTextures.begin(), boundTextures.end(), name) != boundTextures.end();
}

void RenderContext::release()
{
    // The units are cleared before the cache because they point to its objects. GL unbinds a
    // sampler of the current context when it is deleted, so record and GL agree.
    std::fill(boundSamplers.begin(), boundSamplers.end(), nullptr);
    for (const auto& sampler : samplerCache)
        sampler->release();
    samplerCache.clear();
}

} // namespace zk
