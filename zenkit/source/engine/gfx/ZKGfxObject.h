#pragma once

#include <memory>

namespace zk {

// Base of every owner of GL resources (buffers, textures, render targets, the GPU side of
// passes). release() frees the GL names and must run with a context of the share group current;
// an object dropped elsewhere goes through the GPU-object manager instead (deleteUsingManager,
// ManagedGfxObject), which releases it on the render thread and deletes it on the message thread.
class GfxObject
{
public:
    GfxObject() = default;
    virtual ~GfxObject() = default;

    GfxObject(const GfxObject&) = delete;
    GfxObject& operator=(const GfxObject&) = delete;

    // Frees the object's GL resources; the base only clears the managed-release flag.
    virtual void release() { managedReleaseCall = false; }

    void enableDebugging(bool enable) { debugging = enable; }
    void setManagedState(bool isManaged) { managed = isManaged; }
    void flagManagedReleaseCall() { managedReleaseCall = true; }
    bool isDebuggingEnabled() const { return debugging; }
    bool isManaged() const { return managed; }
    bool isManagedReleaseCall() const { return managedReleaseCall; }

    // Hands the object to the root's GPU-object manager for release and deletion; null is
    // ignored. Without a root or a manager the object is deleted at once.
    static void deleteUsingManager(GfxObject* object);

private:
    bool debugging = false;
    bool managed = false;
    bool managedReleaseCall = false;
};

// Hands a shared object to the root's manager for release and deletion (at once without one).
void deleteSharedUsingManager(std::shared_ptr<GfxObject> object);

// The deleter of smart pointers to GPU objects: deleteUsingManager, so that the last owner may
// drop the object on any thread.
struct GfxObjectDeleter
{
    void operator()(GfxObject* object) const { GfxObject::deleteUsingManager(object); }
};

// Owns a T whose GPU side is a GfxObject and routes its end through the GPU-object manager: the T
// is released on the render thread and destroyed on the message thread, whichever thread drops
// the owner.
template <typename T>
class ManagedGfxObject
{
public:
    ManagedGfxObject() : object(std::make_shared<T>())
    {
        static_cast<GfxObject&>(*object).setManagedState(true);
    }

    ~ManagedGfxObject()
    {
        if (!object)
            return;
        static_cast<GfxObject&>(*object).setManagedState(false);
        deleteSharedUsingManager(std::shared_ptr<GfxObject>(object, static_cast<GfxObject*>(object.get())));
        object.reset();
    }

    ManagedGfxObject(const ManagedGfxObject&) = delete;
    ManagedGfxObject& operator=(const ManagedGfxObject&) = delete;

    T* operator->() const { return object.get(); }
    T& operator*() const { return *object; }
    T* get() const { return object.get(); }
    const std::shared_ptr<T>& getShared() const { return object; }

private:
    std::shared_ptr<T> object;
};

} // namespace zk
