#pragma once

// What the application's build of the core library differs in, filled before the root's setup:
// the root makes the TurboJPEG handle cache, the FFmpeg reader decodes "jpeg" streams with the
// TurboJPEG codec, and ".jpg" and ".jpeg" stills open with the TurboJPEG reader first. The
// exporter and the engine's own tests install none of it.

namespace zk {

void installCoreExtSeams();
// Back to the engine's own behaviour, for roots set up afterwards.
void removeCoreExtSeams();

} // namespace zk
