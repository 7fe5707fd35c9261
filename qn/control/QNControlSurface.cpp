/*
 * Finds out what is attached to each MIDI port by trying one kind of surface after another, and
 * keeps the surfaces found. Starting detection on a port sends the first kind's probe; replies are
 * passed to the message thread and judged by the surface on trial, while a timer moves silent
 * ports on to the next kind. A recognised surface goes into the list guarded by surfacesLock, from
 * which the lookups and the value names are served. Surfaces chosen by name in the settings are
 * kept in a separate list.
 */
#include "qn/control/QNControlSurface.h"

#include "qn/control/QNAPC.h"
#include "qn/control/QNMidiController.h"
#include "qn/control/QNMidiPort.h"
#include "core/ZKLogger.h"
#include "core/tasks/ZKTask.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

// The check's text: any fixed letters do, the message is only compared with itself.
constexpr uint8_t kCheckText[] = { 'Z', 'K', 'L', 'O', 'P' };

} // namespace

ControlSurface::ControlSurface(MidiController* c, std::string port) : controller(c), portName(std::move(port)) {}

int32_t ControlSurface::handleDetectionMessage(const juce::MidiMessage&)
{
    // A kind that doesn't override this rejects whatever arrives.
    return NotDetected;
}

void ControlSurface::setMode(int) {}

bool ControlSurface::describeValues(const RawInputMessage&, std::map<int, std::string>&) const
{
    return false;
}

void ControlSurface::sendToPort(const juce::MidiMessage& message) const
{
    if (!controller)
        return;
    // The port is looked up by name at each send, so the surface holds no port that could go
    // stale.
    if (const auto port = MidiPortRegistry::getInstance().findPort(portName))
        controller->sendMessageToPort(message, port, true);
}

FeedbackDetection::FeedbackDetection(MidiController* c, std::string port)
    : ControlSurface(c, std::move(port)), checkMessage(makeCheckMessage())
{
    name = "Feedback Detection";
}

juce::MidiMessage FeedbackDetection::makeCheckMessage()
{
    return juce::MidiMessage::createSysExMessage(kCheckText, sizeof kCheckText);
}

int32_t FeedbackDetection::handleDetectionMessage(const juce::MidiMessage& message)
{
    // Compared byte for byte within the message's own length: F0, the text, F7.
    const uint8_t* bytes = message.getRawData();
    // A message without data counts as size 0, which can't equal the expected 7 bytes, so memcmp
    // never sees a null pointer.
    const int size = bytes ? message.getRawDataSize() : 0;
    const int want = checkMessage.getRawDataSize();
    if (size == want && std::memcmp(bytes, checkMessage.getRawData(), static_cast<size_t>(size)) == 0)
        state = FeedbackDetected;
    // Any other message leaves the state at Detecting: unrelated traffic doesn't end the trial,
    // only the echo or the timer does.
    return state;
}

void FeedbackDetection::startDetection()
{
    sendToPort(checkMessage);
}

std::unique_ptr<ControlSurface> FeedbackDetectionFactory::create(const std::string& portName) const
{
    return std::make_unique<FeedbackDetection>(controller, portName);
}

// The order here is the order of trial, and kindIndex counts along it. The feedback check comes
// first, so a port that merely echoes is found before a device kind is tried on it. Its factory
// gets no names, so createSurface can't pick it.
ControlSurfaceCentre::ControlSurfaceCentre(MidiController* c) : controller(c)
{
    factories.push_back(std::make_unique<FeedbackDetectionFactory>(c));
    factories.push_back(std::make_unique<APCFactory>(c));
}

ControlSurfaceCentre::~ControlSurfaceCentre()
{
    // Stopped before the members go, so that no tick can reach a half-destroyed centre.
    stopTimer();
}

// A port already under detection is left alone, so a repeated call neither restarts its trial nor
// adds a second entry.
void ControlSurfaceCentre::startDetection(const std::string& portName)
{
    for (const Detection& d : detections)
        if (d.surface->getPortName() == portName)
            return;
    std::shared_ptr<ControlSurface> surface = factories.front()->create(portName);
    // Index 0 matches factories.front() above; the timer counts on from there.
    detections.push_back({ surface, true, 0 });
    zk::logPrint(zk::INFO, "Start detecting control surfaces on %s, starting with %s", portName.c_str(),
                 surface->getName().c_str());
    surface->startDetection();
    // Only the first entry starts the timer; restarting it for a later port would delay the ticks
    // of those already waiting.
    if (detections.size() == 1)
        startTimer(kTickMs);
}

