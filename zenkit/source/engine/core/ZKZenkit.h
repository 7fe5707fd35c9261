#pragma once

#include <cstdint>
#include <memory>

namespace zk {

class ApplicationInterface;

// The root of the core library: one per process, created with configuration bits; builds the
// managers in setup() and destroys them in shutdown().
class Zenkit
{
public:
    static Zenkit* create(uint32_t configuration);
    static Zenkit* getInstance();
    static Zenkit* getInstanceWithoutCreating();
    static void deleteInstance();
    static bool isResearch() { return false; }

    bool setup();
    void shutdown();

    uint32_t getConfiguration() const { return configuration; }
    void setCurrentApplication(ApplicationInterface* application);
    ApplicationInterface* getCurrentApplication() const;

    Zenkit(const Zenkit&) = delete;
    Zenkit& operator=(const Zenkit&) = delete;

private:
    explicit Zenkit(uint32_t configuration);
    ~Zenkit();

    struct Pimpl;

    const uint32_t configuration;
    std::unique_ptr<Pimpl> pimpl;
};

} // namespace zk
