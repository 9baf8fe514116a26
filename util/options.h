// A program's command line as one table: each option is named once, with the kind and
// range of its value, its help and what it sets. The table drives both the parser
// (getopt_long underneath: "--name value", "--name=value", "-g N", "-gN", options and
// other words in any order, unique beginnings of long names) and the usage text, so a
// new option is one new row.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Pebbleton {

enum class OptionKind {
    Switch,        // no value
    Whole,         // a whole decimal number (digits only) from lo to hi
    Real,          // a decimal number from lo to hi
    Text,          // any text; the row's set judges it
    OptionalText,  // "--name" alone or "--name=text"
    Games,         // -g: a number of games, 0 or more (readGameLimit)
};

// One option's value as read: the words given, and the number for Whole, Real and Games.
struct OptionValue {
    const char* text = nullptr;  // nullptr for a switch or an optional value left out
    uint64_t whole = 0;
    double real = 0;
};

// The shape of an option, all the parser needs to know of it.
struct OptionShape {
    const char* name;   // "threads" for --threads; one letter ("g") for -g
    OptionKind kind;
    uint64_t lo, hi;    // the range of Whole and Real values
    bool stops;         // the command line is read no further (help, version, lists)
};

template <class Settings>
struct Option {
    const char* name;   // as in OptionShape
    const char* value;  // what the usage shows after the name: "N", "[=json]", "" for none
    OptionKind kind;
    uint64_t lo, hi;
    std::string help;   // lines joined by '\n'
    // Stores the value; returns "" or why it is refused (the message goes on from "--name: ").
    std::string (*set)(Settings*, const OptionValue&);
    bool stops = false;
};

// The one reader of -g: a number of games from 0 (none: the program ends before it reads
// anything) to INT_MAX. Returns "" or the message "-g: expected ...".
std::string readGameLimit(const char* text, int* games);

// A whole decimal number (digits only, nothing after them) within [lo, hi].
bool readWholeNumber(const char* text, uint64_t lo, uint64_t hi, uint64_t* out);
// A decimal number (as strtod's plain forms, nothing after it) within [lo, hi].
bool readRealNumber(const char* text, double lo, double hi, double* out);

// Reads words (the program's name first) against the shapes, calling apply(row, value)
// for each option in order. Returns "" or the one-line message of the first fault: an
// unknown option, a missing or unwanted value, a number out of range, a word that is no
// option (when operands is nullptr; otherwise such words are collected there), or what
// apply returned, after "--name: ". A row that stops ends the reading at once.
std::string readCommandLine(const std::vector<OptionShape>& shapes, std::vector<std::string> words,
                            const std::function<std::string(size_t, const OptionValue&)>& apply,
                            std::vector<std::string>* operands);

// The usage lines of the rows, "  --name VALUE" and the help from the given column on
// (on the next line when the name reaches that column); each help line ends the line.
std::string optionUsageLine(const char* name, const char* value, const std::string& help, size_t column);

template <class Settings>
std::string readOptions(const std::vector<Option<Settings>>& table, std::vector<std::string> words, Settings* s,
                        std::vector<std::string>* operands) {
    std::vector<OptionShape> shapes;
    shapes.reserve(table.size());
    for (const Option<Settings>& o : table) shapes.push_back({o.name, o.kind, o.lo, o.hi, o.stops});
    return readCommandLine(
        shapes, std::move(words), [&](size_t row, const OptionValue& v) { return table[row].set(s, v); }, operands);
}

template <class Settings>
std::string optionUsage(const std::vector<Option<Settings>>& table, size_t column) {
    std::string text;
    for (const Option<Settings>& o : table) text += optionUsageLine(o.name, o.value, o.help, column);
    return text;
}

}  // namespace Pebbleton
