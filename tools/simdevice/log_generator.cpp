/*
 * Builds a reproducible Android log from a seed. The constructor draws the process table and the
 * start time, and appendLine then derives the fields of a record from hashes of the seed and the
 * sequence number. Nothing changes after construction, so records can be made in any order and
 * repeated with the same result. mix supplies the hashes, and its salt keeps the draws for one
 * record apart. sectionBefore decides on its own whether a divider precedes a record, and
 * sequenceOf reads the number back from a finished line.
 */
#include "log_generator.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace driftwell::simdevice {

namespace {

// The SplitMix64 step: add an odd constant, then alternate xor-shifts with odd multiplications,
// letting unsigned arithmetic wrap. Each operation can be undone, so different inputs never give
// the same output. Changing a constant changes the log of every seed.
std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

struct ProcessTemplate {
    const char* name;
    const char* user;
    std::array<const char*, 4> tags; // nullptr ends the list
};

// Tags of every length: short ones are padded by the line format, long ones are not.
constexpr ProcessTemplate kProcessTemplates[] = {
    {"logd", "logd", {"logd", "auditd", nullptr, nullptr}},
    {"servicemanager", "system", {"SvcMgr", nullptr, nullptr, nullptr}},
    {"surfaceflinger", "system", {"SurfaceFlinger", "HWComposer", "BufferQueue", nullptr}},
    {"zygote64", "root", {"Zygote", nullptr, nullptr, nullptr}},
    {"netd", "root", {"Netd", "DnsProxyListener", nullptr, nullptr}},
    {"system_server",
     "system",
     {"ActivityManager", "PackageManager", "WindowManager", "PowerManagerService"}},
    {"com.android.systemui", "u0_a61", {"SystemUI", "StatusBar", "KeyguardViewMediator", nullptr}},
    {"com.android.phone", "radio", {"Telephony", "RILJ", "CarrierConfig", nullptr}},
    {"com.android.bluetooth", "bluetooth", {"BluetoothAdapter", "bt_stack", nullptr, nullptr}},
    {"com.google.android.gms", "u0_a32", {"GmsCore", "Auth", "chatty", nullptr}},
    {"com.android.launcher3", "u0_a74", {"Launcher", "IconCache", nullptr, nullptr}},
    {"com.example.notes", "u0_a120", {"NotesApp", "SyncWorker", "Notizen", nullptr}},
    {"com.example.camera", "u0_a121", {"Camera2", "CameraService", "ImageReader", nullptr}},
    {"media.codec", "mediacodec", {"MediaCodec", "OMX", nullptr, nullptr}},
    {"com.example.weather", "u0_a122", {"Wetter", "HttpClient", "Météo", nullptr}},
};

// "%s" takes the sequence number first; "%d" values come from the record's hash.
constexpr const char* kMessages[] = {
    "Start proc %d:com.example.task/u0a%d for activity",
    "onResume() took %d ms (frame %d)",
    "GC freed %dKB, %d%% free",
    "Connection state changed to CONNECTED after %d retries, rssi=%d",
    "Displayed com.example.notes/.MainActivity: +%dms (total %d)",
    "key: value: nested colon %d %d",
    "Grüße aus München — état prêt, %d Einträge, ñandú %d",
    "日本語のログメッセージ %d 件 (%d)",
    "Emoji 🚀✨ count=%d level=%d",
    "Ошибка сети: повтор через %d с (%d)",
    "Skipped %d frames!  The application may be doing too much work on its main thread. %d",
    "Wakelock acquired tag=*job*/sync pid=%d uid=%d",
    "Exception at com.example.Worker.run(Worker.java:%d) depth %d",
    "tab\tseparated\tvalues %d %d",
};

// The same without the non-ASCII ones.
constexpr const char* kAsciiMessages[] = {
    "Start proc %d:com.example.task/u0a%d for activity",
    "onResume() took %d ms (frame %d)",
    "GC freed %dKB, %d%% free",
    "Connection state changed to CONNECTED after %d retries, rssi=%d",
    "Displayed com.example.notes/.MainActivity: +%dms (total %d)",
    "key: value: nested colon %d %d",
    "Skipped %d frames!  The application may be doing too much work on its main thread. %d",
    "Wakelock acquired tag=*job*/sync pid=%d uid=%d",
    "Exception at com.example.Worker.run(Worker.java:%d) depth %d",
    "tab\tseparated\tvalues %d %d",
};

constexpr const char* kSections[] = {"--------- beginning of system",
                                     "--------- beginning of crash",
                                     "--------- beginning of events"};

// Where char is signed, the bytes of a UTF-8 sequence are negative and would pass a plain
// comparison with 0x80, hence the cast. Empty text counts as ASCII.
bool isAsciiText(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The entries add up to 365, the modulus appendLine applies to the day, so its month loop cannot
// run past December.
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Levels with the weights of a busy device: mostly D and I, few E, rare F.
char levelFor(std::uint64_t hash) {
    // The bounds are cumulative, so a level's share is the gap to the bound before it: D gets 500
    // - 150 = 350 in 1000, and F gets what is left above 990, 10 in 1000.
    const unsigned roll = static_cast<unsigned>(hash % 1000);
    if (roll < 150) {
        return 'V';
    }
    if (roll < 500) {
        return 'D';
    }
    if (roll < 800) {
        return 'I';
    }
    if (roll < 920) {
        return 'W';
    }
    if (roll < 990) {
        return 'E';
    }
    return 'F';
}

} // namespace

LogGenerator::LogGenerator(std::uint64_t seed, LogContent content)
    : seed_(seed), content_(content) {
    // Every draw below advances this one state, so the order of the next() calls is part of the
    // result: adding or moving one changes all later pids and threads for the same seed.
    std::uint64_t state = splitMix(seed ^ 0x5EEDULL);
    auto next = [&] {
        state = splitMix(state);
        return state;
    };
    // Starting within the first 300 days leaves at least 65 before the date wraps to January,
    // which is about 802 million records at 7 ms each.
    baseMillis_ = static_cast<std::int64_t>(next() % (300ULL * 86400000ULL));

    // The positions of these two entries matter: appendLine gives index 0 one line in 50, skips
    // index 1 and picks the others from index 2 on.
    processes_.push_back({1, 0, "root", "init", {1}, {"init"}});
    processes_.push_back({2, 0, "root", "kthreadd", {2}, {"kernel"}});
    int pid = 120 + static_cast<int>(next() % 200);
    int zygote = 0;
    for (const auto& t : kProcessTemplates) {
        SimProcess process;
        process.pid = pid;
        // Apps and system_server are children of zygote, the rest of init. The user or the name
        // alone would not do: com.android.phone runs as radio. Templates listed before zygote64
        // get parent 1 in any case, because zygote is still 0 then.
        const bool app = std::string_view(t.user).starts_with("u0_") ||
                         std::string_view(t.name).starts_with("com.") ||
                         std::string_view(t.name) == "system_server";
        process.ppid = app && zygote ? zygote : 1;
        process.user = t.user;
        process.name = t.name;
        if (process.name == "zygote64") {
            zygote = pid;
        }
        const int threads = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < threads; ++k) {
            // The first thread id equals the pid, as appendLine's trace lines and the header
            // expect; further ones fall in pid + 1 to pid + 60 and may repeat.
            process.tids.push_back(k == 0 ? pid : pid + 1 + static_cast<int>(next() % 60));
        }
        for (const char* tag : t.tags) {
            if (tag) {
                process.tags.emplace_back(tag);
            }
        }
        processes_.push_back(std::move(process));
        // The step is at least 61, one more than the largest thread offset, so thread ids never
        // reach the next pid and the table stays sorted. The last pid is at most 319 + 14 * 760 =
        // 10959, which fits the five-character columns.
        pid += 61 + static_cast<int>(next() % 700);
    }
}

