#include "ZKCaptureSession.h"

#include <algorithm>

namespace zk::avl {

// ---- input ----

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(std::shared_ptr<CaptureDevice> device, Error* error)
{
    if (!device)
    {
        setError(error, Error::make(Error::InvalidArgument, "capture", "no device"));
        return nullptr;
    }
    if (auto refusal = device->inputCreationError())
    {
        setError(error, *refusal);
        return nullptr;
    }
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(std::move(device)));
}

// ---- output ----

std::shared_ptr<VideoDataOutput> VideoDataOutput::create()
{
    return std::shared_ptr<VideoDataOutput>(new VideoDataOutput());
}

void VideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discard)
{
    std::lock_guard<std::mutex> g(m_);
    discardLate_ = discard;
}

bool VideoDataOutput::alwaysDiscardsLateVideoFrames() const
{
    std::lock_guard<std::mutex> g(m_);
    return discardLate_;
}

void VideoDataOutput::setSampleBufferDelegate(SampleBufferDelegate* delegate, std::shared_ptr<SerialQueue> queue)
{
    // Waits for a delegate call running on another thread.
    std::lock_guard<std::recursive_mutex> d(delegateLock_);
    std::lock_guard<std::mutex> g(m_);
    if (!delegate || !queue)
    {
        delegate_ = nullptr;
        queue_.reset();
        return;
    }
    delegate_ = delegate;
    queue_ = std::move(queue);
}

SampleBufferDelegate* VideoDataOutput::sampleBufferDelegate() const
{
    std::lock_guard<std::mutex> g(m_);
    return delegate_;
}

std::shared_ptr<SerialQueue> VideoDataOutput::sampleBufferCallbackQueue() const
{
    std::lock_guard<std::mutex> g(m_);
    return queue_;
}

void VideoDataOutput::setVideoSettings(const VideoSettings& settings)
{
    std::lock_guard<std::mutex> g(m_);
    settings_ = settings;
}

VideoSettings VideoDataOutput::videoSettings() const
{
    std::lock_guard<std::mutex> g(m_);
    return settings_;
}

void VideoDataOutput::enqueue(const SampleBuffer& sample)
{
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!delegate_ || !queue_)
            return;
        if ((discardLate_ && inFlight_ > 0) || inFlight_ >= kMaxBacklog)
        {
            dropped_.fetch_add(1);
            return;
        }
        ++inFlight_;
        queue = queue_;
    }
    queue->async([self = shared_from_this(), sample] { self->dispatch(sample); });
}

void VideoDataOutput::dispatch(const SampleBuffer& sample)
{
    {
        std::lock_guard<std::recursive_mutex> d(delegateLock_);
        SampleBufferDelegate* delegate = nullptr;
        {
            std::lock_guard<std::mutex> g(m_);
            delegate = delegate_;
        }
        if (delegate)
        {
            delegate->captureOutputDidOutputSampleBuffer(*this, sample);
            delivered_.fetch_add(1);
        }
    }
    std::lock_guard<std::mutex> g(m_);
    --inFlight_;
}

// ---- session ----

std::shared_ptr<CaptureSession> CaptureSession::create()
{
    return std::shared_ptr<CaptureSession>(new CaptureSession());
}

CaptureSession::~CaptureSession()
{
    std::unique_lock<std::shared_mutex> g(m_);
    stopLocked();
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const
{
    if (!input)
        return false;
    std::shared_lock<std::shared_mutex> g(m_);
    return std::none_of(inputs_.begin(), inputs_.end(),
                        [&](const auto& i) { return i == input || i->device() == input->device(); });
}

bool CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input)
{
    if (!canAddInput(input))
        return false;
    std::unique_lock<std::shared_mutex> g(m_);
    inputs_.push_back(input);
    if (running_)
        input->device()->attach(shared_from_this());
    return true;
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input)
{
    std::unique_lock<std::shared_mutex> g(m_);
    auto it = std::find(inputs_.begin(), inputs_.end(), input);
    if (it == inputs_.end())
        return;
    (*it)->device()->detach(this);
    inputs_.erase(it);
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const
{
    std::shared_lock<std::shared_mutex> g(m_);
    return inputs_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<VideoDataOutput>& output) const
{
    if (!output)
        return false;
    std::shared_lock<std::shared_mutex> g(m_);
    return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

bool CaptureSession::addOutput(const std::shared_ptr<VideoDataOutput>& output)
{
    if (!canAddOutput(output))
        return false;
    std::unique_lock<std::shared_mutex> g(m_);
    outputs_.push_back(output);
    return true;
}

void CaptureSession::removeOutput(const std::shared_ptr<VideoDataOutput>& output)
{
    std::unique_lock<std::shared_mutex> g(m_);
    outputs_.erase(std::remove(outputs_.begin(), outputs_.end(), output), outputs_.end());
}

std::vector<std::shared_ptr<VideoDataOutput>> CaptureSession::outputs() const
{
    std::shared_lock<std::shared_mutex> g(m_);
    return outputs_;
}

void CaptureSession::startRunning()
{
    std::optional<Error> failure;
    {
        std::unique_lock<std::shared_mutex> g(m_);
        if (running_)
            return;
        for (const auto& i : inputs_)
            if (!i->device()->isConnected())
            {
                failure = Error::make(Error::DeviceNotConnected, "capture",
                                      "device " + i->device()->uniqueID() + " is not connected");
                break;
            }
        if (!failure)
        {
            running_ = true;
            for (const auto& i : inputs_)
                i->device()->attach(shared_from_this());
        }
    }
    if (failure)
        reportError(*failure);
}

void CaptureSession::stopLocked()
{
    if (!running_)
        return;
    running_ = false;
    for (const auto& i : inputs_)
        i->device()->detach(this);
}

void CaptureSession::stopRunning()
{
    std::unique_lock<std::shared_mutex> g(m_);
    stopLocked();
}

bool CaptureSession::isRunning() const
{
    std::shared_lock<std::shared_mutex> g(m_);
    return running_;
}

void CaptureSession::setRuntimeErrorHandler(std::function<void(const Error&)> handler)
{
    std::lock_guard<std::mutex> g(handlerLock_);
    onError_ = std::move(handler);
}

void CaptureSession::reportError(const Error& error)
{
    std::function<void(const Error&)> handler;
    {
        std::lock_guard<std::mutex> g(handlerLock_);
        handler = onError_;
    }
    if (handler)
        handler(error);
}

void CaptureSession::deliver(const SampleBuffer& sample, const CaptureDevice& from)
{
    std::shared_lock<std::shared_mutex> g(m_);
    if (!running_)
        return;
    const bool ours = std::any_of(inputs_.begin(), inputs_.end(), [&](const auto& i) { return i->device().get() == &from; });
    if (!ours)
        return;
    for (const auto& o : outputs_)
        o->enqueue(sample);
}

void CaptureSession::deviceDisconnected(const CaptureDevice& device)
{
    bool stopped = false;
    {
        std::unique_lock<std::shared_mutex> g(m_);
        const bool ours =
            std::any_of(inputs_.begin(), inputs_.end(), [&](const auto& i) { return i->device().get() == &device; });
        if (ours && running_)
        {
            stopLocked();
            stopped = true;
        }
    }
    if (stopped)
        reportError(Error::make(Error::DeviceNotConnected, "capture", "device " + device.uniqueID() + " was unplugged"));
}

} // namespace zk::avl
