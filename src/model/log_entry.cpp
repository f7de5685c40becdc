#include "model/log_entry.h"

#include "model/logcat_line_parser.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unordered_map>

namespace driftwell::model {

namespace {

// Compact offsets: six single bytes up to the level, then five 16-bit values; without the
// two of the app when the line has none.
constexpr std::size_t kCompactBytes = 6 + 5 * 2;
constexpr std::size_t kCompactPlainBytes = 6 + 3 * 2;
constexpr std::size_t kWideBytes = 11 * 4;

std::atomic<std::size_t> liveBlocks{0};

// Interned app names, numbered from 1 in the order they were first seen, in chunks that never
// move, so that a record keeps 4 bytes for its app and reads the name without a lock.
class AppNames {
public:
    static AppNames& instance() {
        static auto* names = new AppNames(); // lives for the whole run
        return *names;
    }

    const std::string* intern(std::string_view name) {
        std::lock_guard lock(mutex_);
        if (const auto found = numbers_.find(name); found != numbers_.end()) {
            return at(found->second);
        }
        const std::uint32_t number = count_.load(std::memory_order_relaxed) + 1;
        const std::uint32_t chunk = number / kChunk;
        if (chunk >= kChunks) {
            return at(emptyNumberLocked()); // beyond any real device's processes
        }
        if (!chunks_[chunk].load(std::memory_order_relaxed)) {
            chunks_[chunk].store(new std::string[kChunk], std::memory_order_release);
        }
        std::string* slot = chunks_[chunk].load(std::memory_order_relaxed) + number % kChunk;
        *slot = name;
        numbers_.emplace(*slot, number);
        count_.store(number, std::memory_order_release);
        return slot;
    }

    // The number of an interned name; 0 for a pointer that is not one.
    std::uint32_t numberOf(const std::string* interned) const {
        const std::uint32_t count = count_.load(std::memory_order_acquire);
        for (std::uint32_t chunk = 0; chunk <= count / kChunk; ++chunk) {
            const std::string* base = chunks_[chunk].load(std::memory_order_acquire);
            if (base && std::less_equal<>()(base, interned) &&
                std::less<>()(interned, base + kChunk)) {
                return chunk * kChunk + static_cast<std::uint32_t>(interned - base);
            }
        }
        return 0;
    }

    const std::string* at(std::uint32_t number) const {
        return chunks_[number / kChunk].load(std::memory_order_acquire) + number % kChunk;
    }

private:
    static constexpr std::uint32_t kChunk = 4096;
    static constexpr std::uint32_t kChunks = 4096;
    static_assert(kChunk * kChunks <= std::uint32_t{1} << 24, "a record keeps 24 bits of number");

    std::uint32_t emptyNumberLocked() {
        const auto found = numbers_.find(std::string_view());
        return found == numbers_.end() ? 0 : found->second;
    }

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>()(s);
        }
    };

    std::mutex mutex_;
    std::unordered_map<std::string_view, std::uint32_t, TextHash, std::equal_to<>> numbers_;
    std::atomic<std::uint32_t> count_{0};
    std::atomic<std::string*> chunks_[kChunks] = {};
};

// Notes are rare: they live beside the records, found by the record's address.
class Notes {
public:
    static Notes& instance() {
        static auto* notes = new Notes(); // lives for the whole run
        return *notes;
    }
    void set(const LogEntry* entry, std::string_view note) {
        std::lock_guard lock(mutex_);
        notes_[entry].assign(note);
    }
    std::string_view get(const LogEntry* entry) const {
        std::lock_guard lock(mutex_);
        const auto found = notes_.find(entry);
        // The string stays put until the record goes; only its own thread edits it.
        return found == notes_.end() ? std::string_view() : std::string_view(found->second);
    }
    void erase(const LogEntry* entry) {
        std::lock_guard lock(mutex_);
        notes_.erase(entry);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<const LogEntry*, std::string> notes_;
};

} // namespace

// A few emptied blocks kept for the next ones, so that records made and dropped at a high rate
// reuse warm memory instead of mapping new pages; anything beyond goes back to the system.
class Spares {
public:
    static constexpr std::size_t kKept = 4;

