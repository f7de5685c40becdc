// driftwell-simdevice: a simulated Android device on 127.0.0.1 for the viewer and its tests.

#include "base/build_info.h"
#include "device_options.h"
#include "simulated_device.h"
#include "tcp_device_server.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using namespace driftwell::simdevice;

int main(int argc, char** argv) {
    std::string error;
    auto options = parseDeviceOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "driftwell-simdevice: %s\n(see --help)\n", error.c_str());
        return 2;
    }
    if (options->version) {
        std::printf("%s\n", driftwell::base::versionLine("driftwell-simdevice").c_str());
        return 0;
    }
    if (options->help) {
        std::fputs(deviceUsage().c_str(), stdout);
        return 0;
    }

    // SIGINT and SIGTERM are taken by sigwait below; every thread started later inherits the
    // mask, so no thread is interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (options->trace) {
        auto traceMutex = std::make_shared<std::mutex>();
        options->config.trace = [traceMutex](std::string_view line) {
            std::lock_guard lock(*traceMutex);
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        };
    }

    SimulatedDevice device(options->config);
    TcpDeviceServer server(device);
    if (!server.listen(options->port, &error)) {
        std::fprintf(stderr, "driftwell-simdevice: cannot listen on 127.0.0.1:%d: %s\n",
                     options->port, error.c_str());
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", server.port());
    std::fflush(stdout);

    std::thread acceptor([&] {
        server.run();
        kill(getpid(), SIGTERM); // the accept loop ended on its own: end the program too
    });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    acceptor.join();
    return 0;
}
