// A fuzz program's entry point where libFuzzer is not available (the Windows build, run
// under Wine): replays the committed inputs, then, for a bounded time, feeds it inputs made
// by mutating them at random. No coverage guides the mutations; the sweep is short and
// repeatable (the same --seed gives the same inputs).
//
//   fuzz_sweep_<target> [--seconds N] [--seed S] [--artifacts DIR] [FOLDER...]
//
// The committed inputs are <target>/regressions and <target>/corpus, plus the FOLDERs;
// tokens of <target>/<target>.dict are among the mutations. With --seconds 0 (the default)
// only the committed inputs run. An input that crashes or fails a check is written to
// DIR/crash-<n> (default: the current folder), one that runs longer than 10 s to
// DIR/timeout-<n>; the program then ends with status 1.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr auto kInputTimeLimit = std::chrono::seconds(10);

// The input being run, for the handlers that save it.
std::atomic<const Bytes*> current{nullptr};
std::atomic<std::uint64_t> runs{0};
fs::path artifacts = ".";

void save(const char* kind) {
    const Bytes* input = current.load();
    if (input == nullptr) {
        return;
    }
    const fs::path path = artifacts / (std::string(kind) + "-" + std::to_string(runs.load()));
    if (std::FILE* file = std::fopen(path.string().c_str(), "wb")) {
        std::fwrite(input->data(), 1, input->size(), file);
        std::fclose(file);
    }
    std::fprintf(stderr, "sweep: input %llu %s; written to %s\n",
                 static_cast<unsigned long long>(runs.load()), kind, path.string().c_str());
}

void onCrash(int) {
    save("crash");
    std::_Exit(1);
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void addFolder(const fs::path& folder, std::vector<Bytes>& inputs) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        inputs.push_back(readFile(file));
    }
}

// Tokens of a libFuzzer dictionary: one quoted string a line, "\\", "\"" and "\xNN"
// escapes, optionally after "name=".
std::vector<Bytes> readDictionary(const fs::path& path) {
    std::vector<Bytes> tokens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (line.empty() || line.front() == '#' || open == std::string::npos || close <= open) {
            continue;
        }
        Bytes token;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) {
                ++i;
                if (line[i] == 'x' && i + 2 < close) {
                    token.push_back(
                        static_cast<std::uint8_t>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                    continue;
                }
            }
            token.push_back(static_cast<std::uint8_t>(line[i]));
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

class Mutator {
public:
    Mutator(std::uint64_t seed, std::vector<Bytes> tokens)
        : random_(seed), tokens_(std::move(tokens)) {}

    Bytes mutate(const std::vector<Bytes>& pool) {
        Bytes input = pool[below(pool.size())];
        const std::size_t steps = 1 + below(4);
        for (std::size_t i = 0; i < steps; ++i) {
            step(input, pool);
        }
        if (input.size() > kMaxBytes) {
            input.resize(kMaxBytes);
        }
        return input;
    }

private:
    static constexpr std::size_t kMaxBytes = 64 * 1024;

    std::size_t below(std::size_t n) { return n == 0 ? 0 : random_() % n; }

    void step(Bytes& input, const std::vector<Bytes>& pool) {
        const std::size_t at = below(input.size() + 1);
        switch (below(7)) {
            case 0:  // flip a bit
                if (!input.empty()) {
                    input[below(input.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                }
                break;
            case 1:  // a byte of any value
                if (!input.empty()) {
                    input[below(input.size())] = static_cast<std::uint8_t>(random_());
                }
                break;
            case 2:  // insert bytes
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), 1 + below(4),
                             static_cast<std::uint8_t>(random_()));
                break;
            case 3: {  // remove a range
                if (input.empty()) {
                    break;
                }
                const std::size_t from = below(input.size());
                const std::size_t length = std::min(input.size() - from, 1 + below(16));
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(from),
                            input.begin() + static_cast<std::ptrdiff_t>(from + length));
                break;
            }
            case 4: {  // repeat a range
                if (input.empty()) {
                    break;
                }
                const std::size_t from = below(input.size());
                const std::size_t length =
                    1 + below(std::min<std::size_t>(64, input.size() - from));
                const Bytes piece(input.begin() + static_cast<std::ptrdiff_t>(from),
                                  input.begin() + static_cast<std::ptrdiff_t>(from + length));
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(),
                             piece.end());
                break;
            }
            case 5: {  // the tail of another input
                const Bytes& other = pool[below(pool.size())];
                const std::size_t from = below(other.size() + 1);
                input.resize(std::min(at, input.size()));
                input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.end());
                break;
            }
            default:  // a token of the dictionary
                if (!tokens_.empty()) {
                    const Bytes& token = tokens_[below(tokens_.size())];
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), token.begin(),
                                 token.end());
                }
                break;
        }
    }

    std::mt19937_64 random_;
    std::vector<Bytes> tokens_;
};

