#pragma once
// What a simulated device is: its identity, its log, how it authenticates hosts.

#include "adb_public_key.h"
#include "captured_log.h"
#include "log_content.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::simdevice {

enum class AuthMode { None, Key };
// What the simulated user does when a host offers a key the device does not trust.
enum class PromptAnswer { Accept, Never };

struct DeviceConfig {
    std::string serial = "DWSIM0001";
    std::string model = "Driftwell_Sim";
    std::string product = "driftwell_sim";
    std::string device = "simdevice";

    double rate = 20;                 // log records per second; 0 = as fast as a stream takes them
    std::uint64_t history = 200;      // records in the buffer at start, numbered from 1
    std::uint64_t bufferCapacity = 0; // records the buffer keeps; 0 = max(history, 100000)
    std::uint64_t closeAfter = 0;     // a logcat stream ends after this many records; 0 = never
    // Faults for the tests of a peer that stops answering.
    std::uint64_t stallAfter = 0; // a logcat stream goes silent after this many records, open
    bool silentPs = false;        // ps never answers and never ends
    // After this many records a logcat stream sends the header of a data packet and part of
    // its payload, then the device drops the whole connection.
    std::uint64_t cutAfter = 0;
    // After this many records a logcat stream sends bytes that are not a packet, then goes on.
    std::uint64_t garbageAfter = 0;
    bool garbageHandshake = false; // CNXN is answered with bytes that are not a packet
    std::uint64_t seed = 1;
    LogContent content = LogContent::Default;

    // A captured log played instead of the generated one, once or looping, at its own pace
    // or at rate.
    std::shared_ptr<const CapturedLog> replay;
    bool replayLoop = false;
    bool replayAtOwnPace = true;

    AuthMode auth = AuthMode::None;
    std::vector<ADBPublicKey> trustedKeys;
    PromptAnswer prompt = PromptAnswer::Accept;
    std::chrono::milliseconds promptDelay{1000};

    // Largest payload this device accepts and sends (the host's may be smaller).
    std::uint32_t maxPayload = 0x00100000;

    // Receives one line per packet sent and received, when set.
    std::function<void(std::string_view)> trace;
};

} // namespace driftwell::simdevice
