#pragma once

#include "gfx/ZKGLCalls.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/renderer/ZKRenderState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zktemp {
class Texture;
}

namespace zk {

class IndexBuffer;
class ShaderProgram;
class Texture;
class VertexBuffer;

// One GL sampler object and the sampler state it has been given.
class SamplerObject : public GfxObject
{
public:
    explicit SamplerObject(const GLCalls& gl = GLCalls::direct());
    ~SamplerObject() override;

    // (Re)creates the GL object, which starts in GL's default state. False when GL gives no name.
    bool init();
    void release() override;
    // Sets only the parameters that differ from the recorded state.
    void setState(const SamplerState& state);

    uint32_t getGLID() const { return name; }
    const SamplerState& getState() const { return state; }

private:
    const GLCalls* gl;
    uint32_t name = 0;
    SamplerState state;
};

// The GL state cache of one context: render state, bound program, 2D textures per unit with one
// shared sampler object per distinct sampler state, and the bound vertex and index buffers. Each
// setter compares with the cache and calls GL only for what differs, so repeated draws with the
// same state cost no GL call. It stays right only while every change of that state in its context
// goes through it; after foreign GL code, assumeDefaultContextState resynchronises it. Owned by the
// renderer; used on the thread whose context is current; no locks.
class RenderContext
{
public:
    explicit RenderContext(const GLCalls& gl = GLCalls::direct());
    ~RenderContext();

    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Sizes the texture and sampler slots from GL_MAX_TEXTURE_IMAGE_UNITS and assumes the default
    // state. Always true.
    bool initialize();
    // Forgets every binding, takes the context-default render state as current and makes GL match
    // it (depth test enabled, always passing).
    void assumeDefaultContextState();
    // Unbinds everything, applies the context-default render state and makes unit 0 active.
    void toDefaultContextState();

    void setRenderState(const RenderState& state);
    const RenderState& getCurrentRenderState() const { return currentState; }

    // False when the program has no GL program.
    bool bindShader(ShaderProgram& program);
    void unbindShader();
    ShaderProgram* getActiveShader() const { return activeShader; }

    // Binds a 2D texture on a unit with the sampler object of that state; name 0 unbinds the
    // texture and the unit's sampler. False for a unit beyond the context's count.
    bool bind2DTexture(uint32_t unit, uint32_t name, const SamplerState& state);
    // False for a texture without GL name.
    bool bind2DTexture(uint32_t unit, const Texture& texture, const SamplerState& state);
    // Binds to the texture's own target (a 2D array, for instance). The 2D slot of the unit is
    // left as it is, since the two targets are separate bindings.
    bool bindTexture(uint32_t unit, const zktemp::Texture& texture, const SamplerState& state);
    void unbind2DTextures();
    void ensureSamplerActive(uint32_t unit);
    void ensureSamplerState(uint32_t unit, const SamplerState& state);
    // The cached sampler object of that state, made on first use; the cache only grows until
    // release.
    SamplerObject* findOrCreateSamplerObject(const SamplerState& state);

    // Binds the array buffer and points its format's enabled attributes at offset + their place in
    // the vertex. A buffer bound already (until unbindVBOs) is not specified again, whatever the
    // offset. False without GL name.
    bool bindVBO(const VertexBuffer& buffer, uint64_t offset);
    bool bindIBO(const IndexBuffer& buffer);
    void unbindVBOs();
    void unbindIBO();
    void unbindBuffers();
    // Shader, textures and buffers.
    void unbindAll();

    // The active texture unit.
    uint32_t getActiveSampler() const { return activeUnit; }
    uint32_t getNumTextureUnits() const { return static_cast<uint32_t>(boundTextures.size()); }
    // 0 beyond the unit count.
    uint32_t getBoundTexture(uint32_t unit) const;
    SamplerObject* getBoundSampler(uint32_t unit) const;
    // Bound on any unit.
    bool isTextureBound(uint32_t name) const;
    size_t getNumSamplerObjects() const { return samplerCache.size(); }

    // Releases and drops every cached sampler object (the units forget them too).
    void release();

    // Checking hooks: nothing is checked.
    void validateCurrentState() const {}

private:
    struct BoundVertexBuffer
    {
        const VertexBuffer* buffer;
        uint32_t name;
        // Bit n: location n was enabled (the locations are the six vertex attributes).
        uint32_t enabledLocations;
    };

    const GLCalls* gl;
    uint32_t activeUnit = 0;
    ShaderProgram* activeShader = nullptr;
    uint32_t activeProgramName = 0;
    std::vector<uint32_t> boundTextures;
    std::vector<SamplerObject*> boundSamplers;
    std::vector<BoundVertexBuffer> boundVertexBuffers;
    const IndexBuffer* boundIndexBuffer = nullptr;
    uint32_t boundIndexBufferName = 0;
    RenderState currentState;
    std::vector<std::unique_ptr<SamplerObject>> samplerCache;
};

inline void validateProgramIsCurrent(const RenderContext&) {}
inline void validateSamplerIsCurrent(const RenderContext&) {}
inline void validateTexturesAreCurrent(const RenderContext&) {}
inline void validateVBOIsCurrent(const RenderContext&) {}
inline void validateIBOIsCurrent(const RenderContext&) {}
inline void validateRenderStateIsCurrent(const RenderContext&) {}

} // namespace zk
