#pragma once
// One parsed line of device log: an 8-byte header, the raw UTF-8 line and the field positions,
// packed byte to byte in large blocks that each thread appends to. Records are shared by
// LogEntryPtr and compared by identity only; a block is given back as a whole once no record
// in it is held any more.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace driftwell::model {

class LogEntry;
struct LineFields;

// Intrusive, thread-safe shared reference to a LogEntry. Equality and hashing are by address.
class LogEntryPtr {
public:
    LogEntryPtr() = default;
    LogEntryPtr(std::nullptr_t) {}
    LogEntryPtr(const LogEntryPtr& other);
    LogEntryPtr(LogEntryPtr&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
    LogEntryPtr& operator=(LogEntryPtr other) noexcept {
        std::swap(entry_, other.entry_);
        return *this;
    }
    ~LogEntryPtr();

    LogEntry* get() const { return entry_; }
    LogEntry* operator->() const { return entry_; }
    LogEntry& operator*() const { return *entry_; }
    explicit operator bool() const { return entry_ != nullptr; }
    friend bool operator==(const LogEntryPtr& a, const LogEntryPtr& b) {
        return a.entry_ == b.entry_;
    }
    friend bool operator==(const LogEntryPtr& a, std::nullptr_t) { return a.entry_ == nullptr; }

private:
    friend class LogEntry;
    explicit LogEntryPtr(LogEntry* adopted) : entry_(adopted) {}
    LogEntry* entry_ = nullptr;
};

class LogEntry {
public:
    // Parses one line (without its line feed). Gives null for an empty line and a record for
    // every other line: the threadtime form, the form with "[app]" after the tag, or a
    // fallback record holding the whole line as its message.
    static LogEntryPtr entryFromLogcatLine(std::string_view line);
    // The calling thread stops appending records to its current block, so that a thread that
    // makes records only now and then (a pool thread between imports) does not keep a partly
    // filled block alive in between.
    static void releaseThreadBlock();

    LogEntry(const LogEntry&) = delete;
    LogEntry& operator=(const LogEntry&) = delete;

    std::string_view timestamp() const { return slice(kTimestampStart, kTimestampEnd); }
    std::string_view app() const;
    std::string_view pid() const { return slice(kPidStart, kPidEnd); }
    std::string_view tid() const { return slice(kTidStart, kTidEnd); }
    std::string_view tag() const { return slice(kTagStart, kTagEnd); }
    std::string_view level() const { return slice(kLevelStart, kLevelEnd); }
    std::string_view message() const;
    std::string_view note() const;
    std::string_view rawLine() const { return {line(), length()}; }

    // The two fields that change after parsing. app: on the parse thread before the record
    // is handed over, then on the main thread; note: on the main thread.
    void setApp(std::string_view app);
    // Same, with a name already interned by internAppName (no look-up, no allocation).
    void setApp(const std::string* internedApp);
    void setNote(std::string_view note);

    // "[timestamp] level tag/pid(tid): message", for diagnostics.
    std::string description() const;

    // True when the raw line holds only ASCII, so case-insensitive tests can skip Unicode.
    bool rawLineIsAscii() const { return (flags() & kAsciiFlag) != 0; }
    // False when the line holds none of the characters whose lower case is ASCII or is not
    // one character of their own (U+0130, U+03A3, U+212A), so case-insensitive tests on its
    // fields may search bytes without lower-casing. Always false for an ASCII line.
    bool rawLineHasSpecialCase() const { return (flags() & kSpecialCaseFlag) != 0; }
    // True when the line was read in the form with "[app]" after the tag.
    bool hasBracketedApp() const { return (flags() & kBracketedFlag) != 0; }

private:
    friend class LogEntryPtr;
    explicit LogEntry(std::size_t length);
    ~LogEntry();

