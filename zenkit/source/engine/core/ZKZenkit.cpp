#include "core/ZKZenkit.h"

#include "core/ZKLogger.h"

namespace zk {

namespace {
Zenkit* instance = nullptr;
}

struct Zenkit::Pimpl
{
    ApplicationInterface* application = nullptr;
};

Zenkit::Zenkit(uint32_t bits) : configuration(bits), pimpl(std::make_unique<Pimpl>()) {}

Zenkit::~Zenkit() = default;

Zenkit* Zenkit::create(uint32_t bits)
{
    instance = new Zenkit(bits);
    return instance;
}

Zenkit* Zenkit::getInstance()
{
    if (!instance)
        create(0xFFFFFFFFu);
    return instance;
}

Zenkit* Zenkit::getInstanceWithoutCreating()
{
    return instance;
}

void Zenkit::deleteInstance()
{
    delete instance;
    instance = nullptr;
}

bool Zenkit::setup()
{
    ScopedLog log(INFO, "Initializing Zenkit");
    log.EndScope(INFO, "Successfully initialized Zenkit.");
    return true;
}

void Zenkit::shutdown() {}

void Zenkit::setCurrentApplication(ApplicationInterface* application)
{
    pimpl->application = application;
}

ApplicationInterface* Zenkit::getCurrentApplication() const
{
    return pimpl->application;
}

} // namespace zk
