/*
 * Opens a movie's first video track, copies its properties into plain fields and, when a player is
 * wanted, wires an item, a player and a video output together on one clock. A frame travels in
 * steps: a seek or playback moves the player, update notes that a picture is due, decodeFrame
 * copies the pixel buffer into a cached GL texture, and updateTexture points the caller's Texture
 * at it. Seek and pre-roll completions come back on the player's thread, so they touch only
 * atomics and the locked list of seek times. Without a player, the property getters and
 * generateThumbnail still work from the asset alone.
 */
#include "video/formats/avfoundation/ZKAVFVideoFormatReaderInternal.h"

#include "core/ZKLogger.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/avfoundation/media/ZKMediaImageGenerator.h"
#include "video/formats/images/osx/ZKOSXImageUtils.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

namespace zk {

namespace {

using avl::fourCC;

constexpr int32_t kGLRGBA8 = 32856;
// Seek times averaged over this many of the latest seeks.
constexpr size_t kSeekTimesKept = 7;

} // namespace

ReaderInternal::ReaderInternal(std::shared_ptr<avl::Clock> clockIn) : clock(std::move(clockIn))
{
    // A null clock is replaced here because update, decodeFrame and seekStart use it unchecked.
    if (!clock)
        clock = avl::Clock::monotonic();
}

ReaderInternal::~ReaderInternal()
{
    // Seek and pre-roll completions hold a raw this, so they are cancelled first and the player is
    // torn down while the members they touch still exist.
    if (player)
    {
        player->cancelPendingPrerolls();
        player->currentItem()->cancelPendingSeeks();
        if (output)
            player->currentItem()->removeOutput(output);
    }
    textureRef.reset();
    output.reset();
    // Pending completions run (not finished) before the player goes, while this object lives.
    player.reset();
}

// Listed sub-types pass through unchanged, the DV variants collapse into one code, and the rest
// are mapped singly: dvh5 gives "dvc ", avc1 gives "h264", an unlisted one gives 0.
uint32_t ReaderInternal::codecFourCCForSubType(uint32_t subType)
{
    static const uint32_t same[] = { fourCC("ap4h"), fourCC("ap4x"), fourCC("apch"), fourCC("apcn"),
                                     fourCC("apco"), fourCC("aprh"), fourCC("aprn"), fourCC("jpeg") };
    static const uint32_t dv[] = { fourCC("dv5n"), fourCC("dv5p"), fourCC("dvc "), fourCC("dvcp"),
                                   fourCC("dvpp"), fourCC("dvh2"), fourCC("dvh3"), fourCC("dvh5"),
                                   fourCC("dvh6"), fourCC("dvhp"), fourCC("dvhq") };
    for (uint32_t s : same)
        if (s == subType)
            return subType;
    for (uint32_t s : dv)
        if (s == subType)
            return fourCC("dvc ");
    switch (subType)
    {
    case fourCC("avc1"):
        return fourCC("h264");
    case fourCC("h263"):
        return fourCC("h265");
    case fourCC("mp1v"):
        return fourCC("MP45");
    case fourCC("mp2v"):
        return fourCC("MP44");
    case fourCC("mp4v"):
        return fourCC("MP42");
    default:
        return 0;
    }
}

bool ReaderInternal::canPlaybackAsset(const File& file, bool& containsAudio)
{
    return openPlayableAsset(file, containsAudio) != nullptr;
}

// containsAudio is cleared before anything can fail, but it may be true beside a null result: a
// file with audio that is readable yet not playable sets it and is still refused.
std::shared_ptr<avl::Asset> ReaderInternal::openPlayableAsset(const File& file, bool& containsAudio)
{
    containsAudio = false;
    auto found = avl::Asset::open(file.getFullPath());
    if (!found || !found->hasMediaType(avl::MediaType::Video))
        return nullptr;
    containsAudio = found->hasMediaType(avl::MediaType::Audio);
    if (found->isPlayable())
        return found;
    if (found->isReadable())
        debugPrint(std::string("AVFVideoFormatReader: Asset is readable but not playable."));
    else
        debugPrint(std::string("AVFVideoFormatReader: Asset is not readable."));
    return nullptr;
}

bool ReaderInternal::openFile(const File& file, bool withPlayer)
{
    auto opened = avl::Asset::open(file.getFullPath());
    if (!opened)
        return false;
    return openAsset(std::move(opened), withPlayer);
}

// Only the first video track and its first format description count. The checks come before any
// field is written, so a refused asset leaves the object as it was.
bool ReaderInternal::openAsset(std::shared_ptr<avl::Asset> opened, bool withPlayer)
{
    if (!opened)
        return false;
    const auto tracks = opened->tracksWithMediaType(avl::MediaType::Video);
    if (tracks.empty() || tracks.front().formatDescriptions().empty() ||
        tracks.front().formatDescriptions().front().mediaType != avl::MediaType::Video)
        return false;
    const avl::AssetTrack& track = tracks.front();
    const avl::FormatDescription& description = track.formatDescriptions().front();

    pixelFormat = avl::PixelFormat::ARGB32;
    if (description.formatName)
        codecName = *description.formatName;
    // Depth arrives in bits per pixel and is kept in bytes: 24 gives 3 without alpha, 32 gives 4
    // and 64 gives 8, both with alpha. Without a depth, bitDepth stays as it was, 0 on a new
    // object.
    if (description.depth)
    {
        bitDepth = *description.depth / 8;
        alpha = bitDepth == 4 || bitDepth == 8;
    }
    codecFourCC = codecFourCCForSubType(description.mediaSubType);

    width = static_cast<int64_t>(track.naturalSize().width);
    height = static_cast<int64_t>(track.naturalSize().height);
    const avl::AffineTransform transform = track.preferredTransform();
    // Only the signs of the diagonal are read: a half turn (a = -1, d = -1) sets both flags, while
    // a quarter turn (a = d = 0) sets neither.
    rightLeft = transform.a < 0;
    upsideDown = transform.d < 0;

    frameRate = track.nominalFrameRate();
    frameDuration = track.minFrameDuration();
    const double seconds = opened->duration().seconds();
    // Length is in milliseconds, and an unknown or non-positive duration becomes 0. A 10 s track
    // at 25 frames per second gives length 10000, msecPerFrame 40 and numFrames 250; without a
    // frame rate the last two are 0, which callers must test before dividing.
    length = std::isfinite(seconds) && seconds > 0 ? seconds / 0.001 : 0.0;
    msecPerFrame = frameRate > 0 ? 1000.0 / frameRate : 0.0;
    numFrames = msecPerFrame > 0 ? static_cast<int64_t>(length / msecPerFrame) : 0;
    containsAudioTrack = opened->hasMediaType(avl::MediaType::Audio);
    if (!withPlayer)
    {
        asset = std::move(opened);
        return true;
    }

    auto item = avl::PlayerItem::create(opened);
    player = std::make_unique<avl::Player>(item, clock);
    player->setActionAtItemEnd(avl::Player::ActionAtItemEnd::None);
    output = std::make_shared<avl::PlayerItemVideoOutput>(avl::PlayerItemVideoOutput::Attributes{ pixelFormat, true });
    output->setSuppressesPlayerRendering(true);
    item->addOutput(output);
    // The asset is moved only now, since the item above was still created from it.
    asset = std::move(opened);

    if (containsAudioTrack)
        player->setMuted(true);
    return true;
}

bool ReaderInternal::hasEmptyVideoTrack() const
{
    // rfind from position 0 can match only at the start, so this is a prefix test on the container
    // name.
    if (!asset || asset->containerName().rfind("mov", 0) != 0)
        return false;
    const auto tracks = asset->tracksWithMediaType(avl::MediaType::Video);
    return !tracks.empty() && tracks.front().sampleCount() == 0;
}

// Returns a reference, so the case without a player needs a static null pointer to refer to.
const std::shared_ptr<avl::PlayerItem>& ReaderInternal::getItem() const
{
    static const std::shared_ptr<avl::PlayerItem> none;
    return player ? player->currentItem() : none;
}

Pixels* ReaderInternal::generateThumbnail(int maxWidth, int maxHeight)
{
    if (!asset)
        return nullptr;
    avl::ImageGenerator generator(asset);
    generator.setAppliesPreferredTrackTransform(true);
    // Negative limits are raised to 0, which means no limit.
    generator.setMaximumSize(avl::Size{ double(std::max(maxWidth, 0)), double(std::max(maxHeight, 0)) });
    // The frame at that time itself, not the sync frame before it.
    generator.setRequestedTimeToleranceBefore(avl::Time::zero());
    generator.setRequestedTimeToleranceAfter(avl::Time::zero());
    // Length is in milliseconds, hence the division: 10000 gives 500 ms, asked for as 0.5 s.
    auto image = generator.copyImageAtTime(avl::Time::fromSeconds(length * 0.05 / 1000.0, 600));
    if (!image)
        return nullptr;
    return OSXImageUtils::NSImageToPixels(NSImage::fromPixelBuffer(*image));
}

// The argument is ignored; the time comes from the clock. A frame once seen as due stays due until
// decodeFrame takes it or finds the player failed, so repeated calls do not lose it.
bool ReaderInternal::update(double)
{
    if (!output)
        return false;
    const avl::Time itemTime = output->itemTimeForHostTime(clock->hostTime());
    needsNewFrame = output->hasNewPixelBufferForItemTime(itemTime) || needsNewFrame;
    return needsNewFrame;
}

bool ReaderInternal::decodeFrame()
{
    if (!player)
        return false;
    if (player->status() == avl::ItemStatus::Failed)
    {
        needsNewFrame = false;
        return false;
    }
    // Not being ready is temporary, so needsNewFrame is kept and a later call can still fetch the
    // frame; the failed state above drops it for good.
    if (player->currentItem()->status() != avl::ItemStatus::ReadyToPlay ||
        player->status() != avl::ItemStatus::ReadyToPlay)
        return false;
    const avl::Time itemTime = output->itemTimeForHostTime(clock->hostTime());
    if (!output->hasNewPixelBufferForItemTime(itemTime) && !needsNewFrame)
        return false;
    auto buffer = output->copyPixelBufferForItemTime(itemTime);
    if (!buffer)
        return false;
    // From the first decoded frame on, the size is that of the buffer, replacing the track's
    // natural size set on opening.
    width = buffer->width();
    height = buffer->height();
    CVOpenGLTextureCache& cache = CVOpenGLTextureCache::getInstance();
    // The previous texture is let go before the flush, so that the cache no longer finds it in
    // use.
    textureRef.reset();
    cache.flush();
    buffer->lockBaseAddress(avl::PixelBuffer::ReadOnly);
    textureRef = cache.createTextureFromImage(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                              buffer->bytesPerRow(), CVOpenGLTextureCache::SourceLayout::ARGB,
                                              buffer->baseAddress());
    buffer->unlockBaseAddress(avl::PixelBuffer::ReadOnly);
    if (!textureRef)
        debugPrint(std::string("AVFVideoFormatReader: could not create texture from image"));
    // Cleared even when no texture could be made, so that frame is not tried again. A true result
    // therefore means the frame was consumed, and updateTexture checks textureRef separately.
    needsNewFrame = false;
    return true;
}

bool ReaderInternal::updateTexture(Texture& texture)
{
    if (decodeFrame() && textureRef)
    {
        // The Texture borrows the GL name; textureRef keeps the picture until the next decodeFrame
        // or releaseGL drops it.
        texture.setGLData(textureRef->getWidth(), textureRef->getHeight(), textureRef->getWidth(),
                          textureRef->getHeight(), textureRef->getTarget(), textureRef->getName(), kGLRGBA8, true);
        return true;
    }
    CVOpenGLTextureCache::getInstance().flush();
    return false;
}

bool ReaderInternal::initGL()
{
    return CVOpenGLTextureCache::getInstance().init();
}

void ReaderInternal::releaseGL()
{
    pause();
    textureRef.reset();
    CVOpenGLTextureCache::getInstance().flush();
}

double ReaderInternal::position() const
{
    return player ? player->currentTime().seconds() * 1000.0 : 0.0;
}

bool ReaderInternal::canPlayReverse() const
{
    return player && player->currentItem()->canPlayReverse();
}

bool ReaderInternal::canScrub() const
{
    return player && player->currentItem()->canStepForward();
}

bool ReaderInternal::canPlayFastForward() const
{
    return player && player->currentItem()->canPlayFastForward();
}

void ReaderInternal::play()
{
    if (player)
        player->setRate(1.0f);
    {
        // The lock is needed because seekEnd may be appending on the player's thread.
        // averageSeekTime keeps its last value until the next timed seek ends.
        std::lock_guard<std::mutex> guard(seekTimesLock);
        seekTimes.clear();
    }
    seeking.store(false);
    prerolling.store(false);
}

bool ReaderInternal::playing() const
{
    return player && player->rate() > 0;
}

void ReaderInternal::pause()
{
    if (player)
        player->setRate(0.0f);
}

void ReaderInternal::stop()
{
    if (!player)
        return;
    player->setRate(0.0f);
    // Goes straight to the player, so this seek is neither counted nor timed.
    player->seekToTime(avl::Time::zero(), avl::Time::zero(), avl::Time::zero());
    std::lock_guard<std::mutex> guard(seekTimesLock);
    seekTimes.clear();
}

bool ReaderInternal::readyToPlay() const
{
    return player && player->currentItem()->status() == avl::ItemStatus::ReadyToPlay;
}

void ReaderInternal::setRate(float newRate)
{
    if (player)
        player->setRate(newRate);
}

float ReaderInternal::rate() const
{
    return player ? player->rate() : 0.0f;
}

// Needs a player; both callers check for one first.
void ReaderInternal::seekToTime(const avl::Time& time, const avl::Time& before, const avl::Time& after, bool now)
{
    seekCount.fetch_add(1);
    if (now)
    {
        player->seekToTime(time, before, after);
        return;
    }
    // Marked before the seek is issued, because its completion runs on another thread and could
    // otherwise clear the flag before it was set.
    seekStart();
    player->seekToTime(time, before, after, [this](bool) { seekEnd(); });
}

void ReaderInternal::seekToFrame(int64_t frame, bool coarse, bool now)
{
    // A seek asked for before the player is ready is dropped, not queued, and does not raise
    // seekCount.
    if (!player || player->status() != avl::ItemStatus::ReadyToPlay)
        return;
    // Frame times are exact rationals (n x 1001/30000 s): milliseconds at a timescale of 600
    // would land some frames on the one before.
    if (!coarse && frameDuration.isNumeric() && frameDuration.value() > 0)
    {
        // Negative frames go to the start. Frame 30 at 1001/30000 s is sought at exactly
        // 30030/30000 s.
        seekToTime(frameDuration * std::max<int64_t>(frame, 0), avl::Time::zero(), avl::Time::zero(), now);
        return;
    }
    seekToPosition(static_cast<double>(frame) * msecPerFrame, coarse, now);
}

void ReaderInternal::seekToPosition(double positionMs, bool coarse, bool now)
{
    if (!player || player->status() != avl::ItemStatus::ReadyToPlay || !std::isfinite(positionMs))
        return;
    const double seconds = positionMs / 1000.0;
    // Unlimited tolerance before and none after lets a coarse seek settle on an earlier sync frame
    // but never on a later one.
    if (coarse)
        seekToTime(avl::Time::fromSeconds(seconds, 60000), avl::Time::positiveInfinity(), avl::Time::zero(), now);
    else
        seekToTime(avl::Time::fromSeconds(seconds, 600), avl::Time::zero(), avl::Time::zero(), now);
}

void ReaderInternal::stepByCount(int64_t count)
{
    if (!player || count == 0)
        return;
    const auto& item = player->currentItem();
    // A step in a direction the item does not support is ignored.
    if ((count > 0 && item->canStepForward()) || (count < 0 && item->canStepBackward()))
        item->stepByCount(count);
}

void ReaderInternal::seekStart()
{
    seeking.store(true);
    std::lock_guard<std::mutex> guard(seekTimesLock);
    seekStartTime = clock->milliseconds();
}

void ReaderInternal::seekEnd()
{
    seeking.store(false);
    std::lock_guard<std::mutex> guard(seekTimesLock);
    seekTimes.push_back(clock->milliseconds() - seekStartTime);
    // The eighth time pushes out the first. One was just added, so the division below never meets
    // an empty list.
    if (seekTimes.size() > kSeekTimesKept)
        seekTimes.pop_front();
    averageSeekTime.store(std::accumulate(seekTimes.begin(), seekTimes.end(), 0.0) / double(seekTimes.size()));
}

void ReaderInternal::preRoll(float atRate)
{
    if (!player)
        return;
    // Set before the call for the same reason as in seekToTime: the completion may run first.
    preRollStart();
    player->prerollAtRate(atRate, [this](bool) { preRollEnd(); });
}

bool ReaderInternal::waitUntilSettled() const
{
    // Without a player this is false at once, the same answer as after the ten-second timeout.
    return player && player->currentItem()->waitUntilSettled(std::chrono::seconds(10));
}

} // namespace zk
