/*
 * Runs the straight-alpha scan on input 0 between the pass's begin and end; the result stays in
 * the scan member, which the getters read until the next reset.
 */
#include "gfx/effectlibrary/ZKIsDefinitelyStraightEffect.h"

#include "core/text/ZKHash.h"
#include "gfx/effectlibrary/ZKPassStrings.h"

namespace zk {

ZK_PASS_STRINGS(IsDefinitelyStraightEffect, "IsDefinitelyStraightEffect", "IsDefinitelyStraightEffect",
                hashed(classType()))

IsDefinitelyStraightEffect::IsDefinitelyStraightEffect() : Effect(1)
{
    setName(classType(), true);
    description = "Test to see if a texture is definitely straight";
}

bool IsDefinitelyStraightEffect::init(Renderer& renderer)
{
    scan.reset();
    return Effect::init(renderer);
}

bool IsDefinitelyStraightEffect::render(Renderer& renderer)
{
    const TextureRef input = getInput(0);
    if (!input)
        return false;
    // Reset only after the input check, so a frame without input leaves the earlier result
    // readable.
    scan.reset();
    if (!begin(renderer))
        return false;
    // The copy draws into a target of its own, pushed over this pass's one.
    const bool scanned = scan.run(renderer, *input);
    // Runs after a failed scan too, to pair the successful begin.
    end(renderer);
    return scanned;
}

} // namespace zk
