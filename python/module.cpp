// The Python module: NumPy arrays and keyword arguments in, arrays, tuples and dicts
// out. Arguments are checked and copied into plain C++ structs while the GIL is held;
// the work runs with the GIL released and touches no Python object; the results are
// turned into Python objects once the GIL is back.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

#include "python/game.h"
#include "python/player.h"
#include "python/shots.h"
#include "rules/rules.h"

namespace py = pybind11;
using namespace Pebbleton;
using namespace Pebbleton::Python;

namespace {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::string shapeText(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t k = 0; k < a.ndim(); ++k) s += (k ? ", " : "") + std::to_string(a.shape(k));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

DoubleArray asDoubles(const py::object& o, const char* what) {
    DoubleArray a = DoubleArray::ensure(o);
    if (!a) throw py::type_error(std::string(what) + " must be an array of numbers");
    return a;
}

Model modelNamed(const std::string& name) {
    Model m;
    if (!parseModel(name, &m))
        throw py::value_error("unknown model '" + name + "': use 'closed-form', 'board' or 'rigid-body'");
    return m;
}

// The delivery of v = (vx, vy, spin); row >= 0 names the row of shots in a message.
Delivery deliveryOf(const double* v, py::ssize_t row) {
    auto where = [row] { return row < 0 ? std::string("shot") : "shots[" + std::to_string(row) + "]"; };
    Delivery d{v[0], v[1], 0};
    if (v[2] != 0.0 && v[2] != 1.0) throw py::value_error(where() + ": the spin must be 0 or 1, got " + std::to_string(v[2]));
    d.spin = static_cast<int>(v[2]);
    const std::string problem = deliveryProblem(d);
    if (!problem.empty()) throw py::value_error(where() + ": " + problem);
    return d;
}

Delivery shotOf(const py::object& shot) {
    const DoubleArray a = asDoubles(shot, "shot");
    if (a.ndim() != 1 || a.shape(0) != 3)
        throw py::value_error("shot must be (vx, vy, spin), shape (3,), got shape " + shapeText(a));
    return deliveryOf(a.data(), -1);
}

// The stones of position selected by mask (default: every stone not at (0, 0), where
// the game keeps stones not thrown or out of play), and the thrown stone.
Layout layoutOf(const py::object& position, const py::object& mask, const py::object& stone, bool throws = true) {
    const DoubleArray p = asDoubles(position, "position");
    if (p.ndim() != 2 || p.shape(0) != 16 || p.shape(1) != 2)
        throw py::value_error("position must have shape (16, 2), got " + shapeText(p));
    Layout l;
    std::memcpy(l.xy, p.data(), sizeof l.xy);
    if (mask.is_none()) {
        for (int i = 0; i < 16; ++i) l.present[i] = !(l.xy[i][0] == 0.0 && l.xy[i][1] == 0.0);
    } else {
        const auto m = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
        if (!m || m.ndim() != 1 || m.shape(0) != 16)
            throw py::value_error("mask must be 16 booleans, shape (16,)" + (m ? ", got " + shapeText(m) : std::string()));
        for (int i = 0; i < 16; ++i) l.present[i] = m.data()[i];
    }
    if (!throws) {
        l.thrown = -1;
    } else if (stone.is_none()) {
        l.thrown = -1;
        for (int i = 0; i < 16 && l.thrown < 0; ++i)
            if (!l.present[i]) l.thrown = i;
        if (l.thrown < 0) throw py::value_error("all 16 stones are on the sheet: no stone is left to throw");
    } else {
        l.thrown = stone.cast<int>();
        if (l.thrown < 0 || l.thrown > 15) throw py::value_error("stone must be 0 to 15, got " + std::to_string(l.thrown));
        if (l.present[l.thrown])
            throw py::value_error("stone " + std::to_string(l.thrown) + " is to be thrown but is on the sheet");
    }
    for (int i = 0; i < 16; ++i) {
        if (!l.present[i]) continue;
        const std::string problem = stoneProblem(l.xy[i][0], l.xy[i][1]);
        if (!problem.empty())
            throw py::value_error("stone " + std::to_string(i) + " at (" + std::to_string(l.xy[i][0]) + ", " +
                                  std::to_string(l.xy[i][1]) + ") " + problem);
    }
    return l;
}

int subStepsOf(Model model, int subSteps) {
    if (subSteps < 1 || subSteps > 1000) throw py::value_error("sub_steps must be 1 to 1000");
    if (subSteps != 1 && model != Model::RigidBody) throw py::value_error("sub_steps applies to the 'rigid-body' model only");
    return subSteps;
}

// Plays the deliveries with the GIL released. The inputs are C++ copies by then; the
// results go straight into the memory of new arrays, which this call holds and nothing
// else can see until it returns (no Python object is used without the GIL).
py::object simulateFree(const Layout& l, const std::vector<Delivery>& ds, Model model, int steps, bool many) {
    const py::ssize_t n = static_cast<py::ssize_t>(ds.size());
    std::vector<py::ssize_t> posShape = {16, 2}, flagShape = {16};
    if (many) posShape.insert(posShape.begin(), n), flagShape.insert(flagShape.begin(), n);
    py::array_t<double> pos(posShape);
    py::array_t<bool> inPlay(flagShape), left(flagShape);
    double(*xy)[2] = reinterpret_cast<double(*)[2]>(pos.mutable_data());
    bool* in = inPlay.mutable_data();
    bool* gone = left.mutable_data();
    {
        py::gil_scoped_release free;
        ensureTables();
        simulate(l, ds.data(), ds.size(), model, steps, xy, in);
        for (size_t k = 0; k < ds.size(); ++k)
            for (int i = 0; i < 16; ++i) gone[16 * k + i] = (l.present[i] || i == l.thrown) && !in[16 * k + i];
    }
    return py::module_::import("pebbleton").attr("SimulationResult")(pos, inPlay, left);
}

py::object simulateOne(const py::object& position, const py::object& shot, const py::object& mask,
                       const py::object& stone, const std::string& modelName, int subSteps) {
    const Model model = modelNamed(modelName);
    const int steps = subStepsOf(model, subSteps);
    const Layout l = layoutOf(position, mask, stone);
    return simulateFree(l, {shotOf(shot)}, model, steps, false);
}

py::object simulateMany(const py::object& position, const py::object& shots, const py::object& mask,
                        const py::object& stone, const std::string& modelName, int subSteps) {
    const Model model = modelNamed(modelName);
    const int steps = subStepsOf(model, subSteps);
    const Layout l = layoutOf(position, mask, stone);
    const DoubleArray s = asDoubles(shots, "shots");
    if (s.ndim() != 2 || s.shape(1) != 3) throw py::value_error("shots must have shape (N, 3), got " + shapeText(s));
    std::vector<Delivery> ds(static_cast<size_t>(s.shape(0)));
    for (size_t k = 0; k < ds.size(); ++k) ds[k] = deliveryOf(s.data() + 3 * k, static_cast<py::ssize_t>(k));
    return simulateFree(l, ds, model, steps, true);
}

py::array_t<double> shotArray(const Referee::Shot& s) {
    py::array_t<double> a(3);
    double* p = a.mutable_data();
    p[0] = s.vx, p[1] = s.vy, p[2] = s.spin;
    return a;
}

py::array_t<double> positionArray(const Referee::Position& pos) {
    py::array_t<double> a({16, 2});
    double* p = a.mutable_data();
    for (int i = 0; i < 16; ++i) p[2 * i] = pos.xy[i][0], p[2 * i + 1] = pos.xy[i][1];
    return a;
}

py::array_t<bool> inPlayArray(const Referee::Position& pos) {
    py::array_t<bool> a(16);
    for (int i = 0; i < 16; ++i) a.mutable_data()[i] = Referee::inPlay(pos, i);
    return a;
}

Referee::Shot refereeShot(const py::object& shot) {
    const Delivery d = shotOf(shot);
    return Referee::Shot{static_cast<float>(d.vx), static_cast<float>(d.vy), d.spin};
}

py::array_t<double> executionError(const py::object& shot, uint32_t seed, int pair, int end, int stone, double scale) {
    const Referee::Shot requested = refereeShot(shot);
    if (!std::isfinite(scale) || scale < 0) throw py::value_error("scale must be a finite number, 0 or more");
    if (end < 0 || stone < 0 || stone > 15 || pair < 0) throw py::value_error("end and pair must be 0 or more, stone 0 to 15");
    DSFMT g = Referee::errorStream(seed, pair, end, stone);
    return shotArray(Referee::executeShot(requested, scale, &g));
}

int scoreEndOf(const py::object& position, const py::object& mask, int firstColour) {
    if (firstColour != 0 && firstColour != 1) throw py::value_error("first_colour must be 0 (black) or 1 (white)");
    const Layout l = layoutOf(position, mask, py::int_(0), false);
    Referee::Position p{};
    for (int i = 0; i < 16; ++i)
        if (l.present[i]) p.xy[i][0] = static_cast<float>(l.xy[i][0]), p.xy[i][1] = static_cast<float>(l.xy[i][1]);
    return Referee::scoreEnd(p, firstColour);
}

const char* colourName(int c) { return c == 0 ? "black" : "white"; }

class Game {
  public:
    Game(int ends, uint32_t seed, double noise, int pair) {
        if (ends < 1 || ends > 10) throw py::value_error("ends must be 1 to 10, got " + std::to_string(ends));
        if (!std::isfinite(noise) || noise < 0) throw py::value_error("noise must be a finite number, 0 or more");
        if (pair < 0) throw py::value_error("pair must be 0 or more");
        state_ = newGame(ends, seed, pair, noise);
    }
    void reset() { state_ = newGame(state_.regularEnds, state_.seed, state_.pair, state_.noise); }

