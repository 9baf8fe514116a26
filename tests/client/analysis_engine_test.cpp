// The analysis engine's queries and session, without a search or a pipe: what each
// line is parsed into, what the session answers it with, and the records a query's
// position becomes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/analysis_engine.h"

namespace {

using nlohmann::json;
using Pebbleton::AnalysisQuery;
using Pebbleton::EngineSession;
using Pebbleton::QueryAnswer;
using Pebbleton::QueryLine;

std::vector<json> parsed(std::vector<std::string> const& lines) {
    std::vector<json> out;
    for (std::string const& l : lines) {
        EXPECT_EQ(l.back(), '\n');
        out.push_back(json::parse(l));
    }
    return out;
}

TEST(AnalysisQueryParse, ReadsEveryFieldAndFillsTheDefaults) {
    const QueryLine full = Pebbleton::parseQueryLine(
        R"({"id":"a","shot":4,"end":2,"ends":10,"score":{"black":1,"white":3},"hammer":"black",)"
        R"("stones":[[2.3,4.1],null,[0,0],[2.5,6.4],null,null,null,null,null,null,null,null,null,null,null,null],)"
        R"("ms":250,"k":12,"report_every_ms":100,"report_every_nodes":3000})",
        4, 0);
    ASSERT_EQ(full.kind, QueryLine::Query) << full.error;
    const AnalysisQuery& q = full.query;
    EXPECT_EQ(q.id, "a");
    EXPECT_EQ(q.line, 4);
    EXPECT_EQ(q.shot, 4);
    EXPECT_EQ(q.end, 2);
    EXPECT_EQ(q.ends, 10);
    EXPECT_EQ(q.score[0], 1);
    EXPECT_EQ(q.score[1], 3);
    EXPECT_EQ(q.hammer, 0);
    EXPECT_FLOAT_EQ(q.stones[0][0], 2.3f);
    EXPECT_FLOAT_EQ(q.stones[3][1], 6.4f);
    EXPECT_EQ(q.stones[1][0], 0.0f);
    EXPECT_EQ(q.ms, 250u);
    EXPECT_EQ(q.nodes, 0u);
    EXPECT_EQ(q.k, 12);
    EXPECT_EQ(q.reportEveryMs, 100u);
    EXPECT_EQ(q.reportEveryNodes, 3000u);

    // The fewest fields: an empty sheet at the first stone of an eight-end game, white
    // holding the hammer, the command line's iterations.
    const QueryLine least = Pebbleton::parseQueryLine(R"({"id":7,"shot":0})", 1, 400);
    ASSERT_EQ(least.kind, QueryLine::Query) << least.error;
    EXPECT_EQ(least.query.id, 7);
    EXPECT_EQ(least.query.ends, 8);
    EXPECT_EQ(least.query.hammer, 1);
    EXPECT_EQ(least.query.nodes, 400u);
    EXPECT_EQ(least.query.k, 5);
    EXPECT_EQ(least.query.reportEveryMs, 0u);
    EXPECT_EQ(least.query.reportEveryNodes, 0u);

    EXPECT_EQ(Pebbleton::parseQueryLine("  \r", 2, 0).kind, QueryLine::Blank);
    const QueryLine cancel = Pebbleton::parseQueryLine(R"({"action":"cancel","id":"a"})", 3, 0);
    EXPECT_EQ(cancel.kind, QueryLine::Cancel);
    EXPECT_EQ(cancel.id, "a");
}

TEST(AnalysisQueryParse, RefusesMalformedLinesSayingWhy) {
    struct Case {
        const char* line;
        const char* why;       // a part of the message
        bool keepsId;          // the error names the query's id
    } cases[] = {
        {"{\"id\":\"a\",\"shot\":", "not JSON", false},
        {"[1,2]", "JSON object", false},
        {"{\"shot\":0,\"nodes\":10}", "'id' is missing", false},
        {"{\"id\":1.5,\"shot\":0,\"nodes\":10}", "string or a whole number", false},
        {"{\"id\":\"a\",\"nodes\":10}", "'shot' is missing", true},
        {"{\"id\":\"a\",\"shot\":16,\"nodes\":10}", "'shot' must be from 0 to 15", true},
        {"{\"id\":\"a\",\"shot\":\"3\",\"nodes\":10}", "'shot' must be a whole number", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":10,\"Nodes\":3}", "unknown key 'Nodes'", true},
        {"{\"id\":\"a\",\"shot\":0}", "'nodes' or 'ms' is missing", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":10,\"ms\":10}", "not both", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":0}", "'nodes' must be from 1", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":10,\"k\":65}", "'k' must be from 1 to 64", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":10,\"report_every_nodes\":0}", "'report_every_nodes' must be from 1", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":10,\"report_every_ms\":1.5}", "'report_every_ms' must be a whole", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":10,\"end\":9}", "'end' must be from 0 to 8", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":10,\"hammer\":0}", "\"black\" or \"white\"", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":10,\"score\":{\"black\":1}}", "'score' must be", true},
        {"{\"id\":\"a\",\"shot\":0,\"nodes\":10,\"stones\":[[0,0]]}", "16 entries", true},
        {"{\"id\":\"a\",\"shot\":2,\"nodes\":10,\"stones\":[[0,35],[1],null,null,null,null,null,null,null,null,"
         "null,null,null,null,null,null]}",
         "stone 1: expected [x, y]", true},
        {"{\"id\":\"a\",\"shot\":1,\"nodes\":10,\"stones\":[[0,35],[1,36],null,null,null,null,null,null,null,null,"
         "null,null,null,null,null,null]}",
         "stone 1 is on the sheet before it is thrown", true},
        {"{\"id\":\"a\",\"shot\":1,\"nodes\":10,\"stones\":[[1e300,35],null,null,null,null,null,null,null,null,null,"
         "null,null,null,null,null,null]}",
         "out of range", true},
        {"{\"id\":\"a\",\"action\":\"stop\"}", "unknown action", true},
        {"{\"id\":\"a\",\"action\":\"cancel\",\"shot\":3}", "only 'action' and 'id'", true},
    };
    for (const Case& c : cases) {
        const QueryLine r = Pebbleton::parseQueryLine(c.line, 9, 0);
        EXPECT_EQ(r.kind, QueryLine::Error) << c.line;
        EXPECT_NE(r.error.find(c.why), std::string::npos) << c.line << " -> " << r.error;
        EXPECT_EQ(r.id == "a", c.keepsId) << c.line;
        const json line = json::parse(Pebbleton::errorLine(r.error, 9, r.id));
        EXPECT_EQ(line["line"], 9);
        EXPECT_EQ(line.contains("final"), c.keepsId) << "an error with an id is that query's answer";
    }
}

TEST(AnalysisSession, QueuesCancelsAndAnswersEachQueryOnce) {
    EngineSession s;
    s.defaultNodes = 64;
    EXPECT_TRUE(Pebbleton::sessionLine(&s, R"({"id":"a","shot":5})", 1).empty());
    EXPECT_TRUE(Pebbleton::sessionLine(&s, R"({"id":"b","shot":5})", 2).empty());
    EXPECT_TRUE(Pebbleton::sessionLine(&s, R"({"id":"c","shot":5})", 3).empty());
    // The same id again while in flight, and garbage: errors without an id.
    auto dup = parsed(Pebbleton::sessionLine(&s, R"({"id":"a","shot":1})", 4));
    ASSERT_EQ(dup.size(), 1u);
    EXPECT_FALSE(dup[0].contains("id"));
    EXPECT_EQ(dup[0]["line"], 4);
    auto bad = parsed(Pebbleton::sessionLine(&s, "shot 5 please", 5));
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0]["error"], "not JSON");

    // In the order they came.
    const auto a = Pebbleton::sessionStart(&s);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->id, "a");
    EXPECT_TRUE(s.running);

    // A queued query is dropped at once; the running one is asked to stop and answered
    // when its search returns.
    auto dropped = parsed(Pebbleton::sessionLine(&s, R"({"action":"cancel","id":"b"})", 6));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]["id"], "b");
    EXPECT_EQ(dropped[0]["cancelled"], "queued");
    EXPECT_EQ(dropped[0]["final"], true);
    EXPECT_TRUE(Pebbleton::sessionLine(&s, R"({"action":"cancel","id":"a"})", 7).empty());
    EXPECT_TRUE(s.cancelRunning.load());
    QueryAnswer stopped;
    stopped.cancelled = true;
    const json aLine = json::parse(Pebbleton::sessionFinished(&s, stopped));
    EXPECT_EQ(aLine["id"], "a");
    EXPECT_EQ(aLine["cancelled"], "running");
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.cancelRunning.load());

    // A cancel of a query no longer in flight is an error; the id may then be used again.
    auto late = parsed(Pebbleton::sessionLine(&s, R"({"action":"cancel","id":"a"})", 8));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_NE(late[0]["error"].get<std::string>().find("no query"), std::string::npos);
    EXPECT_TRUE(Pebbleton::sessionLine(&s, R"({"id":"a","shot":5})", 9).empty());

    // c runs and is answered with the analysis line's fields, tagged.
    const auto c = Pebbleton::sessionStart(&s);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->id, "c");
    QueryAnswer done;
    done.logLine = R"({"end":0,"shot":5,"source":"search","chosen":{"vx":0.1,"vy":-30,"spin":1}})";
    done.ruleSource = "opening";
    done.ruleVy = -31.5;
    const auto cLine = nlohmann::ordered_json::parse(Pebbleton::sessionFinished(&s, done));
    EXPECT_EQ(cLine.begin().key(), "id");
    EXPECT_EQ(cLine["id"], "c");
    EXPECT_EQ(cLine["source"], "search");
    EXPECT_EQ(cLine["chosen"]["spin"], 1);
    EXPECT_EQ(cLine["rule"]["source"], "opening");
    EXPECT_EQ(cLine["rule"]["vy"], -31.5);
    EXPECT_EQ(cLine["final"], true);

    // The end of the input still answers what is queued.
    Pebbleton::sessionInputEnded(&s);
    EXPECT_TRUE(s.inputEnded);
    const auto again = Pebbleton::sessionStart(&s);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, "a");
    EXPECT_FALSE(Pebbleton::sessionStart(&s).has_value());
}