    static Spares& instance() {
        static auto* spares = new Spares(); // lives for the whole run
        return *spares;
    }
    void* take() {
        std::lock_guard lock(mutex_);
        return count_ == 0 ? nullptr : blocks_[--count_];
    }
    bool keep(void* block) {
        std::lock_guard lock(mutex_);
        if (count_ == kKept) {
            return false;
        }
        blocks_[count_++] = block;
        return true;
    }

private:
    std::mutex mutex_;
    void* blocks_[kKept] = {};
    std::size_t count_ = 0;
};

// Blocks of the usual size are cut from larger mappings, so that threads making records at a
// high rate (an import on every core) do not change the address space for every block, which
// holds up the page faults of all the others. A freed block still goes back on its own.
class BlockRegions {
public:
    static constexpr std::size_t kBlocksPerRegion = 32;
    static_assert(kBlocksPerRegion % 2 == 0, "a region holds whole pairs");

    static BlockRegions& instance() {
        static auto* regions = new BlockRegions(); // lives for the whole run
        return *regions;
    }

    // Two unused blocks of size bytes, one after the other and aligned to twice their size, or
    // null when out of memory: a thread that fills both is alone in their page table, whose
    // lock its page faults then take without waiting for another thread's.
    void* takePair(std::size_t size) {
        const std::size_t pair = 2 * size;
        std::lock_guard lock(mutex_);
        if (next_ == end_) {
            const std::size_t bytes = kBlocksPerRegion * size;
            void* mapped = ::mmap(nullptr, bytes + pair, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) {
                return nullptr;
            }
            const auto start = reinterpret_cast<std::uintptr_t>(mapped);
            const std::uintptr_t aligned = (start + pair - 1) & ~(pair - 1);
            if (aligned > start) {
                ::munmap(mapped, aligned - start);
            }
            if (const std::uintptr_t tail = start + bytes + pair - (aligned + bytes); tail > 0) {
                ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
            }
            next_ = aligned;
            end_ = aligned + bytes;
        }
        void* blocks = reinterpret_cast<void*>(next_);
        next_ += pair;
        return blocks;
    }

private:
    std::mutex mutex_;
    std::uintptr_t next_ = 0; // the rest of the current region, never touched yet
    std::uintptr_t end_ = 0;
};

// A block of records: this header, then records back to back. Its count is one per held
// reference to any of its records, plus one while a thread still appends to it; at zero the
// block and every record in it go at once, and its memory goes back to the system.
struct RecordBlock {
    static constexpr std::size_t kHeader = 64;
    static constexpr std::size_t kRecordAlignment = alignof(LogEntry);
    static constexpr std::size_t kSize = LogEntry::kBlockAlignment;

    std::atomic<std::uint32_t> references{1}; // first: a record finds it by masking its address
    std::atomic<std::uint32_t> notes{0};      // records with a note, which needs removing
    std::size_t capacity = 0;                 // bytes of the mapping
    std::size_t used = kHeader;               // bytes from the block's start

    static RecordBlock& of(const LogEntry* entry) {
        return *reinterpret_cast<RecordBlock*>(&entry->blockReferences());
    }

    // A block of the usual size, aligned to it; null when out of memory. partner: where it
    // comes from first, and where the second of a pair of new ones is left for the same
    // thread's next block.
    static RecordBlock* createUsual(void*& partner) {
        void* memory = std::exchange(partner, nullptr);
        if (!memory) {
            memory = Spares::instance().take();
        }
        if (!memory) {
            memory = BlockRegions::instance().takePair(kSize);
            if (memory) {
                partner = static_cast<char*>(memory) + kSize;
            }
        }
        if (!memory) {
            return nullptr;
        }
        auto* block = new (memory) RecordBlock;
        block->capacity = kSize;
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
        return block;
    }

    // A block of at least bytes (header included) past the usual size, aligned to kSize; null
    // when out of memory.
    static RecordBlock* createLarge(std::size_t bytes) {
        const std::size_t capacity = (bytes + kSize - 1) / kSize * kSize;
        // One alignment more than needed is mapped, and the unaligned ends given back.
        void* mapped = ::mmap(nullptr, capacity + kSize, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            return nullptr;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + kSize - 1) & ~(kSize - 1);
        if (aligned > start) {
            ::munmap(mapped, aligned - start);
        }
        if (const std::uintptr_t tail = start + capacity + kSize - (aligned + capacity); tail > 0) {
            ::munmap(reinterpret_cast<void*>(aligned + capacity), tail);
        }
        auto* block = new (reinterpret_cast<void*>(aligned)) RecordBlock;
        block->capacity = capacity;
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
        return block;
    }

