// driftwell-cli filter over a 1,000,000-line file, side by side with grep over the same file.

#include "log_corpus.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times whole child processes, from spawn to exit, and reports mean seconds and ratios as
// counters. Both benchmarks first ask for the corpus file, which is generated and written once per
// program run, and then start the command-line tool and a reference command (grep or cat) in turn
// within each iteration, so that both meet much the same machine load. The children write to one
// shared output file beside the corpus, so runs must not overlap.
extern char** environ;

namespace {

// The corpus's directory, removed with what is in it when the program ends (each run writes
// some 260 MB there).
std::string& corpusDirectory() {
    static std::string dir;
    return dir;
}

// Takes the path from corpusDirectory() and not corpusFile(), whose static is completed after the
// atexit call and is therefore already destroyed when this runs. The files go first because rmdir
// refuses a directory that is not empty.
void removeCorpus() {
    const std::string& dir = corpusDirectory();
    std::remove((dir + "/device.log").c_str());
    std::remove((dir + "/device.log.out").c_str());
    ::rmdir(dir.c_str());
}

const std::string& corpusFile() {
    static const std::string path = [] {
        char dir[] = "/tmp/driftwell-bench-XXXXXX";
        if (!mkdtemp(dir)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        // Filled before atexit is called: the static string is then constructed first, and so
        // destroyed only after removeCorpus has run.
        corpusDirectory() = dir;
        std::atexit(removeCorpus);
        const std::string file = std::string(dir) + "/device.log";
        const std::string text = driftwell::bench::makeThreadtimeCorpus(1'000'000);
        FILE* f = std::fopen(file.c_str(), "wb");
        // fclose is checked too, since buffered text may fail to reach the disk only at that
        // point. std::exit runs the atexit handler, so a half-written file is removed as well.
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
            std::fclose(f) != 0) {
            std::perror("write corpus");
            std::exit(1);
        }
        return file;
    }();
    return path;
}

// Runs argv with standard output to a file (not /dev/null, which grep notices and then stops
// at the first match); the wall time in seconds.
double timeRun(const std::vector<std::string>& argv, const char* cEnv = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = corpusFile() + ".out";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        // An inherited LC_ALL is dropped for every child, so that the variable is present only
        // when cEnv sets it, and then once.
        if (std::string(*e).rfind("LC_ALL=", 0) != 0) {
            env.push_back(*e);
        }
    }
    std::string localeSetting;
    if (cEnv) {
        // The copy gives a writable char*, and it lives outside the if block so that the pointer
        // in env is still valid at the spawn.
        localeSetting = cEnv;
        env.push_back(localeSetting.data());
    }
    env.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
        std::fprintf(stderr, "cannot run %s\n", args[0]);
        std::exit(1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Status 1 passes because grep returns it for no match; 2 and above, or death by a signal,
    // ends the program.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s failed (status %d)\n", args[0], status);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The CLI under test: DRIFTWELL_CLI when set (to compare builds), else this build's.
std::string cliPath() {
    const char* override = std::getenv("DRIFTWELL_CLI");
    return override && *override ? override : DRIFTWELL_CLI_PATH;
}

void BM_CliFilterVersusGrep(benchmark::State& state) {
    const std::string& file = corpusFile();
    double cli = 0, grep = 0;
    for (auto _ : state) {
        cli += timeRun({cliPath(), "filter", "tag:activity level:EW || msg:timeout", file});
        grep += timeRun({"grep", "-ci", "activity", file}, "LC_ALL=C");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["cli_seconds"] = cli / n;
    state.counters["grep_seconds"] = grep / n;
    // The iteration count cancels out of the sums: 2 s against 4 s gives 0.5, the CLI taking half
    // of grep's time.
    state.counters["cli_vs_grep_time"] = cli / grep;
}
BENCHMARK(BM_CliFilterVersusGrep)->Iterations(5)->Unit(benchmark::kMillisecond);

// filter '' against cat, and parse against filter '', all to a file.
void BM_CliPassThroughVersusCat(benchmark::State& state) {
    const std::string& file = corpusFile();
    double everything = 0, hidden = 0, parse = 0, cat = 0;
    for (auto _ : state) {
        everything += timeRun({cliPath(), "filter", "", file});
        hidden += timeRun({cliPath(), "filter", "--hide", "VD", "", file});
        parse += timeRun({cliPath(), "parse", file});
        cat += timeRun({"cat", file});
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["filter_empty_seconds"] = everything / n;
    state.counters["filter_hide_seconds"] = hidden / n;
    state.counters["parse_seconds"] = parse / n;
    state.counters["cat_seconds"] = cat / n;
    state.counters["filter_empty_vs_cat_time"] = everything / cat;
    state.counters["parse_vs_filter_empty_time"] = parse / everything;
}
BENCHMARK(BM_CliPassThroughVersusCat)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
