#include "referee/viewer.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "referee/house_drawing.h"
#include "referee/match_files.h"
#include "referee/replace_file.h"
#include "viewer_assets.h"

namespace Pebbleton::Referee {
namespace {

// Replaces the one placeholder in the template; the inserted text is not searched again,
// so a record holding a placeholder's name stays as it is.
void fill(std::string* page, const std::string& placeholder, const std::string& text) {
    const size_t at = page->find(placeholder);
    if (at != std::string::npos) page->replace(at, placeholder.size(), text);
}

}  // namespace

std::string viewerPage(const std::vector<std::string>& recordLines) {
    std::string json = "[";
    bool first = true;
    for (const std::string& line : recordLines) {
        if (!nlohmann::json::accept(line)) continue;
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] != '{') continue;
        if (!first) json += ",\n";
        first = false;
        // '<' occurs only inside JSON strings, where \u003c reads back as the same text.
        for (char ch : line) {
            if (ch == '<') json += "\\u003c";
            else if (ch != '\r') json += ch;
        }
    }
    json += "]";
    // The record goes in last: a placeholder's name inside it must not be replaced.
    std::string page = kViewerHtml;
    fill(&page, "/*@VIEWER_CSS@*/", kViewerCss);
    fill(&page, "/*@VIEWER_JS@*/", kViewerJs);
    fill(&page, "@HOUSE@", HouseDrawing::houseDrawingJson());
    fill(&page, "@RECORD@", json);
    return page;
}

bool writeViewer(const std::string& dir, std::string* error) {
    const std::string in = recordPath(dir);
    std::ifstream record(in);
    if (!record) {
        *error = "cannot read " + in;
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);) lines.push_back(std::move(line));
    return replaceFile(viewerPath(dir), viewerPage(lines), error);
}

}  // namespace Pebbleton::Referee