    static void destroy(RecordBlock* block) {
        char* const base = reinterpret_cast<char*>(block);
        for (std::size_t at = kHeader;
             block->notes.load(std::memory_order_relaxed) != 0 && at < block->used;) {
            auto* entry = reinterpret_cast<LogEntry*>(base + at);
            at += entry->footprint();
            entry->~LogEntry();
        }
        const std::size_t capacity = block->capacity;
        block->~RecordBlock();
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
        if (capacity != kSize) {
            ::munmap(base, capacity);
        } else {
            giveBack(base);
        }
    }

    // Memory of a block of the usual size that holds no block (any more).
    static void giveBack(void* memory) {
        if (!Spares::instance().keep(memory)) {
            ::munmap(memory, kSize);
        }
    }

    static void release(RecordBlock* block, std::uint32_t count = 1) {
        if (block->references.fetch_sub(count, std::memory_order_acq_rel) == count) {
            destroy(block);
        }
    }

    static std::size_t rounded(std::size_t bytes) {
        return (bytes + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
    }
};

namespace {

// The block this thread appends to, given up when full or when the thread ends. It takes
// references to its block in advance, many at a time, so that a record costs no atomic
// operation when it is made.
struct Appender {
    static constexpr std::uint32_t kPrepaid = 1u << 16;

    RecordBlock* current = nullptr;
    std::uint32_t prepaid = 0; // references taken on current that no record holds yet
    void* partner = nullptr;   // the unused second block of current's pair

    ~Appender() { retire(); }

    // Lets go of the current block, with the references taken on it in advance.
    void releaseCurrent() {
        if (current) {
            RecordBlock::release(current, prepaid + 1);
            current = nullptr;
            prepaid = 0;
        }
    }

    void retire() {
        releaseCurrent();
        if (partner) {
            RecordBlock::giveBack(std::exchange(partner, nullptr));
        }
    }

    // Room for a record of at most bytes at the end of the current block (a fresh one when it
    // has too little); null when bytes do not fit in any block.
    char* reserve(std::size_t bytes) {
        bytes = RecordBlock::rounded(bytes);
        if (bytes > RecordBlock::kSize - RecordBlock::kHeader) {
            return nullptr;
        }
        if (!current || current->capacity - current->used < bytes) {
            RecordBlock* fresh = RecordBlock::createUsual(partner);
            if (!fresh) {
                throw std::bad_alloc();
            }
            releaseCurrent();
            current = fresh;
        }
        return reinterpret_cast<char*>(current) + current->used;
    }

    // Takes bytes of the room reserve gave as one record, counted as one reference.
    void commit(std::size_t bytes) {
        current->used += RecordBlock::rounded(bytes);
        if (prepaid == 0) {
            current->references.fetch_add(kPrepaid, std::memory_order_relaxed);
            prepaid = kPrepaid;
        }
        --prepaid;
    }

