#pragma once

#include "ZKMixer.h"
#include "gfx/ZKShaderProgram.h"

#include <memory>
#include <string>

namespace zk {

// Takes each of red, green, blue and alpha from input 0 (0), input 1 (1) or a blend, working on
// straight colour and premultiplying the result again.
class MergeChannels : public Mixer
{
public:
    static const char* const fsMergeChannels;

    MergeChannels();
    ~MergeChannels() override = default;

    static std::string classType() { return "MergeChannels"; }
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return "Merge Channels"; }
    std::string getClassUniqueId() const override { return classType(); }

    // Red, green, blue, alpha.
    void setChannels(const float* channels);

    void release() override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

    const std::shared_ptr<ParamRange>& getChannel(int index) const { return channels[size_t(index)]; }

private:
    std::shared_ptr<ParamRange> channels[4];
    ShaderProgram program;
};

} // namespace zk
