// The entry of a fuzz target built without libFuzzer (g++ builds): replays the files and folders
// given, then --random N inputs made from them by a small mutator and from scratch.
//
// replay [FILE|FOLDER]... [--random N] [--seed S]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input being run, written to ./replay-crash-input when the target aborts or crashes.
const Bytes* g_current = nullptr;

void keepCrashInput(int signal)
{
    if (g_current != nullptr) {
        const int fd = open("replay-crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const auto written = write(fd, g_current->data(), g_current->size());
            close(fd);
        }
        static const char kNote[] = "the failing input is in replay-crash-input\n";
        [[maybe_unused]] const auto noted = write(STDERR_FILENO, kNote, sizeof kNote - 1);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void run(const Bytes& input)
{
    g_current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    g_current = nullptr;
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Bytes that matter to the targets: line ends, Latin-1 and UTF-8 letters, the script's codes.
constexpr std::uint8_t kInteresting[] = {'\r', '\n', 0x00, 0x01, 0x07, 0x0E, 0x0F, 0x10, ' ', 'a', '1',
                                         0xE9, 0xC3, 0xA9, 0xFF, 0x80, 0x9F};

Bytes mutate(Bytes input, std::mt19937& random)
{
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::size_t steps = 1 + below(8);
    for (std::size_t step = 0; step < steps; ++step) {
        const std::uint8_t byte = below(2) == 0 ? kInteresting[below(std::size(kInteresting))]
                                                : static_cast<std::uint8_t>(below(256));
        switch (below(input.empty() ? 1 : 4)) {
        case 0: input.insert(input.begin() + static_cast<long>(below(input.size() + 1)), byte); break;
        case 1: input.erase(input.begin() + static_cast<long>(below(input.size()))); break;
        case 2: input[below(input.size())] = byte; break;
        default: {
            const std::size_t from = below(input.size());
            const std::size_t length = 1 + below(std::min<std::size_t>(input.size() - from, 32));
            const Bytes piece(input.begin() + static_cast<long>(from), input.begin() + static_cast<long>(from + length));
            input.insert(input.begin() + static_cast<long>(below(input.size() + 1)), piece.begin(), piece.end());
            break;
        }
        }
    }
    if (input.size() > 4096)
        input.resize(4096);
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        ::signal(signal, keepCrashInput);
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<Bytes> corpus;
    long randomInputs = 0;
    std::uint32_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--random" && i + 1 < argc) {
            randomInputs = std::atol(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                corpus.push_back(readFile(file));
        } else {
            corpus.push_back(readFile(arg));
        }
    }
    for (const Bytes& input : corpus)
        run(input);
    std::mt19937 random(seed);
    for (long n = 0; n < randomInputs; ++n) {
        const Bytes base = corpus.empty() || n % 4 == 0 ? Bytes() : corpus[static_cast<std::size_t>(n) % corpus.size()];
        run(mutate(base, random));
    }
    std::printf("replayed %zu inputs and %ld generated ones\n", corpus.size(), randomInputs);
    return 0;
}
