#pragma once

#include "tarnel/coreext/ZKParamParamLink.h"

#include "params/parameters/ZKParamContainer.h"

namespace zk {

// A link to point parameters that also offers one link per Set and one per Jump event of the
// linked points, named like the events, in point order. The containers are filled when the link
// is next moved to different points (not by the constructor's own link) and emptied when it is
// moved to anything else.
class ParamPointsLink : public ParamParamLink
{
public:
    ParamPointsLink(const std::string& name, std::shared_ptr<ParamBase> linked, ParamLinkChecker* checker);
    ~ParamPointsLink() override;

    ParamContainer& getSetParams() { return setParams; }
    ParamContainer& getJumpParams() { return jumpParams; }

    void pathChanged() override;

protected:
    void linkedParamChanged() override;

private:
    ParamContainer setParams{ "SetParams", true };
    ParamContainer jumpParams{ "JumpParams", true };
};

} // namespace zk
