/*
 * Presents a capture input as a video source, found by its unique id and held weakly, so the
 * hardware may vanish and return. While no input is live, each update asks the manager for the id,
 * applies the saved stream state, opens the input and binds it; drawing, start, stop and settings
 * are then passed on to it. The update lock guards the id and the saved state, and a separate
 * mutex guards just the weak pointer. Device and stream callbacks only announce changed content
 * and leave binding to update.
 */
#include "video/sources/capture/ZKCaptureDeviceVideoSource.h"

#include "affector/context/ZKAffectorContext.h"
#include "core/ZKLogger.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"
#include "video/sources/capture/ZKCaptureDeviceInputExtension.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"

namespace zk {

std::shared_ptr<Pixels> CaptureDeviceVideoSource::thumbnail;
std::shared_ptr<Pixels> CaptureDeviceVideoSource::thumbnailOffline;

namespace {

// Null when there is no root or the root has no manager. Asking does not create the root, so a
// source destroyed late cannot bring it back.
CaptureDeviceManager* rootManager()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getCaptureDeviceManager() : nullptr;
}

} // namespace

CaptureDeviceVideoSource::CaptureDeviceVideoSource() : AutonomousVideoSource("CaptureDeviceVideoSource")
{
    setSizeInternal(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setResizable(false);
    listen();
}

CaptureDeviceVideoSource::CaptureDeviceVideoSource(std::weak_ptr<CaptureDeviceInput> device)
    : AutonomousVideoSource("CaptureDeviceVideoSource")
{
    setSizeInternal(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setResizable(false);
    // Bound before listening starts, so a callback finds the binding already in place.
    setDevice(std::move(device));
    listen();
}

CaptureDeviceVideoSource::~CaptureDeviceVideoSource()
{
    // Listening ends before the close, so a change reported by closing does not come back to this
    // source.
    if (CaptureDeviceManager* manager = rootManager())
    {
        manager->getDeviceChangeBroadcaster().removeListener(*this);
        manager->getStreamBroadcaster().removeListener(*this);
    }
    // The open that bound the input is ours.
    if (std::shared_ptr<CaptureDeviceInput> device = liveInput())
        device->close();
}

void CaptureDeviceVideoSource::listen()
{
    if (CaptureDeviceManager* manager = rootManager())
    {
        manager->getDeviceChangeBroadcaster().addListener(*this, false);
        manager->getStreamBroadcaster().addListener(*this, false);
    }
}

// The result keeps the input alive for as long as the caller holds it, so callers take it once and
// use that copy. Only the small mutex is taken, which lets stream callbacks ask without waiting
// for a running updateDevice.
std::shared_ptr<CaptureDeviceInput> CaptureDeviceVideoSource::liveInput() const
{
    std::lock_guard<std::mutex> lock(binding.inputLock);
    return binding.input.lock();
}

std::string CaptureDeviceVideoSource::getDeviceId() const
{
    ScopedLock lock(binding.updateLock);
    return binding.deviceId;
}

// Changes only the binding, size and id; it neither opens the new input nor closes the old one,
// which is the work of updateDevice and unbind.
void CaptureDeviceVideoSource::setDevice(std::weak_ptr<CaptureDeviceInput> device)
{
    ScopedLock lock(binding.updateLock);
    std::shared_ptr<CaptureDeviceInput> live = device.lock();
    {
        std::lock_guard<std::mutex> inputLock(binding.inputLock);
        binding.input = device;
    }
    if (live)
    {
        const int w = live->getWidth(), h = live->getHeight();
        // Both sides must be known: an input reporting 1920x0 gets the default size.
        if (w != 0 && h != 0)
            setSizeInternal(w, h);
        else
            setSizeInternal(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        setSourceInfo(live->getSourceInfo(), std::weak_ptr<XmlState>());
        binding.deviceId = live->getUniqueId();
    }
    else
    {
        // An expired input also clears the id, so later lookups no longer search for the earlier
        // device.
        setSizeInternal(0, 0);
        binding.deviceId.clear();
    }
}

// Finds, configures, opens and binds the input named by the stored id; true when it is bound at
// the end. A null node means a retry from update, which uses the remembered state. setDevice
// enters the update lock again below, so that lock has to be recursive.
bool CaptureDeviceVideoSource::updateDevice(const XmlNode* node)
{
    ScopedLock lock(binding.updateLock);
    // Remembered before the lookup, so the settings are kept even when the device is absent now.
    if (node)
        if (const XmlNode* stream = node->first_node("CaptureStream"))
            binding.streamState = XmlUtils::nodeToString(stream);
    // Looked up before the bound input is held: a scan that drops that input waits, under the
    // manager's lock, for its holders to let go.
    CaptureDeviceManager* manager = rootManager();
    std::shared_ptr<CaptureDeviceInput> device =
        manager ? manager->getDeviceInput(binding.deviceId).lock() : nullptr;
    // A source bound to another input than the id names lets go of it first: its open would
    // otherwise be kept for good.
    std::shared_ptr<CaptureDeviceInput> bound = liveInput();
    if (bound && bound->getUniqueId() != binding.deviceId)
    {
        unbind();
        bound.reset();
    }
    // The id and the saved state stay as they are, and the next update without a live input tries
    // again.
    if (!device)
        return false;

    if (node)
    {
        device->readStateDerived(node);
    }
    else if (binding.streamState.empty())
    {
        XmlPool pool;
        if (XmlNode* state = device->writeStateDerived(pool, true))
            binding.streamState = XmlUtils::nodeToString(state);
    }
    else if (XmlDocumentPtr document = XmlUtils::loadXmlFromString(binding.streamState, false))
    {
        // The parsed document is the parent of the stream element, just as the node is in the
        // first branch.
        device->readStateDerived(document.get());
    }

    // Bound to this input already (a saved state read again): the state is applied, and opening
    // again would only grow the open count and keep the device held.
    if (bound == device)
        return true;
    // Here the bound input has the right id but is another object than the one now listed, so the
    // old one is closed before the new one opens.
    if (bound)
        unbind();
    // Binding waits for a successful open. After a failure no input is live, so update comes back
    // here on its next tick.
    if (!device->open())
        return false;
    setDevice(device);
    return true;
}

// Lets go of the input and gives back its open, but keeps the id, so the same device can be bound
// again.
void CaptureDeviceVideoSource::unbind()
{
    std::shared_ptr<CaptureDeviceInput> bound;
    {
        std::lock_guard<std::mutex> inputLock(binding.inputLock);
        bound = binding.input.lock();
        binding.input.reset();
    }
    // Closed after the mutex is left: if closing reported a stream change on this thread, the
    // callback would call liveInput and lock the same non-recursive mutex again.
    if (bound)
        bound->close();
}

bool CaptureDeviceVideoSource::update(const TimeInfo& info, const Positions& positions)
{
    if (!liveInput() && updateDevice(nullptr))
        logPrint(INFO, "CaptureVideoSource opened device!");
    // Asked again, so an input bound just above is updated in this same tick.
    if (std::shared_ptr<CaptureDeviceInput> device = liveInput())
        device->update(info);
    return AutonomousVideoSource::update(info, positions);
}

bool CaptureDeviceVideoSource::affect(AffectorContext& context, AffectableGroup& group)
{
    GetGFXContext gfx(context);
    if (!gfx.hasGFXContext())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "affect", 202, "Cannot affect without a GFX context.");
        return false;
    }
    std::shared_ptr<CaptureDeviceInput> device = liveInput();
    if (!device)
        return false;
    // The size is taken from the input at each draw, so a changed capture format reaches the
    // source without a new binding.
    const int w = device->getWidth(), h = device->getHeight();
    if (w != 0 && h != 0)
        setSizeInternal(w, h);
    else
        setSizeInternal(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    Renderer& renderer = *gfx.getRenderer();
    if (!begin(renderer))
        return false;
    // A failed draw still goes through end, which must match the begin that succeeded; the caller
    // gets the input's result.
    const bool result = device->affect(context, group);
    end(renderer);
    return result;
}

void CaptureDeviceVideoSource::release()
{
    AutonomousVideoSource::release();
}

void CaptureDeviceVideoSource::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    AutonomousVideoSource::start(phase, at, end);
    if (std::shared_ptr<CaptureDeviceInput> device = liveInput())
        device->start(phase, at, end);
}

void CaptureDeviceVideoSource::stop(const TimeUnit& at)
{
    // The reverse of start: the input stops first, then the base class.
    if (std::shared_ptr<CaptureDeviceInput> device = liveInput())
        device->stop(at);
    AutonomousVideoSource::stop(at);
}

void CaptureDeviceVideoSource::matchSize(int width, int height, double frameRate)
{
    // A frame rate of 0 is passed on as 60; other values go through unchanged.
    if (std::shared_ptr<CaptureDeviceInput> device = liveInput())
        device->matchSize(width, height, frameRate == 0.0 ? 60.0 : frameRate);
}

bool CaptureDeviceVideoSource::canMatchSize() const
{
    std::shared_ptr<CaptureDeviceInput> device = liveInput();
    // An input opened more than once has other users, whose picture would change with its size, so
    // matching is offered only at a count of 1.
    return device && device->getStreamOpenCount() == 1 && device->canMatchSize();
}

std::shared_ptr<ParamContainer> CaptureDeviceVideoSource::getSettings()
{
    std::shared_ptr<CaptureDeviceInput> device = liveInput();
    return device ? device->getParams() : nullptr;
}

std::string CaptureDeviceVideoSource::getDescription()
{
    std::shared_ptr<CaptureDeviceInput> device = liveInput();
    std::string name = device ? device->getDisplayName() : std::string();
    return name.empty() ? std::string("Live Feed") : name;
}

std::shared_ptr<Pixels> CaptureDeviceVideoSource::getCustomThumbnail()
{
    // The two pictures are shared by the whole class; which one is shown depends on whether an
    // input is live at the moment of asking.
    return liveInput() ? thumbnail : thumbnailOffline;
}

// With a live input its current state is written and remembered. Without one the remembered state
// is written again, so saving while the device is unplugged does not lose its settings.
XmlNode* CaptureDeviceVideoSource::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = AutonomousVideoSource::writeStateDerived(pool, force);
    if (!element)
        return nullptr;
    ScopedLock lock(binding.updateLock);
    if (std::shared_ptr<CaptureDeviceInput> device = liveInput())
    {
        if (XmlNode* stream = device->writeStateDerived(pool, true))
        {
            binding.streamState = XmlUtils::nodeToString(stream);
            element->append_node(stream);
        }
    }
    else if (!binding.streamState.empty())
    {
        XmlDocumentPtr document = XmlUtils::loadXmlFromString(binding.streamState, false);
        // Copied into the caller's pool, because the parsed document and its nodes are gone when
        // this block ends.
        if (document && document->first_node())
            element->append_node(XmlUtils::copyNode(pool, document->first_node()));
    }
    return element;
}

