/*
 * Answers display queries for a host through XRandR, with a replaceable factory for the default
 * source. A listing opens a short-lived X connection, copies ids, bounds, names and the main
 * display into a snapshot, and closes the connection again. The later questions read that snapshot
 * under the cache's mutex, so they agree with the last listing instead of with the server's
 * present state. A question asked before any listing takes an unlimited snapshot first. The X
 * error lock is taken while the cache mutex is held, so nothing may take the two in the opposite
 * order.
 */
#include "gfx/ZKDisplayInfoSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace zk {

namespace {

// Guards standardFactory, which may be replaced while another thread asks for a source.
std::mutex factoryMutex;
DisplayInfoSource::Factory standardFactory;

// The displays of one look at the server.
struct Snapshot
{
    std::vector<uint32_t> ids;
    // 0 means no main display; X never hands out 0 as a resource id.
    uint32_t main = 0;
    std::map<uint32_t, DisplayInfoSource::Bounds> bounds;
    // Filled for RandR outputs but not for plain screens, so a missing entry reads as an empty
    // name.
    std::map<uint32_t, std::string> names;
};

// Xlib's default error handler ends the process; an output that goes away between two requests
// must not. Installed only around our own requests, on our own connection.
std::mutex xErrorMutex;
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The error handler belongs to the whole process, not to a connection. Two overlapping scopes
// could save each other's handler as the previous one and restore it in the wrong order, so the
// lock is held for the object's whole life.
class ScopedXConnection
{
public:
    explicit ScopedXConnection(const std::string& name) : lock(xErrorMutex)
    {
        display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (display)
            previous = XSetErrorHandler(&ignoreXError);
    }
    ~ScopedXConnection()
    {
        if (!display)
            return;
        // Errors arrive asynchronously. The sync brings in those of our last requests while
        // ignoreXError is still installed; without it they could reach the restored handler.
        XSync(display, False);
        XSetErrorHandler(previous);
        XCloseDisplay(display);
    }
    ScopedXConnection(const ScopedXConnection&) = delete;
    ScopedXConnection& operator=(const ScopedXConnection&) = delete;

    Display* get() const { return display; }

private:
    // Declared first, so it is released last, after the destructor body has put the old handler
    // back.
    std::lock_guard<std::mutex> lock;
    Display* display = nullptr;
    XErrorHandler previous = nullptr;
};

std::string readEDIDName(Display* display, RROutput output)
{
    // True means look up without creating: if no client ever made the atom, no output can carry
    // the property.
    const Atom edid = XInternAtom(display, "EDID", True);
    if (edid == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 256 asks for up to 1024 bytes, well above the 128 that
    // the parser reads.
    const int status = XRRGetOutputProperty(display, output, edid, 0, 256, False, False, AnyPropertyType, &type,
                                            &format, &count, &remaining, &data);
    std::string name;
    if (status == Success && data && format == 8 && type == XA_INTEGER)
        name = parseEDIDProductName(data, count);
    // Xlib may allocate data even when the type or format is not the wanted one, so it is freed on
    // each path.
    if (data)
        XFree(data);
    return name;
}

// Screens as displays, for servers without RandR outputs.
void addScreens(Display* display, uint32_t maxCount, Snapshot& snapshot)
{
    // Separate screens share no coordinate space, so they are laid side by side: widths 1920 and
    // 1280 give x = 0 and x = 1920.
    int x = 0;
    for (int screen = 0; screen < ScreenCount(display) && snapshot.ids.size() < maxCount; ++screen)
    {
        // X resource ids leave the top three bits clear, so the high bit keeps screen ids apart
        // from output ids and makes screen 0 non-zero. Screen 1 becomes 0x80000001.
        const uint32_t id = 0x80000000u | uint32_t(screen);
        snapshot.ids.push_back(id);
        const double w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
        snapshot.bounds[id] = { double(x), 0.0, w, h };
        x += int(w);
    }
    if (!snapshot.ids.empty())
        snapshot.main = 0x80000000u | uint32_t(DefaultScreen(display));
}

bool takeSnapshot(const std::string& name, uint32_t maxCount, Snapshot& snapshot)
{
    // Start empty, so displays of an earlier listing do not survive, even when the server cannot
    // be opened.
    snapshot = Snapshot{};
    ScopedXConnection connection(name);
    Display* display = connection.get();
    if (!display)
        return true; // no X server: no displays
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Outputs and CRTCs exist from RandR 1.2 on; a 1.1 server falls through to addScreens.
    const bool randr = XRRQueryExtension(display, &eventBase, &errorBase) &&
                       XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    if (randr)
    {
        const Window root = DefaultRootWindow(display);
        // Returns the configuration the server already knows, without the slow probing of the
        // connectors.
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        if (resources)
        {
            const RROutput primary = XRRGetOutputPrimary(display, root);
            for (int i = 0; i < resources->noutput && snapshot.ids.size() < maxCount; ++i)
            {
                const RROutput output = resources->outputs[i];
                XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
                if (!info)
                    continue;
                // A connected monitor that is switched off has no CRTC, hence no bounds, and is
                // left out.
                if (info->connection == RR_Connected && info->crtc != None)
                {
                    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
                    // The CRTC can vanish or be disabled between the requests, which shows as null
                    // or a zero size.
                    if (crtc && crtc->width > 0 && crtc->height > 0)
                    {
                        const auto id = static_cast<uint32_t>(output);
                        snapshot.ids.push_back(id);
                        snapshot.bounds[id] = { double(crtc->x), double(crtc->y), double(crtc->width),
                                                double(crtc->height) };
                        snapshot.names[id] = readEDIDName(display, output);
                        if (output == primary)
                            snapshot.main = id;
                    }
                    if (crtc)
                        XRRFreeCrtcInfo(crtc);
                }
                XRRFreeOutputInfo(info);
            }
            XRRFreeScreenResources(resources);
        }
        // Also covers a primary output that is off or was cut by maxCount: the first listed
        // display takes its place.
        if (!snapshot.ids.empty() && snapshot.main == 0)
            snapshot.main = snapshot.ids.front();
    }
    if (snapshot.ids.empty())
        addScreens(display, maxCount, snapshot);
    return true;
}

} // namespace

std::shared_ptr<DisplayInfoSource> DisplayInfoSource::standard()
{
    // Copied under the lock but called outside it, so a factory may itself call setStandardFactory
    // without deadlock.
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex);
        factory = standardFactory;
    }
    if (factory)
        if (std::shared_ptr<DisplayInfoSource> source = factory())
            return source;
    return std::make_shared<XRandRDisplayInfoSource>();
}

