// Logcat output carried by the USB stack: packet headers checked, payloads gathered by the read
// loop, each acknowledged, and handed to the stream's chunk callback, over the in-memory bus.
// The device side plays a real device's flow control: one data packet in flight.

#include "log_corpus.h"
#include "support/memory_usb_backend.h"
#include "usb/adb_packet.h"
#include "usb/adb_usb_client.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {

using namespace driftwell;
using namespace std::chrono_literals;

// The payload only shapes the header and is not part of the result, so callers send its bytes as a
// transfer of their own.
std::string headerOf(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                     std::string_view payload) {
    const auto header = usb::encodeHeader(usb::makeHeader(command, arg0, arg1, payload));
    return std::string(header.begin(), header.end());
}

// The next packet's header from the host (skipping zero-length packets); its payload is dropped.
std::optional<usb::ADBPacketHeader> nextFromHost(support::MemoryUsbDevice& device) {
    std::optional<std::string> bytes;
    do {
        bytes = device.receiveFromHost(5s);
    } while (bytes && bytes->empty());
    // No transfer, or one that is not exactly a header in size, gives nullopt, which the stream
    // loop treats as a failed acknowledgement.
    if (!bytes || bytes->size() != usb::kHeaderSize) {
        return std::nullopt;
    }
    auto header = usb::decodeHeader(reinterpret_cast<const unsigned char*>(bytes->data()), nullptr);
    // A payload follows as its own transfer; left in the queue, it would be taken for the next
    // header.
    if (header && header->dataLength > 0) {
        device.receiveFromHost(5s);
    }
    return header;
}

void BM_UsbLogcatStream(benchmark::State& state) {
    const std::size_t payloadSize = static_cast<std::size_t>(state.range(0));
    auto backend = std::make_shared<support::MemoryUsbBackend>();
    auto device = support::MemoryUsbDevice::scripted("BENCH1", "Bench");
    backend->attach(device);
    usb::ADBUSBOptions options;
    options.backend = backend;
    options.timeouts.endpointReset = 0ms;
    options.timeouts.drainReceive = 1ms;

    // Connecting waits for the device's half of the handshake, which this same thread plays below,
    // so it has to run on another thread.
    auto connecting = std::async(std::launch::async, [&] {
        return usb::ADBUSBClient::connectToSerial("BENCH1", options, nullptr);
    });
    nextFromHost(*device); // CNXN
    device->sendToHost(
        headerOf(usb::kCommandCNXN, usb::kProtocolVersion, usb::kMaxPayload, "device::"));
    device->sendToHost("device::");
    auto client = connecting.get();
    if (!client) {
        state.SkipWithError("no connection");
        return;
    }

    std::atomic<std::uint64_t> received{0};
    std::mutex mutex;
    std::condition_variable changed;
    // Opening the shell also waits for an answer from this thread. The callback holds references
    // to the locals above, so they must outlive the stream.
    auto opening = std::async(std::launch::async, [&] {
        return client->openShell(
            "logcat -v threadtime",
            [&](std::string bytes) {
                received.fetch_add(bytes.size(), std::memory_order_relaxed);
                changed.notify_all();
            },
            {}, nullptr);
    });
    nextFromHost(*device); // OPEN
    // The sender's stream id comes first: 7 is the device's, 1 the host's. The check below
    // confirms that the client did pick 1, since every WRTE header is addressed to it.
    device->sendToHost(headerOf(usb::kCommandOKAY, 7, 1, {}));
    if (opening.get() != 1) {
        state.SkipWithError("no stream");
        return;
    }

    // For 4096 bytes the corpus is asked for with 4096 / 100 + 1 = 41; resize then makes the
    // length exact, matching the header, which is built once outside the timed loop.
    std::string payload = bench::makeThreadtimeCorpus(payloadSize / 100 + 1);
    payload.resize(payloadSize);
    const std::string header = headerOf(usb::kCommandWRTE, 7, 1, payload);
    std::uint64_t sent = 0;
    for (auto _ : state) {
        device->sendToHost(header);
        device->sendToHost(payload);
        sent += payload.size();
        // The host's OKAY lets the next packet go.
        if (!nextFromHost(*device)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("no acknowledgement");
            break;
        }
    }
    {
        // Waits, outside the timed loop and for at most 10 s, until the callback has seen all
        // bytes sent, so that the throughput counts delivered bytes.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return received.load() >= sent; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(received.load()));
    client->disconnect();
}
// Wall-clock time, because this thread spends much of each round blocked on the client's reply,
// which its own processor time would not show.
BENCHMARK(BM_UsbLogcatStream)
    ->Arg(4096)
    ->Arg(64 * 1024)
    ->Arg(256 * 1024)
    ->Arg(1024 * 1024)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
