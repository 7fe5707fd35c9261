/*
 * Opens plug-in libraries with dlopen and shares them between instances through a process-wide,
 * lock-guarded table keyed by path. load() takes a reference through loadLib(), stores the path,
 * finds the entry point and initialises the plug-in. unload() deinitialises it and gives the
 * reference back through unloadLib(), which closes the library with the last one.
 */
#include "renderpass/ffgl/platform/ZKOSXPluginInstance.h"

#include "core/threads/ZKCriticalSection.h"
#include "core/ZKLogger.h"

#include <dlfcn.h>

#include <map>

namespace zk {

namespace {

struct LibraryTable
{
    CriticalSection lock{ false, "FFGL plugin libraries" };
    std::map<std::string, OSXPluginLib> libs;
};

LibraryTable& table()
{
    static LibraryTable instance;
    return instance;
}

FF_Main_FuncPtr findPlugMain(void* handle)
{
    return reinterpret_cast<FF_Main_FuncPtr>(dlsym(handle, "plugMain"));
}

} // namespace

std::optional<OSXPluginLib> getLib(const std::string& path)
{
    LibraryTable& t = table();
    ScopedLock hold(t.lock);
    const auto found = t.libs.find(path);
    if (found == t.libs.end())
        return std::nullopt;
    // Handed out by value: once the lock is released, the count in the copy may be out of date.
    return found->second;
}

bool removeLib(const std::string& path)
{
    LibraryTable& t = table();
    ScopedLock hold(t.lock);
    return t.libs.erase(path) != 0;
}

OSXPluginInstance::~OSXPluginInstance()
{
    if (libraryHandle)
        debugPrint(std::string("plugin deleted without calling Unload()"));
}

bool OSXPluginInstance::loadLib(const std::string& path)
{
    LibraryTable& t = table();
    ScopedLock hold(t.lock);
    auto found = t.libs.find(path);
    if (found == t.libs.end()) {
        // RTLD_NOW makes a library with unresolved symbols fail here rather than during a later
        // call; RTLD_LOCAL keeps its plugMain from being picked up when other libraries resolve
        // their symbols.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            logPrint(ERROR, ": Loading plugin failed, lib could not be opened.");
            return false;
        }
        if (!findPlugMain(handle)) {
            logPrint(INFO, "Library does not contain a 'plugMain' function, it's probably a plugin's dependency.");
            // Never entered in the table, so nothing else will close it.
            dlclose(handle);
            // libraryHandle is still null here, so unloadLib() returns before it reaches the lock
            // this function holds.
            unload();
            return false;
        }
        found = t.libs.emplace(path, OSXPluginLib{ handle, 0 }).first;
    }
    libraryHandle = found->second.handle;
    ++found->second.referenceCount;
    return true;
}

bool OSXPluginInstance::unloadLib(const std::string& path)
{
    if (!libraryHandle)
        return false;
    libraryHandle = nullptr;
    LibraryTable& t = table();
    ScopedLock hold(t.lock);
    const auto found = t.libs.find(path);
    if (found == t.libs.end())
        return false;
    debugPrint("Deleting instance for plugin " + path + " lib");
    // Compares the old count, then lowers it: 2 leaves 1 and the library stays open, 1 leaves 0
    // and falls through to the close.
    if (found->second.referenceCount-- > 1)
        return true;
    debugPrint("Unloading plugin " + path + " lib");
    bool closed = true;
    if (dlclose(found->second.handle) != 0) {
        const char* error = dlerror();
        debugPrint("Unable to close lib " + path + "\ndlerr:" + (error ? error : ""));
        closed = false;
    }
    // The entry goes even when dlclose failed, so the next load of this path calls dlopen again
    // instead of reusing the old handle.
    t.libs.erase(found);
    return closed;
}

bool OSXPluginInstance::load(const char* path)
{
    if (!path || !*path) {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "load", 75, "Cannot load plugin, name needs to be specified");
        return false;
    }
    ScopedLog scope(INFO, "load", ": Loading plugin '", path, "'");
    if (libraryHandle)
        return true;
    if (!loadLib(path))
        return false;
    // Must precede the failure exits below: they call unload(), which finds the table entry by
    // this path.
    setPluginFilePath(path);
    // The host owns stdout; the library only speaks through its log.
    Logger::Instance().Print(DEBUG, "Instantiating plugin ", path);
    const FF_Main_FuncPtr main = findPlugMain(libraryHandle);
    if (!main) {
        unload();
        return false;
    }
    setPlugMain(main);
    if (!initPluginLibrary()) {
        unload();
        scope.EndScope(ERROR, "Loading plugin failed, plugin could not be initialized.");
        return false;
    }
    scope.EndScope(INFO, "Plugin was successfully loaded.");
    return true;
}

bool OSXPluginInstance::unload()
{
    if (hasGLInstance()) {
        debugPrint(std::string("Failed to call DeInstantiateGL before Unload()"));
        return false;
    }
    // Has to come before unloadLib(), since dlclose may unmap the plug-in's code.
    deinitPluginLibrary();
    return unloadLib(getPluginFilePath());
}

} // namespace zk
