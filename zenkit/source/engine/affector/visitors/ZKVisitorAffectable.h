#pragma once

#include "affector/ZKAffectable.h"

#include <vector>

namespace zk {

// Visits the members of a group; every overload of the base ignores its member, so a visitor
// overrides only the kinds it wants.
class VisitorAffectable
{
public:
    virtual void visit(AffectableVideoTexture& affectable) {}
    virtual void visit(AffectableMaskTexture& affectable) {}
    virtual void visit(AffectableUVTexture& affectable) {}
    virtual ~VisitorAffectable() = default;
};

// Collects the members of kind T in visit order, without owning them: the pointers live as
// long as the group keeps its members.
template <typename T>
class AffectableGatherer : public VisitorAffectable
{
public:
    void visit(T& affectable) override { gathered.push_back(&affectable); }
    using VisitorAffectable::visit;

    const std::vector<T*>& getGathered() const { return gathered; }
    size_t size() const { return gathered.size(); }

private:
    std::vector<T*> gathered;
};

} // namespace zk