    // Room for one record of bytes, counted as one reference to its block.
    void* allocate(std::size_t bytes) {
        if (char* at = reserve(bytes)) {
            commit(bytes);
            return at;
        }
        // A record larger than a block (a line near the length bound) gets one of its own.
        bytes = RecordBlock::rounded(bytes);
        RecordBlock* own = RecordBlock::createLarge(RecordBlock::kHeader + bytes);
        if (!own) {
            throw std::bad_alloc();
        }
        own->used += bytes;
        return reinterpret_cast<char*>(own) + RecordBlock::kHeader;
    }
};

thread_local Appender appender;

} // namespace

void LogEntry::releaseThreadBlock() {
    appender.retire();
}

std::size_t liveRecordBlocks() {
    return liveBlocks.load(std::memory_order_relaxed);
}

const std::string* internAppName(std::string_view name) {
    return AppNames::instance().intern(name);
}

std::size_t LogEntry::compactPosition(Layout layout, int field) {
    // The 16-bit values after the six bytes; the plain form skips the app's two.
    const int index = field - 6;
    return 6 + 2 * static_cast<std::size_t>(
                       layout == kCompactPlain && field == kMessageStart ? index - 2 : index);
}

std::size_t LogEntry::offsetBytes(Layout layout) {
    switch (layout) {
    case kCompact:
        return kCompactBytes;
    case kCompactPlain:
        return kCompactPlainBytes;
    case kWide:
        return kWideBytes;
    case kFallback:
        break;
    }
    return 0;
}

LogEntryPtr LogEntry::entryFromLogcatLine(std::string_view line) {
    if (line.empty()) {
        return nullptr;
    }
    // The usual line is copied into its block by the pass that first reads it; the offsets,
    // whose size the parse decides, go after it.
    if (char* at = appender.reserve(kHeaderBytes + 1 + line.size() + kWideBytes)) {
        auto* entry = new (at) LogEntry(static_cast<std::uint32_t>(line.size()));
        const LineFields fields =
            parseLogcatLineCopying(line, reinterpret_cast<char*>(entry->data() + 1));
        const Layout layout = entry->fill(line, fields);
        appender.commit(kHeaderBytes + 1 + line.size() + offsetBytes(layout));
        return LogEntryPtr(entry);
    }
    const LineFields fields = parseLogcatLine(line);
    return make(line, &fields);
}

LogEntryPtr LogEntry::make(std::string_view line, const LineFields* fields) {
    const std::size_t bytes = kHeaderBytes + 1 + line.size() + offsetBytes(layoutFor(*fields));
    void* memory = appender.allocate(bytes);
    auto* entry = new (memory) LogEntry(static_cast<std::uint32_t>(line.size()));
    std::memcpy(entry->data() + 1, line.data(), line.size());
    entry->fill(line, *fields);
    return LogEntryPtr(entry);
}

LogEntry::Layout LogEntry::layoutFor(const LineFields& fields) {
    if (fields.form == LineFields::Form::Unrecognised) {
        return kFallback;
    }
    if (fields.levelStart >= 256 || fields.messageStart >= 65536) {
        return kWide;
    }
    return fields.form == LineFields::Form::Bracketed ? kCompact : kCompactPlain;
}

// The record goes on past the object's declared size, which the compiler cannot know.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
[[gnu::always_inline]] inline LogEntry::Layout LogEntry::fill(std::string_view line,
                                                              const LineFields& fields) {
    static_assert(sizeof(LogEntry) == kHeaderBytes + sizeof(tail_), "the tail follows the length");
    static_assert(alignof(LogEntry) == 1, "records are packed byte to byte");
    static_assert(offsetof(LogEntry, app_) == 0 && offsetof(LogEntry, length_) == 3,
                  "header24 reads the members at these offsets");
    const Layout layout = layoutFor(fields);
    std::uint8_t flags = layout;
    if (fields.ascii) {
        flags |= kAsciiFlag;
    } else if (line.find("\xC4\xB0") != std::string_view::npos ||
               line.find("\xCE\xA3") != std::string_view::npos ||
               line.find("\xE2\x84\xAA") != std::string_view::npos) {
        flags |= kSpecialCaseFlag;
    }
    unsigned char* o = data() + 1 + line.size();
    auto put16 = [](unsigned char* at, std::uint32_t value) {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(at, &v, 2);
    };
    switch (layout) {
    case kFallback:
        break;
    case kCompact:
        put16(o + 10, fields.appStart);
        put16(o + 12, fields.appEnd);
        put16(o + 14, fields.messageStart);
        [[fallthrough]];
    case kCompactPlain:
        o[0] = static_cast<unsigned char>(fields.timestampEnd);
        o[1] = static_cast<unsigned char>(fields.pidStart);
        o[2] = static_cast<unsigned char>(fields.pidEnd);
        o[3] = static_cast<unsigned char>(fields.tidStart);
        o[4] = static_cast<unsigned char>(fields.tidEnd);
        o[5] = static_cast<unsigned char>(fields.levelStart);
        put16(o + 6, fields.tagStart);
        put16(o + 8, fields.tagEnd);
        if (layout == kCompactPlain) {
            put16(o + 10, fields.messageStart);
        }
        break;
    case kWide: {
        const std::uint32_t values[kFieldCount] = {
            fields.timestampEnd, fields.pidStart,   fields.pidEnd,      fields.tidStart,
            fields.tidEnd,       fields.levelStart, fields.tagStart,    fields.tagEnd,
            fields.appStart,     fields.appEnd,     fields.messageStart};
        std::memcpy(o, values, sizeof values);
        break;
    }
    }
    if (layout != kFallback) {
        if (fields.form == LineFields::Form::Bracketed) {
            flags |= kBracketedFlag;
        }
        flags |= static_cast<std::uint8_t>((line.size() - fields.messageEnd) << kTrimShift);
    }
    data()[0] = flags;
    return layout;
}
#pragma GCC diagnostic pop

LogEntry::LogEntry(std::size_t length) {
    const auto value = static_cast<std::uint32_t>(length);
    std::memcpy(length_, &value, sizeof value);
}

LogEntry::~LogEntry() {
    if (flags() & kNoteFlag) {
        Notes::instance().erase(this);
    }
}

void LogEntry::release() const {
    RecordBlock::release(reinterpret_cast<RecordBlock*>(&blockReferences()));
}

std::size_t LogEntry::footprint() const {
    return RecordBlock::rounded(kHeaderBytes + 1 + offsetBytes(layout()) + length());
}

const char* LogEntry::line() const {
    return reinterpret_cast<const char*>(data() + 1);
}

std::uint32_t LogEntry::offset(int field) const {
    const unsigned char* o = data() + 1 + length();
    if (const Layout l = layout(); l == kCompact || l == kCompactPlain) {
        if (field < 6) {
            return o[field];
        }
        if (l == kCompactPlain && (field == kAppStart || field == kAppEnd)) {
            return 0;
        }
        std::uint16_t v;
        std::memcpy(&v, o + compactPosition(l, field), 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, o + 4 * field, 4);
    return v;
}

std::string_view LogEntry::slice(int startField, int endField) const {
    if (layout() == kFallback) {
        return {};
    }
    const std::uint32_t start = startField == kTimestampStart ? 0 : offset(startField);
    const std::uint32_t end = endField == kLevelEnd ? offset(kLevelStart) + 1 : offset(endField);
    return {line() + start, end - start};
}

std::string_view LogEntry::message() const {
    if (layout() == kFallback) {
        return rawLine();
    }
    const std::uint32_t start = offset(kMessageStart);
    const std::uint32_t end = length() - ((flags() >> kTrimShift) & 0x03);
    return {line() + start, end > start ? end - start : 0};
}

std::string_view LogEntry::app() const {
    if (const std::uint32_t number = header24(0); number != 0) {
        return *AppNames::instance().at(number);
    }
    return hasBracketedApp() ? slice(kAppStart, kAppEnd) : std::string_view{};
}

std::string_view LogEntry::note() const {
    return (flags() & kNoteFlag) ? Notes::instance().get(this) : std::string_view{};
}

void LogEntry::setApp(std::string_view app) {
    setApp(internAppName(app));
}

void LogEntry::setApp(const std::string* internedApp) {
    AppNames& names = AppNames::instance();
    std::uint32_t number = internedApp ? names.numberOf(internedApp) : 0;
    if (number == 0) {
        // Null, or a string that was not interned: intern its text (an empty one for null).
        number = names.numberOf(names.intern(internedApp ? *internedApp : std::string_view()));
    }
    put24(app_, number);
}

void LogEntry::setNote(std::string_view note) {
    if (!(flags() & kNoteFlag)) {
        if (note.empty()) {
            return;
        }
        data()[0] = static_cast<unsigned char>(flags() | kNoteFlag);
        RecordBlock::of(this).notes.fetch_add(1, std::memory_order_relaxed);
    }
    Notes::instance().set(this, note);
}

std::string LogEntry::description() const {
    std::string text;
    auto add = [&](std::string_view part) { text.append(part); };
    add("[");
    add(timestamp());
    add("] ");
    add(level());
    add(" ");
    add(tag());
    add("/");
    add(pid());
    add("(");
    add(tid());
    add("): ");
    add(message());
    return text;
}

} // namespace driftwell::model