// Salts 1 and 2 serve appendLine and 3 serves sectionBefore; a new kind of draw needs a salt of
// its own, or it will move in step with an existing one.
std::uint64_t LogGenerator::mix(std::uint64_t seq, std::uint64_t salt) const {
    return splitMix(seed_ ^ splitMix(seq * 0x9E3779B97F4A7C15ULL + salt));
}

std::string LogGenerator::line(std::uint64_t seq) const {
    std::string out;
    appendLine(seq, out);
    out.pop_back();
    return out;
}

void LogGenerator::appendLine(std::uint64_t seq, std::string& out) const {
    const std::uint64_t h = mix(seq, 1);
    // h settles who writes the line and at which level, h2 the time offset and the message. Each
    // choice below shifts to other bits so that the choices do not follow each other.
    const std::uint64_t h2 = mix(seq, 2);

    // Strictly increasing times: 7 ms apart, each moved by less than 7 ms.
    const std::int64_t millis =
        baseMillis_ + static_cast<std::int64_t>(seq) * 7 + static_cast<std::int64_t>(h2 % 7);
    // The line format has no year, so day 365 becomes January 1st again. Day 59, for example,
    // loses 31 and then 28, which leaves day 0 of month index 2 and prints as 03-01.
    std::int64_t dayOfYear = (millis / 86400000) % 365;
    int month = 0;
    while (dayOfYear >= kDaysInMonth[month]) {
        dayOfYear -= kDaysInMonth[month];
        ++month;
    }
    const std::int64_t inDay = millis % 86400000;

    // A mixed log has a crash trace in every period: its lines share the process and thread
    // of its first line.
    const std::uint64_t inPeriod = seq % kStackTracePeriod;
    // For seq 3005 in a mixed log, inPeriod is 1005 and traceIndex 5, so hp is the hash of record
    // 3000, and all 40 lines pick the same process without any stored state.
    const bool traceLine = content_ == LogContent::Mixed && inPeriod >= kStackTraceStart &&
                           inPeriod < kStackTraceStart + kStackTraceLines;
    const std::uint64_t traceIndex = traceLine ? inPeriod - kStackTraceStart : 0;
    const std::uint64_t hp = traceLine ? mix(seq - traceIndex, 1) : h;

    // Processes other than the two kernel ones write nearly all lines.
    const std::size_t processIndex =
        (hp % 50 == 0) ? 0 : 2 + static_cast<std::size_t>((hp >> 8) % (processes_.size() - 2));
    const SimProcess& process = processes_[processIndex];
    const int tid = traceLine ? process.pid : process.tids[(hp >> 20) % process.tids.size()];
    static const std::string kTraceTag = "AndroidRuntime";
    const std::string* tag =
        traceLine ? &kTraceTag : &process.tags[(h >> 28) % process.tags.size()];
    if (content_ == LogContent::Ascii && !isAsciiText(*tag)) {
        tag = &process.tags.front(); // every process has an ASCII tag first
    }
    const char level = traceLine ? 'E' : levelFor(h >> 36);

    // Every pattern in both tables takes exactly two %d, filled with a and then b; a new entry has
    // to keep to that, since snprintf cannot check it.
    const char* pattern = content_ == LogContent::Ascii
                              ? kAsciiMessages[(h2 >> 8) % std::size(kAsciiMessages)]
                              : kMessages[(h2 >> 8) % std::size(kMessages)];
    const int a = static_cast<int>((h2 >> 16) % 5000);
    const int b = static_cast<int>((h2 >> 32) % 100);

    // snprintf returns the length it wanted, not what it stored, so the append below relies on the
    // head fitting. Its fixed parts take 39 bytes, which leaves 56 for a tag.
    char head[96];
    const int headLength = std::snprintf(
        head, sizeof head, "%02d-%02d %02d:%02d:%02d.%03d %5d %5d %c %-8s: seq=", month + 1,
        static_cast<int>(dayOfYear) + 1, static_cast<int>(inDay / 3600000),
        static_cast<int>(inDay / 60000 % 60), static_cast<int>(inDay / 1000 % 60),
        static_cast<int>(inDay % 1000), process.pid, tid, level, tag->c_str());
    out.append(head, static_cast<std::size_t>(headLength));
    char number[24];
    // The largest 64-bit number has 20 digits, so the conversion cannot run out of room and its
    // error code can be ignored.
    const auto [end, ec] = std::to_chars(number, number + sizeof number, seq);
    (void)ec;
    out.append(number, end);
    out.push_back(' ');
    if (traceLine) {
        appendStackTraceLine(traceIndex, h2, out);
    } else if (content_ == LogContent::Mixed) {
        // Target lengths run from 40 to 120 bytes.
        appendMessage(mixedMessageKind(h2 >> 40), h2, 40 + (h2 >> 24) % 81, out);
    } else {
        char message[256];
        const int messageLength = std::snprintf(message, sizeof message, pattern, a, b);
        out.append(message, static_cast<std::size_t>(messageLength));
    }
    out.push_back('\n');
}

// About one record in 997 has a divider. The view points at a string literal, so it stays valid
// after the generator is gone.
std::string_view LogGenerator::sectionBefore(std::uint64_t seq) const {
    const std::uint64_t h = mix(seq, 3);
    if (h % 997 != 0) {
        return {};
    }
    return kSections[(h >> 12) % std::size(kSections)];
}

std::optional<std::uint64_t> LogGenerator::sequenceOf(std::string_view line) {
    const std::size_t at = line.find(": seq=");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // The 6 is the length of ": seq=". Parsing stops at the first character that is not a digit,
    // so ": seq=12 GC freed" gives 12; a number too large for 64 bits gives no value.
    const char* begin = line.data() + at + 6;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(begin, line.data() + line.size(), value);
    if (ec != std::errc{} || end == begin) {
        return std::nullopt;
    }
    return value;
}

} // namespace driftwell::simdevice
