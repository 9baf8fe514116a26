#include "referee/records/match_files.h"

namespace Pebbleton::Referee {
namespace {

bool take(std::string_view* s, std::string_view prefix) {
    if (s->substr(0, prefix.size()) != prefix) return false;
    s->remove_prefix(prefix.size());
    return true;
}

// A number from 1 without leading zeros, at the start of *s.
bool takeNumber(std::string_view* s, long* value) {
    size_t n = 0;
    long v = 0;
    while (n < s->size() && n < 9 && (*s)[n] >= '0' && (*s)[n] <= '9') v = v * 10 + ((*s)[n++] - '0');
    if (n == 0 || (*s)[0] == '0') return false;
    s->remove_prefix(n);
    *value = v;
    return true;
}

bool takePlayer(std::string_view* s) {
    long k = 0;
    return take(s, "player") && takeNumber(s, &k) && (k == 1 || k == 2) && take(s, ".stderr") && s->empty();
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
    if (std::string_view rest = s; takePlayer(&rest)) return FileKind::GameStderr;
    if (!take(&s, "end") || !takeNumber(&s, &end) || !take(&s, ".svg")) return FileKind::Other;
    if (s.empty()) return FileKind::Picture;
    return s == ".tmp" ? FileKind::Partial : FileKind::Other;
}

}  // namespace Pebbleton::Referee