void DisplayInfoSource::setStandardFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex);
    standardFactory = std::move(factory);
}

struct XRandRDisplayInfoSource::Cache
{
    std::mutex mutex;
    bool taken = false;
    Snapshot snapshot;
};

XRandRDisplayInfoSource::XRandRDisplayInfoSource(std::string name)
    : displayName(std::move(name)), cache(std::make_shared<Cache>())
{
}

// Looks at the server anew on each call and replaces the shared snapshot. Displays cut off by
// maxCount are then unknown to getBounds and getProductName as well.
bool XRandRDisplayInfoSource::getOnlineDisplays(uint32_t maxCount, std::vector<uint32_t>& ids)
{
    std::lock_guard<std::mutex> lock(cache->mutex);
    cache->taken = takeSnapshot(displayName, maxCount, cache->snapshot);
    ids = cache->snapshot.ids;
    return cache->taken;
}

// The reference is valid for use only while the caller keeps the mutex, since a listing overwrites
// the snapshot in place.
XRandRDisplayInfoSource::Cache& XRandRDisplayInfoSource::current()
{
    // Callers hold the mutex. A question before any listing looks once.
    if (!cache->taken)
        cache->taken = takeSnapshot(displayName, UINT32_MAX, cache->snapshot);
    return *cache;
}

uint32_t XRandRDisplayInfoSource::getMainDisplay()
{
    std::lock_guard<std::mutex> lock(cache->mutex);
    return current().snapshot.main;
}

// Leaves bounds untouched when the id is not in the snapshot.
bool XRandRDisplayInfoSource::getBounds(uint32_t id, Bounds& bounds)
{
    std::lock_guard<std::mutex> lock(cache->mutex);
    const auto& all = current().snapshot.bounds;
    const auto found = all.find(id);
    if (found == all.end())
        return false;
    bounds = found->second;
    return true;
}

std::string XRandRDisplayInfoSource::getProductName(uint32_t id)
{
    std::lock_guard<std::mutex> lock(cache->mutex);
    const auto& all = current().snapshot.names;
    const auto found = all.find(id);
    return found == all.end() ? std::string() : found->second;
}

std::string parseEDIDProductName(const uint8_t* data, size_t size)
{
    static const uint8_t header[8] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
    // The length check comes first: the fixed offsets below reach byte 125 and need no further
    // checks.
    if (!data || size < 128 || std::memcmp(data, header, sizeof(header)) != 0)
        return {};
    // Four 18-byte descriptors; a display descriptor starts with three zero bytes and its tag.
    for (size_t offset = 54; offset + 18 <= 126; offset += 18)
    {
        // The offsets are 54, 72, 90 and 108; the last descriptor ends just before byte 126.
        const uint8_t* d = data + offset;
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC)
            continue;
        std::string name;
        // The text fills bytes 5 to 17, which gives the 13 characters at most. A full-length name
        // has no terminator and ends with the loop.
        for (size_t i = 5; i < 18; ++i)
        {
            const uint8_t c = d[i];
            if (c == 0x0A || c == 0x00)
                break;
            if (c < 0x20 || c > 0x7E)
                return {}; // not the text the standard allows
            name.push_back(char(c));
        }
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        // The first name descriptor decides, even when its text turns out empty.
        return name;
    }
    return {};
}

} // namespace zk
