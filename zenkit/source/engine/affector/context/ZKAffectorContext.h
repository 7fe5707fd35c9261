#pragma once

#include <memory>
#include <vector>

namespace zk {

class ContextExtensionGFX;
class VisitorContextExtension;

// What a caller hands to affectors besides the frames: each extension carries one service (the
// graphics extension carries the renderer). Affectors find them with a visitor.
class ContextExtension
{
public:
    virtual ~ContextExtension() = default;
    virtual void accept(VisitorContextExtension& visitor) = 0;
};

// Visits context extensions; the base ignores every kind, so a visitor overrides what it wants.
class VisitorContextExtension
{
public:
    virtual void visit(ContextExtensionGFX& extension) {}
    virtual ~VisitorContextExtension() = default;
};

// An owning, ordered list of context extensions. A short-lived value of one call on one thread.
class AffectorContext
{
public:
    AffectorContext() = default;
    AffectorContext(AffectorContext&&) noexcept = default;
    AffectorContext& operator=(AffectorContext&&) noexcept = default;

    // Appends; an empty pointer is refused with an ERROR line.
    void addExtension(std::unique_ptr<ContextExtension> extension);
    void clearExtensions() { extensions.clear(); }
    // Lets every extension accept the visitor, first to last.
    void acceptAll(VisitorContextExtension& visitor);
    size_t getNumExtensions() const { return extensions.size(); }

private:
    std::vector<std::unique_ptr<ContextExtension>> extensions;
};

} // namespace zk