// The reading loop with a stand-in analysis: a query's progress lines come before its
// answer, marked not final, with its id; a query without a schedule writes none.
TEST(AnalysisSession, ProgressLinesComeBeforeTheAnswer) {
    std::istringstream in(R"({"id":"p","shot":5,"nodes":64,"report_every_nodes":16})"
                          "\n"
                          R"({"id":"q","shot":5,"nodes":64})"
                          "\n");
    std::vector<std::string> out;
    const Pebbleton::QueryAnalyser analyse = [](AnalysisQuery const& q, std::atomic<bool> const*,
                                                Pebbleton::ProgressSink const& progress) {
        QueryAnswer a;
        a.logLine = R"({"shot":5,"iterations":16})";
        if (q.reportEveryNodes > 0) {
            progress(a);
            progress(a);
        }
        a.logLine = R"({"shot":5,"iterations":64})";
        return a;
    };
    Pebbleton::runAnalysisEngine(in, [&out](std::string const& l) { out.push_back(l); }, analyse, 0);
    const auto lines = parsed(out);
    ASSERT_EQ(lines.size(), 4u);
    const char* ids[] = {"p", "p", "p", "q"};
    const bool final[] = {false, false, true, true};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["id"], ids[i]) << i;
        EXPECT_EQ(lines[i]["final"], final[i]) << i;
        EXPECT_EQ(lines[i]["iterations"], final[i] ? 64 : 16) << i;
    }
}

