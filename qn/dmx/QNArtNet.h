#pragma once

#include "core/signals/ZKSignal.h"
#include "core/threads/ZKThread.h"
#include "qn/dmx/QNArtNetPacket.h"
#include "qn/dmx/QNArtNetTarget.h"
#include "qn/dmx/QNDmxData.h"
#include "qn/dmx/QNNetworkInterface.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qn {

class DmxController;

// The Art-Net node over UDP. It binds the wildcard address of its port (a socket bound to a
// unicast address misses its subnet's broadcasts), keeps only datagrams addressed to its
// adapter's address or that subnet's broadcast, skips its own, and sends from the adapter's
// address (named in each send, whatever adapter the route leaves by). Datagrams are checked whole
// before a field is read; a bad one is dropped, counted by reason and logged once per reason and
// sender. "Art Net Thread" waits in poll with a timeout and stops when asked.
//
// What the node keeps per sender is bounded, whoever sends: it polls every kPollIntervalMs,
// forgets a known node that answered none of the last kPollsUnanswered polls, keeps at most
// kMaxKnownDevices of them and names at most kMaxLoggedSenders senders in its drop lines (past
// that it logs counts).
class ArtNet : private zk::Thread
{
public:
    static constexpr size_t kMaxKnownDevices = 4096;
    static constexpr size_t kMaxLoggedSenders = 4096;
    static constexpr double kPollIntervalMs = 3000.0;
    static constexpr size_t kPollsUnanswered = 3;
    // Room for a tenth of a second of 256 universes at 44 frames a second from two senders, as the
    // kernel counts a small datagram (about 2 KB).
    static constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

    struct KnownDevice
    {
        std::string name;
        uint32_t ip = 0;
        float lastSeen = 0.0f;
        std::vector<std::pair<uint8_t, uint8_t>> inputPorts;
        std::vector<std::pair<uint8_t, uint8_t>> outputPorts;
    };

    // Hands a datagram to its destination (address and port in host order); false when not sent.
    using Sender = std::function<bool(int socket, uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes)>;
    struct Options
    {
        // Wildcard by default; tests bind 127.0.0.1.
        uint32_t bindAddress = 0;
        uint16_t port = artnet::kDefaultPort;
        // Where datagrams are sent to; the port by default.
        uint16_t destinationPort = 0;
        InterfaceSource listing = listSystemInterfaces;
        // Milliseconds; the core's tick count by default.
        std::function<double()> clock;
        // sendmsg from the adapter's address by default.
        Sender send;
        // Our inputs and outputs as Art-Net output and input ports, for poll replies.
        std::function<std::vector<std::pair<uint8_t, uint8_t>>()> outputPorts;
        std::function<std::vector<std::pair<uint8_t, uint8_t>>()> inputPorts;
    };

    explicit ArtNet(DmxController& controller);
    ArtNet(DmxController& controller, Options options);
    ~ArtNet() override;

    std::string getName();
    // The long name of poll replies: the node name unless an ArtAddress set another.
    std::string getLongName();
    // Both names.
    void setNodeName(const std::string& name);
    bool start();
    void stop();
    bool restart();
    // Starts when not running and no attempt was made within the last 1000 ms.
    bool ensureStarted();
    bool isRunning() const { return running.load(); }
    std::string getStatus() const;

    std::vector<KnownDevice> getKnownDevices() const;
    bool sendData(uint8_t subnet, uint8_t universe, const uint8_t* data, size_t length, const ArtNetTarget& target);
    // Per reason of artnet::Drop.
    uint64_t getDropCount(artnet::Drop reason) const;
    // The bound interface's directed broadcast, host order; 0 when not started.
    uint32_t getBroadcastAddress() const { return broadcast.load(); }
    // The socket's receive buffer as the kernel holds it; 0 when not started.
    int getReceiveBufferBytes() const;
    // Senders whose poll replies were not kept for the bound, and drops not named for the bound.
    uint64_t getRefusedDeviceCount() const { return refusedDevices.load(); }
    uint64_t getUnloggedDropCount() const { return unloggedDrops.load(); }

    DmxUniverseLog& getUniverseLog() { return universeLog; }
    // Subnet, universe and at most 512 bytes of every ArtDmx with Net 0, on the receive thread.
    zk::Signal<uint8_t, uint8_t, const std::vector<uint8_t>&> dmxSignal;

    // The directed broadcast of an address and mask in dotted text; 0 when either does not read.
    static uint32_t directedBroadcast(const std::string& address, const std::string& netmask);

private:
    void run() override;
    void handleDatagram(const uint8_t* bytes, size_t length, bool truncated, uint32_t from, uint16_t fromPort);
    void drop(artnet::Drop reason, uint32_t from);
    // To the poller itself, as Art-Net 4 allows: one reply per group of ports.
    void answerPoll(uint32_t poller);
    void learnDevice(const artnet::PollReplyPacket& reply, uint32_t from);
    void takeAddress(const artnet::AddressPacket& address, uint32_t from);
    // The periodic poll, the expiry of nodes that answered none of the last polls and the counts
    // past the bounds; on the node's thread.
    void tick();
    void sendPoll();
    bool sendTo(uint32_t address, const std::vector<uint8_t>& bytes);
    double now() const;

    struct KnownEntry
    {
        KnownDevice device;
        double seenMs = 0.0;
        // The ports of each of the node's replies, by BindIndex; the device holds them all.
        std::map<uint8_t, std::pair<std::vector<std::pair<uint8_t, uint8_t>>, std::vector<std::pair<uint8_t, uint8_t>>>>
            byBind;
    };

    DmxController& controller;
    Options options;
    mutable zk::CriticalSection knownDevicesLock{ false, "ArtNet::KnownDevices" };
    std::map<uint32_t, KnownEntry> knownDevices;
    DmxUniverseLog universeLog;
    std::string nodeName;
    std::string longName;
    mutable std::mutex stateLock;
    std::string status = "Uninitialized";
    int socket = -1;
    std::atomic<bool> running{ false };
    std::atomic<uint32_t> adapterAddress{ 0 };
    std::atomic<uint32_t> adapterMask{ 0 };
    std::atomic<uint32_t> broadcast{ 0 };
    double lastAttempt = -1.0e12;
    std::array<std::atomic<uint64_t>, static_cast<size_t>(artnet::Drop::Count)> drops{};
    std::mutex loggedLock;
    std::set<std::pair<int, uint32_t>> logged;
    std::atomic<uint64_t> unloggedDrops{ 0 };
    uint64_t reportedUnlogged = 0;
    std::atomic<uint64_t> refusedDevices{ 0 };
    uint64_t reportedRefused = 0;
    // When the last polls went out, oldest first; under pollLock.
    std::mutex pollLock;
    std::vector<double> pollTimes;
    std::atomic<uint32_t> sequence{ 0 };
};

} // namespace qn