    py::dict step(const py::object& shot) {
        if (state_.over) throw std::runtime_error("the game is over: call reset() to play another");
        const Referee::Shot requested = refereeShot(shot);
        // Played on a copy without the GIL, so that another thread using this game
        // meanwhile cannot see a half-made state.
        GameState next = state_;
        StepOutcome o;
        {
            py::gil_scoped_release free;
            o = Python::step(&next, requested);
        }
        state_ = std::move(next);
        py::dict r;
        r["executed"] = shotArray(o.executed);
        r["guard_rule"] = o.guardRuleBroken;
        r["position"] = positionArray(o.after);
        r["in_play"] = inPlayArray(o.after);
        r["end_score"] = o.endClosed ? py::object(py::int_(o.endScore)) : py::object(py::none());
        r["over"] = state_.over;
        return r;
    }

    py::dict observation() const {
        py::dict d;
        d["position"] = positionArray(state_.pos);
        d["in_play"] = inPlayArray(state_.pos);
        d["end"] = state_.end;
        d["stone"] = state_.shot;
        d["ends"] = state_.endCount;
        d["to_move"] = toMove();
        d["hammer"] = state_.score.hammer;
        d["score"] = py::make_tuple(state_.score.points[0], state_.score.points[1]);
        d["over"] = state_.over;
        return d;
    }