// Input lines handed out one at a time, each once the test lets it through.
struct GatedLines : std::streambuf {
    std::vector<std::string> lines;
    size_t allowed = 1, next = 0;
    std::string current;
    std::mutex m;
    std::condition_variable cv;

    explicit GatedLines(std::vector<std::string> l) : lines(std::move(l)) {}
    void allow(size_t n) {
        std::lock_guard<std::mutex> hold(m);
        allowed = n;
        cv.notify_all();
    }
    int underflow() override {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return next < allowed || (next == lines.size() && allowed == lines.size()); });
        if (next == lines.size()) return traits_type::eof();
        current = lines[next++];
        setg(current.data(), current.data(), current.data() + current.size());
        return traits_type::to_int_type(current[0]);
    }
};

// Once a cancel of the running query is read, its progress stops: the cancellation is
// the last line about it.
TEST(AnalysisSession, NoProgressAfterACancel) {
    GatedLines input({R"({"id":"p","shot":5,"nodes":64,"report_every_nodes":16})"
                      "\n",
                      R"({"action":"cancel","id":"p"})"
                      "\n"});
    std::istream in(&input);
    std::vector<std::string> out;
    const Pebbleton::QueryAnalyser analyse = [&input](AnalysisQuery const&, std::atomic<bool> const* cancel,
                                                      Pebbleton::ProgressSink const& progress) {
        QueryAnswer a;
        a.logLine = R"({"shot":5,"iterations":16})";
        progress(a);
        input.allow(2);  // the cancel comes while the search runs
        while (!cancel->load()) std::this_thread::yield();
        progress(a);  // a batch that was under way
        a.cancelled = true;
        return a;
    };
    Pebbleton::runAnalysisEngine(in, [&out](std::string const& l) { out.push_back(l); }, analyse, 0);
    const auto lines = parsed(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["final"], false);
    EXPECT_EQ(lines[1]["cancelled"], "running");
    EXPECT_EQ(lines[1]["final"], true);
}

