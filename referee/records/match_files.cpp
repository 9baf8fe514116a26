/*
 * Sorts the names in a match folder into the kinds the referee knows, and cuts and reads the
 * analysis files players leave there. fileKind works through a name from the left with small
 * helpers that consume a prefix on success, so each test starts where the last one stopped. The
 * analysis functions share one way of opening, which accepts regular files only, and one bounded
 * read.
 */
#include "referee/records/match_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace Pebbleton::Referee {
namespace {

bool take(std::string_view* s, std::string_view prefix) {
    if (s->substr(0, prefix.size()) != prefix) return false;
    s->remove_prefix(prefix.size());
    return true;
}

// A number from 1 without leading zeros, at the start of *s.
bool takeNumber(std::string_view* s, long* value) {
    // Nine digits at most, so the value fits even a 32-bit int; a tenth digit stays in *s and
    // makes the caller's next match fail.
    size_t n = 0;
    long v = 0;
    while (n < s->size() && n < 9 && (*s)[n] >= '0' && (*s)[n] <= '9') v = v * 10 + ((*s)[n++] - '0');
    if (n == 0 || (*s)[0] == '0') return false;
    s->remove_prefix(n);
    *value = v;
    return true;
}

bool takePlayer(std::string_view* s, std::string_view suffix = ".stderr") {
    long k = 0;
    return take(s, "player") && takeNumber(s, &k) && (k == 1 || k == 2) && take(s, suffix) && s->empty();
}

}  // namespace

FileKind fileKind(std::string_view name, int lastGame) {
    if (name == "record.jsonl") return FileKind::Record;
    if (name == "match.html") return FileKind::Viewer;
    if (name == "record.jsonl.tmp" || name == "match.html.tmp") return FileKind::Partial;
    if (std::string_view s = name; takePlayer(&s)) return FileKind::PlayerStderr;
    std::string_view s = name;
    long game = 0, end = 0;
    if (!take(&s, "game") || !takeNumber(&s, &game) || game > lastGame || !take(&s, "-")) return FileKind::Other;
    // Tried on a copy, because takePlayer consumes what it matched even when a later part fails; s
    // has to stay just after the "-".
    if (std::string_view rest = s; takePlayer(&rest)) return FileKind::GameStderr;
    if (std::string_view rest = s; takePlayer(&rest, ".analysis.jsonl")) return FileKind::GameAnalysis;
    if (!take(&s, "end") || !takeNumber(&s, &end) || !take(&s, ".svg")) return FileKind::Other;
    if (s.empty()) return FileKind::Picture;
    return s == ".tmp" ? FileKind::Partial : FileKind::Other;
}

namespace {

// A regular file opened for reading and writing without following a link, or -1.
int openRegular(const std::string& path, int flags, struct stat* st) {
    // Without O_NONBLOCK, opening a FIFO for reading could wait for a writer before fstat gets to
    // reject it.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string readUpTo(int fd, size_t cap) {
    std::string bytes(cap, '\0');
    size_t got = 0;
    while (got < cap) {
        const ssize_t n = ::pread(fd, bytes.data() + got, cap - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

AnalysisKept keepAnalysis(const std::string& path, size_t cap) {
    AnalysisKept kept;
    struct stat st {};
    const int fd = openRegular(path, O_RDWR, &st);
    if (fd < 0) return kept;
    kept.present = true;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    kept.bytes = size;
    if (size > cap) {
        const std::string head = readUpTo(fd, cap);
        const size_t end = head.rfind('\n');
        // With a cap of 10 and the last newline at offset 6, 7 bytes stay; with no newline in the
        // head, none do.
        kept.bytes = end == std::string::npos ? 0 : end + 1;
        // When the cut fails the file is still whole, so bytes goes back to size and dropped comes
        // out as 0.
        if (::ftruncate(fd, static_cast<off_t>(kept.bytes)) != 0) kept.bytes = size;
        kept.dropped = size - kept.bytes;
    }
    ::close(fd);
    return kept;
}

std::string readAnalysis(const std::string& path, size_t cap) {
    struct stat st {};
    const int fd = openRegular(path, O_RDONLY, &st);
    if (fd < 0) return {};
    std::string bytes = readUpTo(fd, std::min<size_t>(cap, static_cast<size_t>(st.st_size)));
    ::close(fd);
    return bytes;
}

}  // namespace Pebbleton::Referee
