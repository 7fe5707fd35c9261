#pragma once

#include "gfx/ZKShaderProgram.h"
#include "ZKEffect.h"
#include "ZKMixer.h"

#include <string>

namespace zk {

// Small passes that each run one fragment shader over their input to change how pixels are
// stored. Each owns one shader program; init builds it, release frees it. Render thread only.
// The class strings are stable: saved chains refer to them.

// Grey by 0.30 r + 0.59 g + 0.11 b; alpha untouched.
class ToLuminosity : public Effect
{
public:
    ToLuminosity();
    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }
    void release() override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

private:
    ShaderProgram program{ true };
};

// Red spread to all four channels; the output keeps 16 bits for a 2-byte input.
class RedToIntensity : public Effect
{
public:
    RedToIntensity();
    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }
    void release() override;
    // RGBA16I for an input of 2 bytes per pixel, RGBA8 for any other input, the default without.
    TextureFormat getTextureFormat() const override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

private:
    ShaderProgram program{ true };
};

// Alpha raised to at least the largest colour component. Replaces the target's pixels.
class AlphaLimiter : public Effect
{
public:
    AlphaLimiter();
    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }
    void release() override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

private:
    ShaderProgram program{ true };
};

// Colour multiplied by alpha. Replaces the target's pixels.
class Premultiply : public Effect
{
public:
    Premultiply();
    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }
    void release() override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

private:
    ShaderProgram program{ true };
};

// The plain mixer: input 1 over input 0 at the mixer's opacity (premultiplied "over"), or in
// transition mode a linear cross-fade from input 0 to input 1.
class Alpha : public Mixer
{
public:
    Alpha();
    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }
    std::string getShortDisplayName() const override { return "Alph"; }
    void release() override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

private:
    ShaderProgram program{ true };
};

} // namespace zk
