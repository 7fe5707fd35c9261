/*
 * Copies, edits and walks an owned list of frames and masks. No empty pointer gets in, because
 * addAffectable refuses it, and so copying and visiting dereference members without a test.
 */
#include "affector/ZKAffectableGroup.h"

#include "affector/visitors/ZKVisitorAffectable.h"
#include "core/ZKLogger.h"

#include <algorithm>

namespace zk {

AffectableGroup::AffectableGroup(const AffectableGroup& other)
{
    affectables.reserve(other.affectables.size());
    for (const std::unique_ptr<Affectable>& affectable : other.affectables)
        affectables.push_back(affectable->clone());
}

AffectableGroup& AffectableGroup::operator=(const AffectableGroup& other)
{
    if (this == &other)
        return *this;
    // The old members are destroyed before the new ones are cloned, so without the self-assignment
    // test above a group would empty itself and then copy nothing.
    affectables.clear();
    for (const std::unique_ptr<Affectable>& affectable : other.affectables)
        affectables.push_back(affectable->clone());
    return *this;
}

void AffectableGroup::addAffectable(std::unique_ptr<Affectable> affectable)
{
    if (!affectable)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "addAffectable", 22, "Cannot add an empty affectable");
        return;
    }
    affectables.push_back(std::move(affectable));
}

bool AffectableGroup::removeAffectable(const Affectable& affectable)
{
    const auto found = std::find_if(affectables.begin(), affectables.end(),
                                    [&](const std::unique_ptr<Affectable>& held) { return held.get() == &affectable; });
    if (found == affectables.end())
        return false;
    affectables.erase(found);
    return true;
}

void AffectableGroup::acceptAll(VisitorAffectable& visitor)
{
    // A visitor must not add or remove members of this group during the walk, since that would
    // invalidate the loop's iterators.
    for (const std::unique_ptr<Affectable>& affectable : affectables)
        affectable->accept(visitor);
}

} // namespace zk
