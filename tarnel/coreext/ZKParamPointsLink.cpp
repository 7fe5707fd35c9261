/*
 * Keeps the per-event links in step with the points that the link targets. Whenever the target
 * changes, both containers are emptied and refilled with plain links to the new points' Jump and
 * Set parameters; a path change is handed on to both.
 */
#include "tarnel/coreext/ZKParamPointsLink.h"

#include "tarnel/coreext/ZKParamPoints.h"

namespace zk {

ParamPointsLink::ParamPointsLink(const std::string& name, std::shared_ptr<ParamBase> linked, ParamLinkChecker* checker)
    : ParamParamLink(name, std::move(linked), checker)
{
}

ParamPointsLink::~ParamPointsLink() = default;

void ParamPointsLink::linkedParamChanged()
{
    // Clearing comes before the cast, so a target that is not points leaves both containers empty.
    setParams.clearParams(true);
    jumpParams.clearParams(true);
    const auto points = std::dynamic_pointer_cast<ParamPoints>(getLinkedParam(false));
    if (!points)
        return;
    const size_t n = static_cast<size_t>(points->getNumPoints());
    for (size_t i = 0; i < n; ++i)
    {
        const auto jump = points->getJumpParam(i);
        jumpParams.insertParam(std::make_shared<ParamParamLink>(jump->getName(), jump, nullptr), ParamContainer::atEnd,
                               true);
    }
    for (size_t i = 0; i < n; ++i)
    {
        const auto set = points->getSetParam(i);
        setParams.insertParam(std::make_shared<ParamParamLink>(set->getName(), set, nullptr), ParamContainer::atEnd,
                              true);
    }
}

void ParamPointsLink::pathChanged()
{
    ParamParamLink::pathChanged();
    setParams.setPath(getPath(), false);
    jumpParams.setPath(getPath(), false);
}

} // namespace zk