// Gives each kind at least one full tick to answer. The first tick after a probe only clears
// fresh, the second gives the kind up: with 100 ms ticks, a port added between ticks waits 100 to
// 200 ms. The index advances only when the entry stays, since erasing moves the next one into its
// place.
void ControlSurfaceCentre::timerCallback()
{
    for (size_t i = 0; i < detections.size();)
    {
        Detection& d = detections[i];
        if (d.fresh)
        {
            d.fresh = false;
            ++i;
            continue;
        }
        // Copied because the surface that owns the name is replaced or erased below.
        const std::string port = d.surface->getPortName();
        zk::logPrint(zk::INFO, "Failed to detect %s on port %s", d.surface->getName().c_str(), port.c_str());
        ++d.kindIndex;
        if (d.kindIndex < static_cast<int32_t>(factories.size()))
        {
            d.surface = factories[static_cast<size_t>(d.kindIndex)]->create(port);
            d.fresh = true;
            zk::logPrint(zk::INFO, "Now detecting %s on port %s", d.surface->getName().c_str(), port.c_str());
            // Kept alive across the call: a surface's start may reach back into the centre.
            const auto surface = d.surface;
            surface->startDetection();
            ++i;
            continue;
        }
        detections.erase(detections.begin() + static_cast<std::ptrdiff_t>(i));
        if (detections.empty())
            stopTimer();
        zk::logPrint(zk::INFO, "No surfaces detected on port %s", port.c_str());
    }
}

void ControlSurfaceCentre::handleMessage(std::string portName, const juce::MidiMessage& message)
{
    // Taken as a weak pointer so that a queued task doesn't keep the token alive itself. The
    // message and port name are captured by value, as the caller's may be gone when the task runs.
    std::weak_ptr<int> alive = lifeToken;
    zk::MessageThread::execute(
        [this, alive, portName = std::move(portName), message] {
            if (!alive.expired())
                handleMessageNow(portName, message);
        },
        false, zk::TaskPriority(0));
}

void ControlSurfaceCentre::handleMessageNow(const std::string& portName, const juce::MidiMessage& message)
{
    // Messages matter here only while their port is on trial; with no entry they are dropped.
    const auto it = std::find_if(detections.begin(), detections.end(),
                                 [&](const Detection& d) { return d.surface->getPortName() == portName; });
    if (it == detections.end())
        return;
    // Held by its own pointer, as the entry is erased before the surface is used for the last
    // time.
    const std::shared_ptr<ControlSurface> surface = it->surface;
    const bool lastKind = it->kindIndex + 1 >= static_cast<int32_t>(factories.size());
    const int32_t state = surface->handleDetectionMessage(message);
    const auto port = MidiPortRegistry::getInstance().findPort(portName);
    if (state == ControlSurface::Detecting)
        return;
    if (state == ControlSurface::FeedbackDetected)
    {
        {
            // The lock ends with this block, so the port's announcement below runs without it and
            // may look surfaces up.
            const juce::ScopedWriteLock hold(surfacesLock);
            surfaces.erase(std::remove_if(surfaces.begin(), surfaces.end(),
                                          [&](const auto& s) { return s->getPortName() == portName; }),
                           surfaces.end());
        }
        // An echo ends the trials on all ports, not just this one, hence the timer stops without a
        // test.
        detections.clear();
        stopTimer();
        if (port)
            port->announceControlSurface();
        return;
    }
    if (state == ControlSurface::NotDetected)
    {
        // A refusal from an earlier kind changes nothing: the entry stays and the timer brings on
        // the next kind. Only the last kind's refusal ends the trial at once.
        if (!lastKind)
            return;
        detections.erase(it);
        if (detections.empty())
        {
            stopTimer();
            if (port)
                port->announceControlSurface();
        }
        return;
    }
    detections.erase(it);
    if (detections.empty())
        stopTimer();
    // Runs before the surface enters the list, so other threads can't find it until this call has
    // returned.
    surface->surfaceDetected();
    {
        const juce::ScopedWriteLock hold(surfacesLock);
        surfaces.push_back(surface);
    }
    if (port)
        port->announceControlSurface();
    // Earlier surfaces of this port leave only after the announcement; the pointer comparison
    // spares the one just added.
    const juce::ScopedWriteLock hold(surfacesLock);
    surfaces.erase(std::remove_if(surfaces.begin(), surfaces.end(),
                                  [&](const auto& s) { return s != surface && s->getPortName() == portName; }),
                   surfaces.end());
}

