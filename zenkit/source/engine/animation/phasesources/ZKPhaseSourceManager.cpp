/*
 * Builds the frame rate parameter that SMPTE phase sources fetch and listen to, and excludes it
 * from saved state.
 */
#include "animation/phasesources/ZKPhaseSourceManager.h"

#include "params/parameters/ZKParameter.h"

namespace zk {

PhaseSourceManager::PhaseSourceManager()
    : smpteFrameRate(std::make_shared<Param<FrameRate>>("SmpteFrameRate", FrameRate(25, 1)))
{
    smpteFrameRate->setStorage(XmlCapable::STORAGE_NEVER);
}

PhaseSourceManager::~PhaseSourceManager() = default;

} // namespace zk