    py::object toMove() const { return state_.over ? py::object(py::none()) : py::object(py::int_(colourToMove(state_))); }
    py::object winner() const {
        if (!state_.over) return py::none();
        const int b = state_.score.points[0], w = state_.score.points[1];
        return b == w ? py::object(py::none()) : py::object(py::int_(b > w ? 0 : 1));
    }
    std::string repr() const {
        return "<pebbleton.Game end " + std::to_string(state_.end) + " stone " + std::to_string(state_.shot) +
               " score " + std::to_string(state_.score.points[0]) + ":" + std::to_string(state_.score.points[1]) +
               (state_.over ? " over>" : " " + std::string(colourName(colourToMove(state_))) + " to move>");
    }

    GameState state_;
};

class Player {
  public:
    Player(int threads, const py::object& nodes, const py::object& seed, const std::string& model) {
        PlayerSetup s;
        if (threads < 1 || threads > kMaxSearchWorkers)
            throw py::value_error("threads must be 1 to " + std::to_string(kMaxSearchWorkers));
        s.threads = threads;
        if (!nodes.is_none()) {
            const long long n = nodes.cast<long long>();
            if (n < 1) throw py::value_error("nodes must be 1 or more, or None to search on the clock");
            s.nodes = static_cast<uint64_t>(n);
        }
        if (!seed.is_none()) {
            const long long v = seed.cast<long long>();
            if (v < 0) throw py::value_error("seed must be 0 or more, or None for the clock");
            s.seeded = true;
            s.seed = static_cast<uint64_t>(v);
        }
        if (!parseContactModel(model, &s.contactModel))
            throw py::value_error("unknown contact_model '" + model + "': use 'closed-form' or 'board'");
        py::gil_scoped_release free;
        ensureTables();
        state_ = newPlayer(s);
    }

    py::object choose(const Game& game, const py::object& timeLeft) {
        if (game.state_.over) throw std::runtime_error("the game is over: there is no shot to choose");
        int64_t ms = -1;
        if (!timeLeft.is_none()) {
            ms = timeLeft.cast<int64_t>();
            if (ms < 1) throw py::value_error("time_left_ms must be 1 or more, or None");
        }
        const GameState g = game.state_;  // copied: the game may change while we search
        Decision d;
        {
            py::gil_scoped_release free;
            d = Python::choose(&state_, g, ms);
        }
        const py::object log = py::module_::import("json").attr("loads")(d.logLine);
        return py::module_::import("pebbleton").attr("Choice")(shotArray(d.shot), log["source"], log["chosen"]["value"],
                                                               log["candidates"], log);
    }

    PlayerState state_;
};

}  // namespace

