// Test helpers: a scripted server for the message loop and the exact reply texts of shots.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "sheet/records.h"
#include "physics/shot.h"

// Each entry of `reads` is what one read returns (one longer than the loop asks for comes
// over several reads, as from a pipe); after the last, reads report end of input.
struct FakeServer {
    std::vector<std::string> reads;
    size_t next = 0;
    size_t offset = 0;  // into reads[next]
    std::vector<std::string> replies;
    int sleeps = 0;
    std::vector<std::string> warnings;  // the lines about skipped messages

    ProtocolIO io() {
        ProtocolIO io;
        io.read = [this](char* buf, size_t n) -> ssize_t {
            if (next >= reads.size()) return 0;
            const std::string& r = reads[next];
            const size_t m = r.size() - offset < n ? r.size() - offset : n;
            std::memcpy(buf, r.data() + offset, m);
            offset += m;
            if (offset == r.size()) ++next, offset = 0;
            return static_cast<ssize_t>(m);
        };
        io.write = [this](const char* d, size_t n) { replies.emplace_back(d, n); };
        io.sleep1ms = [this] { ++sleeps; };
        io.warn = [this](const std::string& line) { warnings.push_back(line); };
        return io;
    }
};

// Messages each ended by one zero byte, as the server sends them in one write.
inline std::string batch(std::initializer_list<std::string> messages) {
    std::string out;
    for (const std::string& m : messages) {
        out += m;
        out.push_back('\0');
    }
    return out;
}

inline std::string bestShotText(const _ShotVec& v) {
    char b[256];
    std::snprintf(b, sizeof b, "BESTSHOT %f %f %d", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<int>(v.spin));
    return b;
}

inline std::string drawText(float x, float y, int spin) {
    _ShotVec v{};
    CreateShot(_ShotPos{x, y, static_cast<unsigned char>(spin)}, &v);
    return bestShotText(v);
}

inline std::string hitText(float x, float y, int spin, float weight) {
    _ShotVec v{};
    CreateHitShot(_ShotPos{x, y, static_cast<unsigned char>(spin)}, weight, &v);
    return bestShotText(v);
}

// Offsets of the rules: added in double, rounded to single precision.
inline float off(float v, double d) { return static_cast<float>(static_cast<double>(v) + d); }

inline void resetRecords() {
    Pebbleton::myField = Pebbleton::ClientField();
    Pebbleton::gGameState = Pebbleton::GAMESTATE{};
    gNLimitGames = 100;
}
