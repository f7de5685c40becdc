#pragma once
// The two logcat line patterns compiled verbatim with ICU: the reference that the hand-written
// parser is compared with, in tests and in the benchmark.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace driftwell::support {

struct ReferenceFields {
    bool bracketed = false;
    std::string timestamp, pid, tid, level, tag, app, message;
};

class IcuReferenceParser {
public:
    IcuReferenceParser();
    ~IcuReferenceParser();
    // nullopt when neither pattern matches (the fallback record). line must be valid UTF-8.
    std::optional<ReferenceFields> parse(std::string_view line);

private:
    struct Matchers;
    std::unique_ptr<Matchers> matchers_;
};

inline constexpr const char* kBracketedPattern =
    R"(^(\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2}\.\d{3})\s+(\d+)\s+(\d+)\s+([VDIWEF])\s+(.+?)\s+\[(.+?)\]\s*:\s+(.*)$)";
inline constexpr const char* kPlainPattern =
    R"(^(\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2}\.\d{3})\s+(\d+)\s+(\d+)\s+([VDIWEF])\s+(.+?)\s*:\s+(.*)$)";

} // namespace driftwell::support
