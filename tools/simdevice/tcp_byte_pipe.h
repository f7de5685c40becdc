#pragma once
// A BytePipe over a connected TCP socket.

#include "byte_pipe.h"

#include <atomic>

namespace driftwell::simdevice {

class TcpBytePipe final : public BytePipe {
public:
    // Takes ownership of socket; turns off Nagle's delay (packets are small and acknowledged).
    explicit TcpBytePipe(int socket);
    ~TcpBytePipe() override;
    TcpBytePipe(const TcpBytePipe&) = delete;
    TcpBytePipe& operator=(const TcpBytePipe&) = delete;

    std::size_t read(char* buffer, std::size_t capacity) override;
    bool write(std::string_view bytes) override;
    // Header and payload in one system call.
    bool writePacket(std::string_view header, std::string_view payload) override;
    // Shuts the socket down (waking a blocked read or write); the descriptor is closed by the
    // destructor, so no other thread can meet a reused descriptor number.
    void close() override;

private:
    const int socket_;
    std::atomic<bool> closed_ = false;
};

} // namespace driftwell::simdevice
