/*
 * Turns a table of option shapes into a getopt_long parse and formats the matching usage lines.
 * readCommandLine builds the short and long option lists from the shapes, maps each code
 * getopt_long returns back to a row, has readValue check the text against the row's kind and
 * range, and then passes the result to apply. Errors travel as strings: an empty one means
 * success, and the first non-empty one ends the parse. Parsing uses getopt's global variables, so
 * two calls must not run at once.
 */
#include "util/options.h"

#include <getopt.h>

#include <charconv>
#include <climits>
#include <cstring>

namespace Pebbleton {

namespace {

// Long options are told apart from one-letter ones by their getopt code.
constexpr int kFirstLongCode = 1000;

bool isShort(const OptionShape& s) { return std::strlen(s.name) == 1; }

std::string dashed(const OptionShape& s) { return (isShort(s) ? "-" : "--") + std::string(s.name); }

int hasArgument(OptionKind kind) {
    switch (kind) {
        case OptionKind::Switch: return no_argument;
        case OptionKind::OptionalText: return optional_argument;
        default: return required_argument;
    }
}

// Reads one option's text as its kind asks; returns "" or the message.
std::string readValue(const OptionShape& s, const char* text, OptionValue* v) {
    // The pointer leads into readCommandLine's own copy of the words, so it is valid only during
    // apply; a setter that keeps the text must copy it. It is null when no value was given.
    v->text = text;
    switch (s.kind) {
        case OptionKind::Whole:
            if (readWholeNumber(text, s.lo, s.hi, &v->whole)) return {};
            return dashed(s) + ": expected a whole number from " + std::to_string(s.lo) + " to " +
                   std::to_string(s.hi) + ", got '" + text + "'";
        case OptionKind::Real:
            if (readRealNumber(text, static_cast<double>(s.lo), static_cast<double>(s.hi), &v->real)) return {};
            return dashed(s) + ": expected a number from " + std::to_string(s.lo) + " to " + std::to_string(s.hi) +
                   ", got '" + text + "'";
        case OptionKind::Games: {
            int games = 0;
            std::string why = readGameLimit(text, &games);
            // After a refused text games is still 0, and the non-empty message stops the caller
            // before it applies the value.
            v->whole = static_cast<uint64_t>(games);
            return why;
        }
        default:
            return {};
    }
}

}  // namespace

bool readWholeNumber(const char* text, uint64_t lo, uint64_t hi, uint64_t* out) {
    const char* end = text + std::strlen(text);
    uint64_t v = 0;
    const auto [p, ec] = std::from_chars(text, end, v);
    // from_chars stops at the first character it can't use, so "12x" parses as 12 but leaves p
    // short of end and is refused. A minus sign, a leading space or an overflow is refused too,
    // and *out stays untouched.
    if (ec != std::errc() || p != end || text == end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool readRealNumber(const char* text, double lo, double hi, double* out) {
    const char* end = text + std::strlen(text);
    double v = 0;
    const auto [p, ec] = std::from_chars(text, end, v);
    // The range test is written as a negated "inside" so that "nan", which from_chars accepts,
    // fails it: every comparison with NaN is false.
    if (ec != std::errc() || p != end || text == end || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

std::string readGameLimit(const char* text, int* games) {
    uint64_t v = 0;
    // The INT_MAX bound makes the narrowing cast below lossless.
    if (!readWholeNumber(text, 0, INT_MAX, &v))
        return std::string("-g: expected a number of games (0 or more), got '") + text + "'";
    *games = static_cast<int>(v);
    return {};
}

std::string readCommandLine(const std::vector<OptionShape>& shapes, std::vector<std::string> words,
                            const std::function<std::string(size_t, const OptionValue&)>& apply,
                            std::vector<std::string>* operands) {
    // The leading colon makes getopt_long return ':' for a missing value, distinct from the '?' of
    // other errors.
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const OptionShape& s = shapes[i];
        if (isShort(s)) {
            shortOptions += s.name;
            if (hasArgument(s.kind) == required_argument) shortOptions += ':';
            if (hasArgument(s.kind) == optional_argument) shortOptions += "::";
        } else {
            // The code carries the row: the third shape, index 2, gets 1002, above any one-letter
            // code, and rowOf subtracts the base again.
            longOptions.push_back({s.name, hasArgument(s.kind), nullptr, kFirstLongCode + static_cast<int>(i)});
        }
    }
    // getopt_long finds the end of the long options by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    const auto rowOf = [&](int code) -> int {
        if (code >= kFirstLongCode && code < kFirstLongCode + static_cast<int>(shapes.size()))
            return code - kFirstLongCode;
        for (size_t i = 0; i < shapes.size(); ++i)
            if (isShort(shapes[i]) && shapes[i].name[0] == code) return static_cast<int>(i);
        return -1;
    };

    // getopt_long may permute its argument vector and keeps its position in globals:
    // hand it copies, and restart it from scratch (optind 0) on every call.
    const int argc = static_cast<int>(words.size());
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    optind = 0;
    // Silences getopt's own messages, since errors are returned as text.
    opterr = 0;
    for (;;) {
        // Cleared each round so that a nonzero value below comes from this call; an unknown long
        // option leaves it 0.
        optopt = 0;
        const int c = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        if (c == ':') return dashed(shapes[static_cast<size_t>(rowOf(optopt))]) + ": missing value";
        const int row = rowOf(c);
        if (row < 0) {
            // A long option given a value it does not take: optopt is its code.
            if (const int r = rowOf(optopt); r >= 0 && optopt >= kFirstLongCode)
                return dashed(shapes[static_cast<size_t>(r)]) + ": takes no value, got '" + args[optind - 1] + "'";
            // An unknown long option is the word just passed; a short one is optopt.
            const std::string name =
                optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(args[optind - 1]);
            return "unknown option '" + name + "' (see --help)";
        }
        const OptionShape& s = shapes[static_cast<size_t>(row)];
        OptionValue v;
        if (std::string why = readValue(s, optarg, &v); !why.empty()) return why;
        if (std::string why = apply(static_cast<size_t>(row), v); !why.empty()) return dashed(s) + ": " + why;
        // Words after a stopping option are neither checked nor collected as operands.
        if (s.stops) return {};
    }
    // By now getopt_long has moved the words that are no options to the end, starting at optind.
    for (int i = optind; i < argc; ++i) {
        if (operands == nullptr) return std::string("unexpected argument '") + args[i] + "' (see --help)";
        operands->push_back(args[i]);
    }
    return {};
}

std::string optionUsageLine(const char* name, const char* value, const std::string& help, size_t column) {
    std::string line = std::string("  ") + (std::strlen(name) == 1 ? "-" : "--") + name;
    if (*value != '\0') line += (*value == '[' ? "" : " ") + std::string(value);
    // With column 20, "  --threads N" has 13 characters and gets 7 spaces; a name part of 20 or
    // more puts the help on the next line.
    if (line.size() < column) line.append(column - line.size(), ' ');
    else line += "\n" + std::string(column, ' ');
    for (const char ch : help) {
        line += ch;
        if (ch == '\n') line.append(column, ' ');
    }
    return line + "\n";
}

}  // namespace Pebbleton
