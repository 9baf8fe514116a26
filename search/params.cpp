/*
 * Turns one macro list of search parameters into a table of rows, each pairing a description with
 * a setter and a getter for its field. Setting a parameter from text, reading it by name, listing
 * the changed ones and printing the table as text or JSON all work from those rows, so they agree
 * on names, order, defaults and bounds. Values travel as double and are cast to the field's own
 * type only on writing.
 */
#include "search/params.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace Pebbleton::Sorvek {

namespace {

// Sets one field from a value already checked against its row.
using Setter = void (*)(SearchParams*, double);
using Getter = double (*)(SearchParams const&);

struct Row {
    ParamInfo info;
    Setter set;
    Getter get;
};

// Built on the first call and constant afterwards, so the row pointers findRow hands out stay
// valid.
std::vector<Row> const& rows() {
    static const std::vector<Row> table = {
#define PEBBLETON_PARAM_ROW(type, field, name, def, lo, hi, meaning)                                          \
    Row{ParamInfo{name, static_cast<double>(static_cast<type>(def)), lo, hi, std::is_integral_v<type>, meaning}, \
        [](SearchParams* p, double v) { p->field = static_cast<type>(v); },                                   \
        [](SearchParams const& p) { return static_cast<double>(p.field); }},
        PEBBLETON_SEARCH_PARAMS(PEBBLETON_PARAM_ROW)
#undef PEBBLETON_PARAM_ROW
    };
    return table;
}

Row const* findRow(std::string_view name) {
    for (Row const& r : rows())
        if (name == r.info.name) return &r;
    return nullptr;
}

// Shortest text that reads back as the same double.
std::string number(double v) {
    char buf[32];
    // Whole numbers are printed in full: without this branch 1000000 would come out as 1e+06.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    // 0.25 fails with one digit and stops at two; 17 digits are enough for any finite double.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

std::vector<ParamInfo> const& paramTable() {
    static const std::vector<ParamInfo> table = [] {
        std::vector<ParamInfo> s;
        for (Row const& r : rows()) s.push_back(r.info);
        return s;
    }();
    return table;
}

// Returns an empty string on success, else a message for the user; params changes only after every
// check has passed.
std::string setParam(SearchParams* params, std::string_view name, std::string_view value) {
    Row const* row = findRow(name);
    if (row == nullptr) return "unknown parameter '" + std::string(name) + "' (see --list-params)";
    double v = 0;
    const char* end = value.data() + value.size();
    const auto [p, ec] = std::from_chars(value.data(), end, v);
    // Parsing stops at the first character that does not fit, so p != end rejects "3x". from_chars
    // accepts "nan", which would slip through the range check below because both its comparisons
    // are false.
    if (value.empty() || ec != std::errc() || p != end || !std::isfinite(v))
        return std::string(name) + ": expected a number, got '" + std::string(value) + "'";
    ParamInfo const& s = row->info;
    if (s.integer && v != std::trunc(v))
        return std::string(name) + ": expected a whole number, got '" + std::string(value) + "'";
    if (v < s.lowest || v > s.highest)
        return std::string(name) + ": " + std::string(value) + " is outside " + number(s.lowest) + " .. " +
               number(s.highest);
    row->set(params, v);
    return "";
}

// An unknown name reads as 0.0, the same as a parameter set to zero.
double paramValue(SearchParams const& params, std::string_view name) {
    Row const* row = findRow(name);
    return row == nullptr ? 0.0 : row->get(params);
}

std::vector<ParamSetting> changedParams(SearchParams const& params) {
    std::vector<ParamSetting> out;
    for (Row const& r : rows()) {
        const double v = r.get(params);
        // Exact comparison works because the default went through the field's type too, picking up
        // the same rounding.
        if (v != r.info.defaultValue) out.push_back({r.info.name, v});
    }
    return out;
}

std::string paramTableText() {
    std::string out;
    for (ParamInfo const& s : paramTable()) {
        const std::string range = number(s.lowest) + ".." + number(s.highest) + (s.integer ? " whole" : "");
        char head[160];
        // The meaning is appended outside the buffer, so its length is not limited by head.
        std::snprintf(head, sizeof head, "%-26s %-18s %-14s ", s.name, number(s.defaultValue).c_str(), range.c_str());
        out += std::string(head) + s.meaning + "\n";
    }
    return out;
}

std::string paramTableJson() {
    std::string out = "[";
    bool first = true;
    for (ParamInfo const& s : paramTable()) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"name\":" + jsonString(s.name) + ",\"default\":" + number(s.defaultValue) +
               ",\"min\":" + number(s.lowest) + ",\"max\":" + number(s.highest) +
               ",\"integer\":" + (s.integer ? "true" : "false") + ",\"meaning\":" + jsonString(s.meaning) + "}";
    }
    return out + "\n]\n";
}

}  // namespace Pebbleton::Sorvek
