#pragma once

#include "affector/ZKAffectable.h"

#include <memory>
#include <utility>
#include <vector>

namespace zk {

class VisitorAffectable;

// The frames and masks that one run of affectors works on, owned and in order; the order of the
// video textures is the order of a pass's inputs. Copies clone every member. A short-lived value
// of one call on one thread: no lock.
class AffectableGroup
{
public:
    AffectableGroup() = default;
    AffectableGroup(const AffectableGroup& other);
    AffectableGroup& operator=(const AffectableGroup& other);
    AffectableGroup(AffectableGroup&&) noexcept = default;
    AffectableGroup& operator=(AffectableGroup&&) noexcept = default;

    // Appends; an empty pointer is refused with an ERROR line.
    void addAffectable(std::unique_ptr<Affectable> affectable);
    // Removes and destroys that very member (identity, not equality); false when it is none.
    bool removeAffectable(const Affectable& affectable);
    void clear() { affectables.clear(); }
    // Lets each member accept the visitor, first to last.
    void acceptAll(VisitorAffectable& visitor);

    template <typename T, typename... Args>
    void addNewAffectable(Args&&... args)
    {
        addAffectable(std::make_unique<T>(std::forward<Args>(args)...));
    }

    // Removes every member whose dynamic type is a T; the others keep their order.
    template <typename T>
    void removeAllOfType()
    {
        for (size_t i = affectables.size(); i-- > 0;)
            if (dynamic_cast<T*>(affectables[i].get()))
                affectables.erase(affectables.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // Every T goes, and one new T made from the arguments is appended after the other members.
    template <typename T, typename... Args>
    void replaceAffectables(Args&&... args)
    {
        removeAllOfType<T>();
        addNewAffectable<T>(std::forward<Args>(args)...);
    }

    size_t size() const { return affectables.size(); }
    bool empty() const { return affectables.empty(); }
    Affectable& operator[](size_t index) const { return *affectables[index]; }

private:
    std::vector<std::unique_ptr<Affectable>> affectables;
};

} // namespace zk