    enum Field : int {
        kTimestampEnd,
        kPidStart,
        kPidEnd,
        kTidStart,
        kTidEnd,
        kLevelStart,
        kTagStart,
        kTagEnd,
        kAppStart,
        kAppEnd,
        kMessageStart,
        kFieldCount,
        kTimestampStart = 100, // always 0 for a parsed line
        kLevelEnd = 101,       // one byte after kLevelStart
    };
    enum Layout : std::uint8_t { kFallback = 0, kCompact = 1, kWide = 2, kCompactPlain = 3 };
    static constexpr std::uint8_t kLayoutMask = 0x03;
    static constexpr std::uint8_t kBracketedFlag = 0x04;
    static constexpr std::uint8_t kTrimShift = 3; // 2 bits: bytes between message end and line end
    static constexpr std::uint8_t kAsciiFlag = 0x20;
    static constexpr std::uint8_t kNoteFlag = 0x40;        // a note is kept beside the record
    static constexpr std::uint8_t kSpecialCaseFlag = 0x80; // U+0130, U+03A3 or U+212A in the line

    static LogEntryPtr make(std::string_view line, const LineFields* fields);
    static Layout layoutFor(const LineFields& fields);
    // Writes the flags and the offsets after the line, which is in place already.
    Layout fill(std::string_view line, const LineFields& fields);
    static std::size_t offsetBytes(Layout layout);
    static std::size_t compactPosition(Layout layout, int field);

    // The flags byte, the line and the offsets start right after length_ and go on past the
    // object's declared end.
    static constexpr std::size_t kHeaderBytes = 7;
    static std::uint32_t get24(const unsigned char* at) {
        return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16);
    }
    // The 24-bit value at offset of the object, read with one load of the four bytes there
    // (the header's members are followed by at least one more byte).
    std::uint32_t header24(std::size_t offset) const {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint32_t value;
            std::memcpy(&value, reinterpret_cast<const unsigned char*>(this) + offset, 4);
            return value & 0xFFFFFF;
        }
        return get24(reinterpret_cast<const unsigned char*>(this) + offset);
    }
    static void put24(unsigned char* at, std::uint32_t value) {
        at[0] = static_cast<unsigned char>(value);
        at[1] = static_cast<unsigned char>(value >> 8);
        at[2] = static_cast<unsigned char>(value >> 16);
    }
    // Read on every field access: one load, no test.
    std::uint32_t length() const {
        std::uint32_t length;
        std::memcpy(&length, length_, sizeof length);
        return length;
    }
    const unsigned char* data() const { return tail_; }
    unsigned char* data() { return tail_; }
    std::uint8_t flags() const { return data()[0]; }
    Layout layout() const { return static_cast<Layout>(flags() & kLayoutMask); }
    const char* line() const;
    std::uint32_t offset(int field) const;
    std::string_view slice(int startField, int endField) const;

    friend struct RecordBlock;
    // Blocks are aligned to their size, so a record finds its block's count from its address.
    static constexpr std::uintptr_t kBlockAlignment = std::uintptr_t{1} << 20;
    std::atomic<std::uint32_t>& blockReferences() const {
        return *reinterpret_cast<std::atomic<std::uint32_t>*>(
            reinterpret_cast<std::uintptr_t>(this) & ~(kBlockAlignment - 1));
    }
    void retain() const { blockReferences().fetch_add(1, std::memory_order_relaxed); }
    void release() const;
    // Bytes this record takes in its block.
    std::size_t footprint() const;

    // Unaligned, so that records need no padding: the number of an interned app name that
    // replaces the line's own, or 0 (24 bits, little-endian); the line's length.
    unsigned char app_[3] = {0, 0, 0};
    unsigned char length_[4];
    // Goes on past the object in the block: flags byte, the line's bytes, then the field
    // offsets (none, compact or wide).
    unsigned char tail_[1];
};

inline LogEntryPtr::LogEntryPtr(const LogEntryPtr& other) : entry_(other.entry_) {
    if (entry_) {
        entry_->retain();
    }
}

inline LogEntryPtr::~LogEntryPtr() {
    if (entry_) {
        entry_->release();
    }
}

// Blocks of records alive now, in every thread (for tests and benchmarks).
std::size_t liveRecordBlocks();

// Interned, never-freed copies of app names, so that records naming the same app share
// one string (and a record keeps only its number). Thread-safe.
const std::string* internAppName(std::string_view name);

} // namespace driftwell::model

template <> struct std::hash<driftwell::model::LogEntryPtr> {
    std::size_t operator()(const driftwell::model::LogEntryPtr& p) const noexcept {
        return std::hash<const void*>()(p.get());
    }
};
