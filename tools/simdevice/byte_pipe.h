#pragma once
// The simulated device's link to one host: a two-way byte stream. TCP is one kind; an
// in-memory pipe (tests, a simulated USB backend) is another.

#include <cstddef>
#include <string_view>

namespace driftwell::simdevice {

class BytePipe {
public:
    virtual ~BytePipe() = default;

    // Blocks until at least one byte has come; gives the number of bytes put into buffer, or 0
    // at the end of the stream, on an error, or once close() was called.
    virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
    // Writes all bytes; false when the pipe is closed or broken. Writers serialise their calls
    // (the device engine holds one write lock per connection).
    virtual bool write(std::string_view bytes) = 0;
    // One packet: its header, then its payload (possibly empty). Kept as two writes by
    // default, as a USB device sends them as two transfers; a stream pipe may join them.
    virtual bool writePacket(std::string_view header, std::string_view payload) {
        return write(header) && (payload.empty() || write(payload));
    }
    // Ends both directions and wakes a blocked read. Idempotent, safe from any thread.
    virtual void close() = 0;
};

} // namespace driftwell::simdevice
