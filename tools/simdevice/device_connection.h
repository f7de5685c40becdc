#pragma once
// The device side of one host connection: handshake and authentication, then the streams
// the host opens, each served on a thread of its own with the protocol's flow control.

#include "byte_pipe.h"
#include "usb/adb_packet.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace driftwell::simdevice {

class ADBPublicKey;
class ShellService;
class SimulatedDevice;

class DeviceConnection {
public:
    DeviceConnection(SimulatedDevice& device, BytePipe& pipe);
    // Closes the pipe and waits for every stream thread.
    ~DeviceConnection();
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // Reads and answers packets until the pipe ends or the byte stream gets out of sync.
    void run();

private:
    struct Stream;
    class Output;

    void handle(const usb::ADBPacket& packet);
    void onConnect(const usb::ADBPacket& packet);
    void onAuth(const usb::ADBPacket& packet);
    void onOpen(const usb::ADBPacket& packet);
    void onOkay(const usb::ADBPacket& packet);
    void onWrite(const usb::ADBPacket& packet);
    void onClose(const usb::ADBPacket& packet);

    bool sendPacket(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                    std::string_view payload = {});
    // Faults: a data packet cut short followed by the end of the connection, and bytes that
    // are not a packet.
    void sendCutPacket(std::uint32_t arg0, std::uint32_t arg1, std::string_view payload);
    bool sendGarbage();
    void sendToken();
    void goOnline();
    void startPrompt(ADBPublicKey key);
    void runStream(const std::shared_ptr<Stream>& stream, std::unique_ptr<ShellService> service);
    std::shared_ptr<Stream> findStream(std::uint32_t localId);
    // Closes every stream and waits for their threads (the host reconnected or went away).
    void endAllStreams();
    void reapFinishedStreams();
    void trace(char direction, std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
               std::string_view payload) const;

    SimulatedDevice& device_;
    BytePipe& pipe_;
    usb::ADBPacketDecoder decoder_;
    std::mutex writeMutex_;

    // Handshake state, shared with the prompt thread.
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool online_ = false;
    bool ending_ = false;
    bool promptPending_ = false;
    std::uint64_t handshakeGeneration_ = 0; // a new CNXN starts a new handshake
    // Negotiated by CNXN; streams read them, and only exist while they stay unchanged.
    std::atomic<std::uint32_t> version_ = usb::kProtocolVersionMin;
    std::atomic<std::uint32_t> maxPayload_ = usb::kMaxPayloadLegacy;
    std::string token_;
    std::thread promptThread_;

    std::mutex streamsMutex_;
    std::map<std::uint32_t, std::shared_ptr<Stream>> streams_;
    std::vector<std::shared_ptr<Stream>> retired_;
    std::uint32_t nextLocalId_ = 1;
};

} // namespace driftwell::simdevice