void CaptureDeviceVideoSource::readStateDerived(const XmlNode* node)
{
    AutonomousVideoSource::readStateDerived(node);
    const XmlNode* record = node ? node->first_node("CaptureSource") : nullptr;
    const XmlAttribute* id = record ? record->first_attribute("deviceId") : nullptr;
    // Without a record or id the present binding stays untouched.
    if (!id)
        return;
    {
        ScopedLock lock(binding.updateLock);
        // The length is given because the XML parser's values need not end in a zero byte.
        binding.deviceId.assign(id->value(), id->value_size());
    }
    // Gets the outer node, since the stream element is looked up there and not inside the record.
    // When the device is absent, update goes on trying.
    updateDevice(node);
}

void CaptureDeviceVideoSource::contentChanged()
{
    callListeners<VideoSource&>(&VideoSourceListener::sourceContentChanged, *this, CallType::standard);
}

void CaptureDeviceVideoSource::DeviceGotConnected(DeviceCategory category)
{
    // Binding resizes the source and its chain, which the render thread is using: it is left to
    // the next update, which looks for the input on every tick anyway.
    if (category == DEVICE_CAPTURE)
        contentChanged();
}

// Nothing is unbound here: once the last holder lets the input go, the weak pointer expires and
// update starts looking again.
void CaptureDeviceVideoSource::DeviceGotDisconnected(DeviceCategory category)
{
    if (category == DEVICE_CAPTURE)
        contentChanged();
}

void CaptureDeviceVideoSource::DeviceChanged(DeviceCategory category)
{
    if (category == DEVICE_CAPTURE)
        contentChanged();
}

// The manager relays changes of every listed stream, so the address is compared to pick out the
// bound one. The cast makes both sides pointers to the same base class.
void CaptureDeviceVideoSource::onCaptureStreamChanged(CaptureStream& stream)
{
    std::shared_ptr<CaptureDeviceInput> device = liveInput();
    if (device && static_cast<CaptureStream*>(device.get()) == &stream)
        contentChanged();
}

} // namespace zk
