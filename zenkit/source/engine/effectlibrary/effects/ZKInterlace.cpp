/*
 * Draws one frame from two pictures bound to a single shader, input 0 as the even field and input
 * 1 as the odd one. init loads the program, render checks the inputs, draws and closes the pass,
 * and release frees the program before the base class lets go of its own resources.
 */
#include "effectlibrary/effects/ZKInterlace.h"

#include "codec/ZKPlaneDraw.h"
#include "core/text/ZKHash.h"
#include "core/ZKLogger.h"
#include "effectlibrary/shaders/ZKInterlaceShaders.h"
#include "gfx/ZKShaders.h"
#include "gfx/effectlibrary/ZKPassStrings.h"
#include "gfx/renderer/ZKRenderState.h"

namespace zk {

ZK_PASS_STRINGS(Interlace, "Interlace", "Interlace", hashed(classType()))

Interlace::Interlace() : Effect(2)
{
    setName(classType(), true);
    description = "Interlace effect";
}

void Interlace::release()
{
    program.release();
    Effect::release();
}

bool Interlace::init(Renderer& renderer)
{
    if (!program.loadString(vsTransform, fsInterlace))
        return false;
    return Effect::init(renderer);
}

bool Interlace::render(Renderer& renderer)
{
    // Both inputs are checked before begin, so these failures can return without a matching end.
    const TextureRef first = getInput(0);
    const TextureRef second = getInput(1);
    if (!first)
    {
        logPrint(ERROR, "Interlace effect needs two inputs, 0 have been provided.");
        return false;
    }
    if (!second)
    {
        logPrint(ERROR, "Interlace effect needs two inputs, 1 has been provided.");
        return false;
    }
    if (!begin(renderer))
        return false;
    const float rows = float(first->getHardwareHeight());
    // Sampling is unfiltered so that neighbouring rows of a field do not blend into each other.
    drawPlanes(renderer, program, { { "evenField", first.get() }, { "oddField", second.get() } }, *first, *second,
               SamplerState::getZKNoFilter(), float(width), float(height),
               [rows](ShaderProgram& p) { p.setFloat("height", rows); });
    end(renderer);
    return true;
}

} // namespace zk