PYBIND11_MODULE(pebbleton, m) {
    m.doc() = R"(Pebbleton: a fast curling simulator, the game's rules and a searching player.

Frames and units: positions are in the sheet frame, in metres: x across the sheet (the
centre line at x = 2.375), y along it (the tee at y = 4.88, the throw point at
y = 41.28); stones travel towards decreasing y. A position is a (16, 2) array whose row i
is stone i of the end, the i-th thrown: even stones belong to the side that throws first
(without the hammer), odd ones to the side with the hammer. A stone not thrown yet or
out of play sits at (0, 0), as the game server sends it. A shot is (vx, vy, spin): the
velocity in m/s at release (vy < 0 towards the house) and the spin, 0 or 1.

Colours are 0 (black) and 1 (white); black throws first in the first end.

Functions: simulate, simulate_many, execution_error. Classes: Game, Player.
Bad input raises ValueError (wrong shapes, values that are not finite, stones outside
the play area, unknown model names) or TypeError (not numbers at all).)";

    py::module_ collections = py::module_::import("collections");
    m.attr("SimulationResult") = collections.attr("namedtuple")("SimulationResult", "position in_play left_play");
    m.attr("SimulationResult").attr("__doc__") =
        "Where a shot left the stones: position (16, 2) or (N, 16, 2), (0, 0) for a stone not in play;\n"
        "in_play (16,) or (N, 16) booleans; left_play: stones on the sheet before, or the thrown one,\n"
        "that are out of play after.";
    m.attr("Choice") = collections.attr("namedtuple")("Choice", "shot source value candidates log");
    m.attr("Choice").attr("__doc__") =
        "A player's decision: shot (vx, vy, spin) as the game reads the reply; source 'opening',\n"
        "'killer' or 'search'; value the searched value of the shot (None unless source is\n"
        "'search'); candidates the search's best root candidates, best first, each a dict with\n"
        "vx, vy, spin, level, killer, visits, mean and that mean read as win_probability (the\n"
        "side to move's) and expected_points (None in the last four ends); log the whole\n"
        "analysis-log record (a dict).";
    m.attr("BLACK") = 0;
    m.attr("WHITE") = 1;
    m.attr("MODELS") = py::make_tuple("closed-form", "board", "rigid-body");
    m.attr("MAX_SHOT_SPEED") = Referee::maxShotSpeed();

    m.def("simulate", &simulateOne, py::arg("position"), py::arg("shot"), py::kw_only(), py::arg("mask") = py::none(),
          py::arg("stone") = py::none(), py::arg("model") = "closed-form", py::arg("sub_steps") = 1,
          R"(Plays one shot against a position and returns a SimulationResult.

position: (16, 2) array (sheet frame). mask: 16 booleans, the stones on the sheet; stones
whose mask is false are ignored. Default: every stone not at (0, 0).
shot: (vx, vy, spin). stone: which stone (0-15) is thrown; it decides the thrower's
colour. Default: the lowest-numbered stone not on the sheet.
model: 'closed-form' (the fast simulator, closed-form collisions: the search's default),
'board' (the fast simulator resolving contacts as the game's rigid-body board does), or
'rigid-body' (the game's own board, as the referee plays it; slowest).
sub_steps: rigid-body sub-steps per 0.01 s step (1 is the game's board).

The free-guard-zone rule is not applied (Game applies it). The fast models keep stones
per colour, not by number: when several stones of a colour moved, each resting stone is
given to the nearest of them by starting place (the thrown stone starting at the throw
point). Raises ValueError for bad input.)");
    m.def("simulate_many", &simulateMany, py::arg("position"), py::arg("shots"), py::kw_only(),
          py::arg("mask") = py::none(), py::arg("stone") = py::none(), py::arg("model") = "closed-form",
          py::arg("sub_steps") = 1,
          R"(Plays each row of shots, an (N, 3) array of (vx, vy, spin), against the same position.

Returns a SimulationResult of arrays with a leading axis of N: position (N, 16, 2),
in_play (N, 16), left_play (N, 16). Other arguments as for simulate. Runs without the GIL.)");
    m.def("execution_error", &executionError, py::arg("shot"), py::arg("rng_seed"), py::kw_only(),
          py::arg("pair") = 1, py::arg("end") = 0, py::arg("stone") = 0, py::arg("scale") = 1.0,
          R"(The shot as thrown: (vx, vy, spin) plus one draw of the game's execution error.

The error is the referee's: drawn from a generator seeded by (rng_seed, pair, end, stone),
so execution_error(shot, seed, pair=p, end=e, stone=s) is exactly what a referee match
with that seed applies to stone s of end e (from 0) in pair p. scale multiplies the
error (0: the shot exactly). Returns a float64 array of 3 (single-precision values).)");

    m.def("score_end", &scoreEndOf, py::arg("position"), py::kw_only(), py::arg("mask") = py::none(),
          py::arg("first_colour") = 0,
          R"(The score of the end if it ended with these stones, as the game counts it: black's
points, negative for white's. first_colour is the colour of the even-numbered stones
(the side that threw first in the end: 0 black, 1 white). The side with the stone nearest
the tee among those touching the house scores one point for each of its stones nearer
than the other side's nearest. position and mask as for simulate.)");

    py::class_<Game>(m, "Game", R"(A game under the referee's rules, as an environment.

Game(ends=8, seed=1, *, noise=1.0, pair=1): ends regular ends (1-10; one extra end after
a tie), execution errors seeded as a referee match with --seed seed throws them in its
pair `pair`, scaled by noise. step(shot) throws the stone of the side to move: the
execution error, the rigid-body board, the free-guard-zone rule, and at the end's 16th
stone the end's score and the hammer. The same seed and shots give the referee's
positions and scores bit for bit.)")
        .def(py::init<int, uint32_t, double, int>(), py::arg("ends") = 8, py::arg("seed") = 1, py::kw_only(),
             py::arg("noise") = 1.0, py::arg("pair") = 1)
        .def("reset", &Game::reset, "Starts the game again from the first end (same ends, seed, noise, pair).")
        .def("step", &Game::step, py::arg("shot"),
             R"(Throws the next stone with shot (vx, vy, spin). Returns a dict: executed (the shot
after the execution error), guard_rule (True when the free-guard-zone rule voided it),
position (16, 2) and in_play (16,) after the shot (for the last stone of an end, the end's
final position), end_score (black's points of the end just closed, negative for white;
None while the end goes on) and over. Raises RuntimeError once the game is over.)")
        .def("observation", &Game::observation,
             "The state as a dict: position, in_play, end, stone, ends, to_move, hammer, score, over.")
        .def_property_readonly("position", [](const Game& g) { return positionArray(g.state_.pos); },
                               "(16, 2) stones of the end in play, (0, 0) for the others.")
        .def_property_readonly("in_play", [](const Game& g) { return inPlayArray(g.state_.pos); })
        .def_property_readonly("end", [](const Game& g) { return g.state_.end; }, "The end being played, from 0.")
        .def_property_readonly("stone", [](const Game& g) { return g.state_.shot; }, "The stone about to be thrown, 0-15.")
        .def_property_readonly("ends", [](const Game& g) { return g.state_.endCount; },
                               "Ends the game runs to (the regular ends, one more after a tie).")
        .def_property_readonly("to_move", &Game::toMove, "Colour to throw next: 0 black, 1 white; None once over.")
        .def_property_readonly("hammer", [](const Game& g) { return g.state_.score.hammer; },
                               "Colour with the last stone of the current end.")
        .def_property_readonly("score", [](const Game& g) { return py::make_tuple(g.state_.score.points[0], g.state_.score.points[1]); },
                               "(black, white) points so far.")
        .def_property_readonly("end_scores", [](const Game& g) { return g.state_.endScores; },
                               "Black's points of each finished end (white's negative).")
        .def_property_readonly("over", [](const Game& g) { return g.state_.over; }, "True once the game has ended.")
        .def_property_readonly("winner", &Game::winner, "0 or 1 once the game is over, None for a draw or a game going on.")
        .def("__repr__", &Game::repr);

    py::class_<Player>(m, "Player", R"(The searching player.

Player(threads=1, nodes=None, seed=None, contact_model='closed-form'): threads search
workers (1-64); nodes: search at least that many iterations (rounded up to whole batches
of every worker), or None to search on the clock as the player does; seed: the workers'
generators (None: from the clock); contact_model 'closed-form' or 'board'. A fixed seed
and node count with threads=1 always give the same answers. The first four stones of an
end are played by the opening rules, as the real player does.)")
        .def(py::init<int, const py::object&, const py::object&, const std::string&>(), py::arg("threads") = 1,
             py::arg("nodes") = py::none(), py::arg("seed") = py::none(), py::arg("contact_model") = "closed-form")
        .def("choose", &Player::choose, py::arg("game"), py::arg("time_left_ms") = py::none(),
             R"(Chooses the shot for the side to move in game and returns a Choice.

time_left_ms: the mover's remaining time, which sets the search's budget when nodes is
None (None: no clock given, a budget of 10 s). Releases the GIL while it searches;
searches of different players take turns.)");
}