TEST(AnalysisSession, QueryPositionBecomesTheRecordsTheDecisionReads) {
    // The side to move throws this stone: the hammer's side the odd ones.
    struct Case {
        int shot, hammer, mover;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {6, 0, 1}, {15, 0, 0}};
    for (const Case& c : cases) {
        AnalysisQuery q;
        q.shot = c.shot;
        q.hammer = c.hammer;
        q.end = 3;
        q.ends = 6;
        q.score[0] = 4;
        q.score[1] = 1;
        q.nodes = 64;
        const Pebbleton::DecisionRequest r = Pebbleton::queryRequest(q);
        EXPECT_EQ(r.field.myColor, c.mover) << c.shot;
        EXPECT_EQ(r.field.hammer[c.hammer], 1);
        EXPECT_EQ(r.field.hammer[1 - c.hammer], 0);
        EXPECT_EQ(r.field.myHammer, c.mover == c.hammer ? 1 : 0);
        EXPECT_EQ(r.field.scoreDiff, 3);
        EXPECT_EQ(r.field.shot, c.shot);
        EXPECT_EQ(r.field.endCount, 6);
        EXPECT_EQ(r.server.moverColor, c.mover == 1);
        EXPECT_EQ(r.server.endScore[0], 3);  // the lead the opening rules sum
        EXPECT_EQ(r.field.timeLeft[0], -1);  // iterations: no clock
        EXPECT_TRUE(r.searchAlways);
    }
    // On milliseconds the search's clock leaves the stone at least that budget, and the
    // hard limit stops it there.
    AnalysisQuery q;
    q.ms = 300;
    const Pebbleton::DecisionRequest r = Pebbleton::queryRequest(q);
    EXPECT_EQ(r.searchMs, 300u);
    EXPECT_GE(Pebbleton::Sorvek::searchBudgetMs(r.field.timeLeft[0], 0, 0, 16, Pebbleton::Sorvek::SearchParams{}),
              300u);
    EXPECT_EQ(r.timeLeftMs, -1);
}

}  // namespace
