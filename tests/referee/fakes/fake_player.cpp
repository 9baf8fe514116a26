// A misbehaving player for the referee's tests. Modes (first argument):
//   garbage  answers READYOK, then replies to every GO with text that is not a shot
//   exit     exits at once without reading anything
//   nogo     answers READYOK but never replies to GO
//   crash    answers READYOK, then dies at its first GO
//   noready  reads everything and never answers at all
//   echogo   answers READYOK, copies every GO line to stderr and replies with a stone
//            thrown backwards out of play
//   junkanalysis  plays as echogo (without the stderr copy) and writes 1.5 MiB of lines
//            to the file in REFEREE_ANALYSIS_FILE: one well-formed line for stone 0 of
//            end 0, then text that is not JSON, JSON of the wrong shape and a line cut
//            short
//   burn MS N     plays as echogo; at its first GO, N threads each burn MS ms of their
//            own CPU time before it replies
//   forkburn MS   the same with a child process that burns MS ms and is waited for
//   sleep MS      the same, sleeping MS ms instead (no CPU)
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Spins until this thread has used ms of CPU time, however long a busy machine takes.
void burn(double ms) {
    const double start = threadCpuMs();
    volatile unsigned long sink = 0;
    while (threadCpuMs() - start < ms)
        for (int k = 0; k < 10000; ++k) sink = sink + static_cast<unsigned long>(k);
}

// The work of the CPU modes at their first GO.
void think(const std::string& mode, double ms, int threads) {
    if (mode == "sleep") {
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000)));
    } else if (mode == "forkburn") {
        const pid_t child = ::fork();
        if (child == 0) {
            burn(ms);
            ::_exit(0);
        }
        if (child > 0) ::waitpid(child, nullptr, 0);
    } else {
        std::vector<std::thread> workers;
        for (int k = 0; k < threads; ++k) workers.emplace_back(burn, ms);
        for (std::thread& w : workers) w.join();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit") return 3;
    if (mode == "junkanalysis") {
        const char* path = std::getenv("REFEREE_ANALYSIS_FILE");
        if (FILE* f = path && *path ? std::fopen(path, "w") : nullptr) {
            std::fputs("{\"end\":0,\"shot\":0,\"source\":\"search\",\"iterations\":7,\"candidates\":"
                       "[{\"vx\":0.1,\"vy\":-29.5,\"spin\":1,\"visits\":9,\"win_probability\":0.25}],"
                       "\"chosen\":{\"vx\":0.1,\"vy\":-29.5,\"spin\":1,\"win_probability\":0.25}}\n",
                       f);
            std::fputs("{\"end\":\"zero\",\"shot\":[2]}\n{\"end\":0,\"shot\":2,\"candidates\":7,\"chosen\":\"x\"}\n", f);
            for (int k = 0; k < 1536; ++k) std::fprintf(f, "%01023d\n", k);
            std::fputs("{\"end\":0,\"shot\":4,", f);
            std::fclose(f);
        }
    }
    const bool cpuMode = mode == "burn" || mode == "forkburn" || mode == "sleep";
    const double workMs = cpuMode && argc > 2 ? std::atof(argv[2]) : 0;
    const int threads = mode == "burn" && argc > 3 ? std::atoi(argv[3]) : 1;
    bool worked = false;
    char buf[1025];
    for (;;) {
        const ssize_t got = ::read(0, buf, 1024);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        buf[got] = '\0';
        for (ssize_t start = 0; start < got; start += static_cast<ssize_t>(std::strlen(buf + start)) + 1) {
            const char* msg = buf + start;
            if (mode == "noready") continue;
            if (std::strstr(msg, "ISREADY")) {
                if (::write(1, "READYOK", 7) != 7) return 0;
            } else if (std::strncmp(msg, "GO", 2) == 0 && mode == "crash") {
                return 4;
            } else if (std::strncmp(msg, "GO", 2) == 0 && (mode == "echogo" || mode == "junkanalysis")) {
                if (mode == "echogo") std::fprintf(stderr, "%s\n", msg);
                if (::write(1, "BESTSHOT 0 2 0", 14) != 14) return 0;
            } else if (std::strncmp(msg, "GO", 2) == 0 && cpuMode) {
                if (!worked) think(mode, workMs, threads);
                worked = true;
                std::fprintf(stderr, "%s\n", msg);
                if (::write(1, "BESTSHOT 0 2 0", 14) != 14) return 0;
            } else if (std::strncmp(msg, "GO", 2) == 0 && mode == "garbage") {
                if (::write(1, "BESTSHOT left fast 0", 20) != 20) return 0;
            } else if (std::strstr(msg, "DISCONNECT")) {
                return 0;
            }
        }
    }
}