// Aborts the sweep, with the input saved, when one input runs too long.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              std::uint64_t seen = runs.load();
              auto since = Clock::now();
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  const std::uint64_t now = runs.load();
                  if (now != seen) {
                      seen = now;
                      since = Clock::now();
                  } else if (busy_.load() && Clock::now() - since > kInputTimeLimit) {
                      save("timeout");
                      std::_Exit(1);
                  }
              }
          }) {}
    ~Watchdog() {
        stop_ = true;
        thread_.join();
    }
    void busy(bool value) { busy_ = value; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    std::thread thread_;
};

void run(const Bytes& input, Watchdog& watchdog) {
    current.store(&input);
    // A copy of exactly the input's size, as libFuzzer passes it.
    const Bytes copy = input;
    watchdog.busy(true);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    watchdog.busy(false);
    ++runs;
}

int usage() {
    std::fprintf(stderr,
                 "usage: fuzz_sweep_%s [--seconds N] [--seed S] [--artifacts DIR] [FOLDER...]\n",
                 VESK2_FUZZ_TARGET);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long seconds = 0;
    std::uint64_t seed = 1;
    std::vector<fs::path> folders;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if ((argument == "--seconds" || argument == "--seed" || argument == "--artifacts") &&
                i + 1 < argc) {
                const std::string value = argv[++i];
                if (argument == "--seconds") {
                    seconds = std::stol(value);
                } else if (argument == "--seed") {
                    seed = std::stoull(value);
                } else {
                    artifacts = value;
                }
            } else if (!argument.empty() && argument.front() == '-') {
                return usage();
            } else {
                folders.emplace_back(argument);
            }
        }
    } catch (const std::exception&) {
        return usage();
    }
    if (seconds < 0) {
        return usage();
    }

    const fs::path inputs = VESK2_FUZZ_INPUTS;
    std::vector<Bytes> pool;
    addFolder(inputs / "regressions", pool);
    addFolder(inputs / "corpus", pool);
    for (const auto& folder : folders) {
        addFolder(folder, pool);
    }
    if (pool.empty()) {
        std::fprintf(stderr, "sweep: no inputs in %s\n", inputs.string().c_str());
        return 2;
    }

    for (const int signal : {SIGABRT, SIGSEGV, SIGILL, SIGFPE}) {
        std::signal(signal, onCrash);
    }
    std::set_terminate([] { onCrash(0); });

    if (seconds > 0) {
        std::printf("sweep: %s: %ld s from seed %llu\n", VESK2_FUZZ_TARGET, seconds,
                    static_cast<unsigned long long>(seed));
        std::fflush(stdout);
    }
    Watchdog watchdog;
    for (const Bytes& input : pool) {
        run(input, watchdog);
    }
    const std::uint64_t replayed = runs.load();
    Mutator mutator(seed, readDictionary(inputs / (std::string(VESK2_FUZZ_TARGET) + ".dict")));
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const Bytes input = mutator.mutate(pool);
        run(input, watchdog);
    }
    current.store(nullptr);
    std::printf("sweep: %s: %llu committed inputs, %llu mutated inputs (seed %llu), no failure\n",
                VESK2_FUZZ_TARGET, static_cast<unsigned long long>(replayed),
                static_cast<unsigned long long>(runs.load() - replayed),
                static_cast<unsigned long long>(seed));
    return 0;
}
