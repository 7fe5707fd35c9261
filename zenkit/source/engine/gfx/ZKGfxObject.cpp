/*
 * Passes GPU objects to the root's GfxObjectManager if there is one, and otherwise drops them on
 * the calling thread.
 */
#include "gfx/ZKGfxObject.h"

#include "core/ZKZenkit.h"
#include "gfx/ZKGfxObjectManager.h"

namespace zk {

namespace {

GfxObjectManager* rootManager()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getGfxObjectManager() : nullptr;
}

} // namespace

void GfxObject::deleteUsingManager(GfxObject* object)
{
    if (!object)
        return;
    if (GfxObjectManager* manager = rootManager())
        manager->addForDeletion(object);
    else
        delete object;
}

void deleteSharedUsingManager(std::shared_ptr<GfxObject> object)
{
    if (!object)
        return;
    // Without a manager the reference simply ends with this call, so any other owner keeps the
    // object alive.
    if (GfxObjectManager* manager = rootManager())
        manager->addForDeletion(std::move(object));
}

} // namespace zk
