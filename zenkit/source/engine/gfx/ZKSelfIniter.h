#pragma once

namespace zk {

class Renderer;

// Mix-in for objects that make their GPU side on first use: begin() initialises once the object
// has a size, remembers success or failure, and answers the same until resetState().
class SelfIniter
{
public:
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual ~SelfIniter() = default;

    // False without a size (nothing remembered); else runs init once and returns its result.
    virtual bool begin(Renderer& renderer);
    virtual void end(Renderer& renderer) {}
    virtual bool init(Renderer& renderer) = 0;

    bool isInitialized() const { return initialised && !initFailed; }
    bool didInitFail() const { return initFailed; }
    void resetState()
    {
        initialised = false;
        initFailed = false;
    }

private:
    bool initialised = false;
    bool initFailed = false;
};

} // namespace zk
