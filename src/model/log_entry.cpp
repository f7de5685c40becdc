#include "model/log_entry.h"

#include "model/logcat_line_parser.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace driftwell::model {

struct LogEntry::Extras {
    const std::string* app = nullptr; // null: the app from the line
    std::string note;
};

namespace {

// Compact offsets: six single bytes up to the level, then five 16-bit values.
constexpr std::size_t kCompactBytes = 6 + 5 * 2;
constexpr std::size_t kWideBytes = 11 * 4;

const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

} // namespace

const std::string* internAppName(std::string_view name) {
    static std::mutex mutex;
    static auto* names = new std::unordered_set<std::string>(); // lives for the whole run
    std::lock_guard lock(mutex);
    return &*names->emplace(name).first;
}

std::size_t LogEntry::offsetBytes(Layout layout) {
    switch (layout) {
    case kCompact:
        return kCompactBytes;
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
    const LineFields fields = parseLogcatLine(line);
    return make(line, &fields);
}

LogEntryPtr LogEntry::make(std::string_view line, const LineFields* fields) {
    const bool parsed = fields->form != LineFields::Form::Unrecognised;
    Layout layout = kFallback;
    if (parsed) {
        layout = (fields->levelStart < 256 && fields->messageStart < 65536) ? kCompact : kWide;
    }
    const std::size_t bytes = sizeof(LogEntry) + 1 + offsetBytes(layout) + line.size();
    void* memory = ::operator new(bytes);
    auto* entry = new (memory) LogEntry(static_cast<std::uint32_t>(line.size()));
    unsigned char* d = entry->data();

    std::uint8_t flags = layout;
    if (fields->ascii) {
        flags |= kAsciiFlag;
    } else if (line.find("\xC4\xB0") != std::string_view::npos ||
               line.find("\xCE\xA3") != std::string_view::npos ||
               line.find("\xE2\x84\xAA") != std::string_view::npos) {
        flags |= kSpecialCaseFlag;
    }
    if (parsed) {
        if (fields->form == LineFields::Form::Bracketed) {
            flags |= kBracketedFlag;
        }
        flags |= static_cast<std::uint8_t>((line.size() - fields->messageEnd) << kTrimShift);
        const std::uint32_t values[kFieldCount] = {
            fields->timestampEnd, fields->pidStart, fields->pidEnd,   fields->tidStart,
            fields->tidEnd,       fields->levelStart, fields->tagStart, fields->tagEnd,
            fields->appStart,     fields->appEnd,   fields->messageStart};
        unsigned char* o = d + 1;
        if (layout == kCompact) {
            for (int k = 0; k < 6; ++k) {
                o[k] = static_cast<unsigned char>(values[k]);
            }
            for (int k = 6; k < kFieldCount; ++k) {
                const auto v = static_cast<std::uint16_t>(values[k]);
                std::memcpy(o + 6 + 2 * (k - 6), &v, 2);
            }
        } else {
            std::memcpy(o, values, sizeof values);
        }
    }
    d[0] = flags;
    std::memcpy(d + 1 + offsetBytes(layout), line.data(), line.size());
    return LogEntryPtr(entry);
}

LogEntry::~LogEntry() {
    if (extras_ & 1) {
        delete reinterpret_cast<Extras*>(extras_ & ~std::uintptr_t{1});
    }
}

void LogEntry::release() {
    // A sole owner needs no atomic decrement: nobody else can take a new reference meanwhile.
    if (refs_.load(std::memory_order_acquire) == 1 ||
        refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        this->~LogEntry();
        ::operator delete(this);
    }
}

const char* LogEntry::line() const {
    return reinterpret_cast<const char*>(data() + 1 + offsetBytes(layout()));
}

std::uint32_t LogEntry::offset(int field) const {
    const unsigned char* o = data() + 1;
    if (layout() == kCompact) {
        if (field < 6) {
            return o[field];
        }
        std::uint16_t v;
        std::memcpy(&v, o + 6 + 2 * (field - 6), 2);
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
    const std::uint32_t end = length_ - ((flags() >> kTrimShift) & 0x03);
    return {line() + start, end > start ? end - start : 0};
}

const LogEntry::Extras* LogEntry::extras() const {
    return (extras_ & 1) ? reinterpret_cast<const Extras*>(extras_ & ~std::uintptr_t{1}) : nullptr;
}

std::string_view LogEntry::app() const {
    if (extras_ != 0) {
        const std::string* interned = nullptr;
        if (const Extras* x = extras()) {
            interned = x->app;
        } else {
            interned = reinterpret_cast<const std::string*>(extras_);
        }
        if (interned) {
            return *interned;
        }
    }
    return hasBracketedApp() ? slice(kAppStart, kAppEnd) : std::string_view{};
}

std::string_view LogEntry::note() const {
    const Extras* x = extras();
    return x ? std::string_view(x->note) : std::string_view{};
}

void LogEntry::setApp(std::string_view app) { setApp(internAppName(app)); }

void LogEntry::setApp(const std::string* internedApp) {
    if (!internedApp) {
        internedApp = &emptyText();
    }
    if (auto* x = const_cast<Extras*>(extras())) {
        x->app = internedApp;
    } else {
        extras_ = reinterpret_cast<std::uintptr_t>(internedApp);
    }
}

void LogEntry::setNote(std::string_view note) {
    auto* x = const_cast<Extras*>(extras());
    if (!x) {
        if (note.empty()) {
            return;
        }
        x = new Extras;
        x->app = reinterpret_cast<const std::string*>(extras_); // keeps an app set before
        extras_ = reinterpret_cast<std::uintptr_t>(x) | 1;
    }
    x->note.assign(note);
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
