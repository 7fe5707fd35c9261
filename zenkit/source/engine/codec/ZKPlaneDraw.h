#pragma once

// Drawing uploaded planes into the renderer's current render target with one of the renderer's
// built-in programs: the step shared by the decompressors whose frames need a shader to become
// RGBA (TLX YCoCg and UV maps, Hap YCoCg).

#include <functional>
#include <initializer_list>

namespace zk {

class Renderer;
class SamplerState;
class ShaderProgram;
class Texture;

struct PlaneBinding
{
    // The program's sampler uniform.
    const char* sampler;
    const Texture* texture;
};

// Binds each plane to the unit of its place in the list with that sampler state, sets
// "TexScroll1" and "TexScroll2" from scroll1 and scroll2, and draws the unit quad scaled to
// width x height in GUI pixel space; uniforms, when given, sets the program's other uniforms
// while it is bound. Leaves no program, texture or buffer bound. False (nothing
// drawn) when a plane is missing or has no GL texture, or the program cannot be bound.
bool drawPlanes(Renderer& renderer, ShaderProgram& program, std::initializer_list<PlaneBinding> planes,
                const Texture& scroll1, const Texture& scroll2, const SamplerState& state, float width,
                float height, const std::function<void(ShaderProgram&)>& uniforms = {});

// One texture as it is, texel for pixel from the target's first row, through the renderer's
// texture drawing without filtering (after clearing the target): how a frame uploaded as a single
// texture shows. False when the texture has no GL texture.
bool drawTextureAsIs(Renderer& renderer, const Texture& texture);

} // namespace zk
