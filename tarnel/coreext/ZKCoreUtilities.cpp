/*
 * Looks for a phase source on a parameter's animator, or on that of its linked parameter, and
 * pairs a matrix push with one pop.
 */
#include "tarnel/coreext/ZKCoreUtilities.h"

#include "tarnel/coreext/ZKParamParamLink.h"
#include "gfx/renderer/ZKRenderer.h"

namespace zk {

bool paramHasPhaseSource(const ParamBase& param)
{
    if (const auto* link = dynamic_cast<const ParamParamLink*>(&param))
    {
        // The local shared_ptr keeps the linked parameter alive during the query.
        const std::shared_ptr<ParamBase> linked = link->getLinkedParam(false);
        return linked && linked->getAnimator().hasPhaseSource<PhaseSource>();
    }
    return param.getAnimator().hasPhaseSource<PhaseSource>();
}

bool paramHasPhaseSource(const ParamBase* param)
{
    return param && paramHasPhaseSource(*param);
}

ScopedMatrix::ScopedMatrix(Renderer& target) : renderer(target)
{
    renderer.pushMatrix();
}

ScopedMatrix::~ScopedMatrix()
{
    endScope();
}

void ScopedMatrix::endScope()
{
    // The destructor comes here too; a second pop would remove an outer scope's matrix.
    if (ended)
        return;
    renderer.popMatrix();
    ended = true;
}

} // namespace zk
