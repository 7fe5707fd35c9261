#include "effectlibrary/mixers/ZKMergeChannels.h"

#include "codec/ZKPlaneDraw.h"
#include "effectlibrary/shaders/ZKChannelShaders.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKRenderState.h"
#include "params/parameters/ZKParamView.h"
#include "params/style/ZKStyleManager.h"

namespace zk {

const char* const MergeChannels::fsMergeChannels = "#version 410\n" ZK_USED_AREA_SAMPLING R"GLSL(
uniform sampler2D Texture1;
uniform sampler2D Texture2;
uniform vec4 Channels;
in vec2 uv1;
in vec2 uv2;
out vec4 fragColor0;

vec4 straight(vec4 c)
{
    return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : c;
}

void main()
{
    vec4 c = mix(straight(sampleUsed(Texture1, uv1, TexScroll1)), straight(sampleUsed(Texture2, uv2, TexScroll2)), Channels);
    fragColor0 = vec4(clamp(c.rgb * c.a, 0.0, c.a), c.a);
}
)GLSL";

namespace {

const ParamView& channelView()
{
    static const ParamView view = ParamView(style::getClass(style::PERCENT_SLIDER))
                                      .with<style::value_multiplier>(100.0)
                                      .with<style::num_decimals>(2);
    return view;
}

} // namespace

MergeChannels::MergeChannels() : Mixer(2)
{
    setName(classType(), true);
    description = "Merge Channels";
    const char* names[4] = { "Red", "Green", "Blue", "Alpha" };
    for (size_t i = 0; i < 4; ++i)
    {
        channels[i] = params->addParamRange(names[i], 1.0, true);
        params->setViewForParam(channels[i], channelView(), false);
    }
}

void MergeChannels::setChannels(const float* values)
{
    for (size_t i = 0; i < 4; ++i)
        channels[i]->setValue(double(values[i]), ValueChangeInfo());
}

void MergeChannels::release()
{
    program.release();
    Mixer::release();
}

bool MergeChannels::init(Renderer& renderer)
{
    if (!program.loadString(vsTransform, fsMergeChannels))
        return false;
    return Mixer::init(renderer);
}

bool MergeChannels::render(Renderer& renderer)
{
    const TextureRef& first = getInput(0);
    const TextureRef& second = getInput(1);
    if (!first || !second || !begin(renderer))
        return false;
    const float amount = float(opacity->getValue());
    float mix[4];
    for (size_t i = 0; i < 4; ++i)
        mix[i] = float(channels[i]->getValue()) * amount;
    drawPlanes(renderer, program, { { "Texture1", first.get() }, { "Texture2", second.get() } }, *first, *second,
               SamplerState::getZKDefault(), float(width), float(height),
               [&](ShaderProgram& p) { p.setVec4("Channels", mix); });
    end(renderer);
    return true;
}

} // namespace zk
