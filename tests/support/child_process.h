#pragma once
// Runs a program to its end with the given standard input and collects its output (tests only).

#include <string>
#include <vector>

namespace driftwell::support {

struct ChildResult {
    int exitCode = -1; // -1 when it could not start or was killed by a signal
    std::string out;
    std::string err;
};

ChildResult runChild(const std::vector<std::string>& argv, const std::string& input = "");

} // namespace driftwell::support
