// The match viewer page: the record it embeds reads back as given, and no text in the
// record can end the script element that holds it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "referee/viewer.h"

using namespace Pebbleton::Referee;

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The JSON between the record element's tags.
std::string embedded(const std::string& page) {
    const std::string open = "<script type=\"application/json\" id=\"record\">";
    const size_t a = page.find(open);
    const size_t b = page.find("</script>", a);
    if (a == std::string::npos || b == std::string::npos) return "";
    return page.substr(a + open.size(), b - a - open.size());
}

}  // namespace

TEST(ViewerPage, EmbedsTheRecordSoThatNoTextInItEndsTheScript) {
    const std::string empty = viewerPage({});
    const size_t scripts = count(empty, "</script");
    const size_t comments = count(empty, "<!--");
    const std::vector<std::string> hostile = {"</script><script>alert(1)</script>", "<!-- <script>", "</SCRIPT >",
                                              "@RECORD@ /*@VIEWER_JS@*/", "a<b & c>d \"quoted\""};
    for (const std::string& name : hostile) {
        const nlohmann::json header = {{"type", "match"}, {"players", {{{"player", 1}, {"name", name}}}}};
        const std::vector<std::string> lines = {header.dump(), "not json", "[1, 2]",
                                                R"({"type":"totals","games":0})"};
        const std::string page = viewerPage(lines);
        EXPECT_EQ(count(page, "</script"), scripts) << name;
        EXPECT_EQ(count(page, "</SCRIPT"), 0u) << name;
        EXPECT_EQ(count(page, "<!--"), comments) << name;
        const nlohmann::json back = nlohmann::json::parse(embedded(page), nullptr, false);
        ASSERT_TRUE(back.is_array()) << name;
        // The lines that are not JSON objects are left out; the others read back whole.
        ASSERT_EQ(back.size(), 2u) << name;
        EXPECT_EQ(back[0]["players"][0]["name"], name);
        EXPECT_EQ(back[1]["type"], "totals");
    }
}
