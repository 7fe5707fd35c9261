/*
 * Draws input 0 with a shader that fills both rows of a pair from a single row of one field. The
 * constructor publishes the field order as a parameter, init loads the program, and render reads
 * the parameter on each call, so a new order applies to the next drawn frame without a reload.
 */
#include "effectlibrary/effects/ZKDeinterlace.h"

#include "codec/ZKPlaneDraw.h"
#include "core/text/ZKHash.h"
#include "effectlibrary/shaders/ZKInterlaceShaders.h"
#include "gfx/ZKShaders.h"
#include "gfx/effectlibrary/ZKPassStrings.h"
#include "gfx/renderer/ZKRenderState.h"

#include <algorithm>

namespace zk {

ZK_PASS_STRINGS(Deinterlace, "Deinterlace", "Deinterlace", hashed(classType()))

Deinterlace::Deinterlace() : Effect(1)
{
    setName(classType(), true);
    description = "Deinterlace effect";
    fieldOrder = std::make_shared<ParamChoice<int>>("Field order", UpperFieldFirst, UpperFieldFirst);
    fieldOrder->addChoice("Even / upper field first", UpperFieldFirst);
    fieldOrder->addChoice("Odd / lower field first", LowerFieldFirst);
    params->addParam(fieldOrder, true);
}

void Deinterlace::release()
{
    program.release();
    Effect::release();
}

bool Deinterlace::init(Renderer& renderer)
{
    if (!program.loadString(vsTransform, fsDeinterlace))
        return false;
    return Effect::init(renderer);
}

bool Deinterlace::render(Renderer& renderer)
{
    if (!begin(renderer))
        return false;
    const TextureRef input = getInput(0);
    if (!input)
    {
        // begin has already succeeded here, so this exit needs its own end.
        end(renderer);
        return false;
    }
    const bool lowerFirst = fieldOrder->getValue() == LowerFieldFirst;
    // The cast to int comes before the subtraction, so a height of 0 gives -1, raised to 0,
    // instead of wrapping around.
    const int lastRow = std::max(int(input->getHeight()) - 1, 0);
    const int lastColumn = std::max(int(input->getWidth()) - 1, 0);
    drawPlanes(renderer, program, { { "inputTexture", input.get() } }, *input, *input, SamplerState::getZKDefault(),
               float(width), float(height), [&](ShaderProgram& p) {
                   // With the upper field first, rows 4 and 5 both read row 5 (4 + 1 and 5 + 0);
                   // with the lower field first both read row 4 (4 + 0 and 5 - 1).
                   p.setInt("evenOffset", lowerFirst ? 0 : 1);
                   p.setInt("oddOffset", lowerFirst ? -1 : 0);
                   p.setInt("lastRow", lastRow);
                   p.setInt("lastColumn", lastColumn);
               });
    end(renderer);
    return true;
}

} // namespace zk