// Takes out the first match in the detected list and reports whether there was one. A surface
// configured for the same port stays.
bool ControlSurfaceCentre::removeSurface(const std::string& portName)
{
    const juce::ScopedWriteLock hold(surfacesLock);
    const auto it = std::find_if(surfaces.begin(), surfaces.end(),
                                 [&](const auto& s) { return s->getPortName() == portName; });
    if (it == surfaces.end())
        return false;
    surfaces.erase(it);
    return true;
}

// Returns shared ownership, so the surface stays valid for the caller even if it is removed right
// after the lock is released.
std::shared_ptr<ControlSurface> ControlSurfaceCentre::findSurface(const std::string& portName) const
{
    const juce::ScopedReadLock hold(surfacesLock);
    for (const auto& s : surfaces)
        if (s->getPortName() == portName)
            return s;
    return nullptr;
}

// Both name and port must match, and no lock is taken: this list belongs to the message thread.
std::shared_ptr<ControlSurface> ControlSurfaceCentre::findConfiguredSurface(const std::string& surfaceName,
                                                                            const std::string& portName) const
{
    for (const auto& s : configuredSurfaces)
        if (s->getName() == surfaceName && s->getPortName() == portName)
            return s;
    return nullptr;
}

std::unique_ptr<ControlSurface> ControlSurfaceCentre::createSurface(const std::string& surfaceName,
                                                                    const std::string& portName) const
{
    // The first factory that lists the name makes the surface; an unknown name gives null.
    for (const auto& f : factories)
        if (f->getNames().count(surfaceName))
        {
            auto surface = f->create(portName);
            // Named as saved, so the surface recognised later under that name finds its mode.
            if (surface)
                surface->setName(surfaceName);
            return surface;
        }
    return nullptr;
}

std::shared_ptr<ControlSurface> ControlSurfaceCentre::setSurface(const std::string& surfaceName,
                                                                 const std::string& portName)
{
    // A port has at most one configured surface. The old one goes before the new one is made, so
    // an unknown name leaves the port with none and returns null.
    configuredSurfaces.erase(std::remove_if(configuredSurfaces.begin(), configuredSurfaces.end(),
                                            [&](const auto& s) { return s->getPortName() == portName; }),
                             configuredSurfaces.end());
    std::shared_ptr<ControlSurface> made = createSurface(surfaceName, portName);
    if (made)
        configuredSurfaces.push_back(made);
    return made;
}

// Lets callers run the surfaces' virtual methods without holding the lock, on a snapshot whose
// pointers keep each surface alive.
std::vector<std::shared_ptr<ControlSurface>> ControlSurfaceCentre::copySurfaces() const
{
    const juce::ScopedReadLock hold(surfacesLock);
    return surfaces;
}

std::map<std::string, double> ControlSurfaceCentre::getNamedValues(const std::string& portName) const
{
    std::map<std::string, double> values{ { "On", 1.0 }, { "Off", 0.0 } };
    for (const auto& s : copySurfaces())
        if (portName.empty() || s->getPortName() == portName)
            for (const auto& entry : s->getNamedValues())
                values.insert(entry);
    return values;
}

std::map<int, std::string> ControlSurfaceCentre::getValueNames(const RawInputMessage& message,
                                                               const std::string& portName) const
{
    std::map<int, std::string> names;
    if (message.getKind() == MIDINote)
    {
        // Defaults for notes, entered first so that a surface can replace them with its own names.
        names[0] = "Off";
        names[127] = "On";
    }
    std::set<std::string> seen;
    // Surfaces sharing a name are asked once: with two alike on different ports and no port given,
    // only the first describes the message. The port test comes first, so a surface on another
    // port doesn't use up the name.
    for (const auto& s : copySurfaces())
        if ((portName.empty() || s->getPortName() == portName) && seen.insert(s->getName()).second)
            s->describeValues(message, names);
    return names;
}

} // namespace qn
