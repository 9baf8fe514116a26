// The Python module's compiled part, pebbleton._core (the package pebbleton re-exports
// it and adds the result types, the environment and the version): NumPy arrays and
// keyword arguments in, arrays, tuples and dicts out. Arguments are checked and copied
// into plain C++ structs while the GIL is held; the work runs with the GIL released and
// touches no Python object; the results are turned into Python objects once the GIL is
// back.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <string>
#include <vector>

#include "python/game.h"
#include "python/player.h"
#include "python/shots.h"
#include "client/options.h"
#include "referee/records/record.h"
#include "rules/rules.h"

namespace py = pybind11;
using namespace Pebbleton;
using namespace Pebbleton::Python;

namespace {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The most iterations a Player searches per shot is the command-line player's limit
// (kMaxNodesOption, about eleven hours on one thread). The largest execution-error
// scale: ten times the game's error already throws shots well past the game's speed
// limit now and then.
constexpr double kMaxNoise = 10.0;

// Writes a shape the way Python prints a tuple: two axes give "(16, 2)", a single axis of 3 gives
// "(3,)" with its trailing comma, and an array without axes gives "()".
std::string shapeText(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t k = 0; k < a.ndim(); ++k) s += (k ? ", " : "") + std::to_string(a.shape(k));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// Takes __name__ from the object's type, so a message says "float" or "str" whatever value the
// caller passed.
std::string typeName(const py::handle& o) { return py::str(py::type::handle_of(o).attr("__name__")); }

// A whole-number argument from 0 to hi: a Python int or anything with __index__ (NumPy
// integers), never a float or a string; rule says the range in the message.
uint64_t wholeArg(const py::handle& o, const char* name, uint64_t hi, const std::string& rule) {
    // The float test comes first, so a float subclass is refused even if it defines __index__. A
    // bool passes, being a Python int: True reads as 1.
    if (PyFloat_Check(o.ptr()) || !PyIndex_Check(o.ptr()))
        throw py::type_error(std::string(name) + " must be an integer, got " + typeName(o));
    // PyNumber_Index returns a new reference, which v adopts. It is null when the object's own
    // __index__ raised, and that exception then goes to the caller unchanged.
    py::int_ v = py::reinterpret_steal<py::int_>(PyNumber_Index(o.ptr()));
    if (!v) throw py::error_already_set();
    // A negative number or one above 64 bits makes this call set OverflowError and return the
    // largest unsigned value, so the pending error has to be asked for as well as the range. It is
    // cleared before the text of v is built, and -1 ends as a ValueError that says "got -1".
    const unsigned long long u = PyLong_AsUnsignedLongLong(v.ptr());
    if (PyErr_Occurred() || u > hi) {
        PyErr_Clear();
        throw py::value_error(std::string(name) + " must be " + rule + ", got " + std::string(py::str(v)));
    }
    return u;
}

// Adds a lower bound to wholeArg, which itself starts at 0. For 1 to 10, the value 0 passes
// wholeArg and is refused here, while 11 and -1 are refused there with the same wording. Neither
// lo nor hi may be negative, as both are compared as unsigned numbers.
int smallArg(const py::handle& o, const char* name, int lo, int hi) {
    const std::string rule = std::to_string(lo) + " to " + std::to_string(hi);
    const uint64_t v = wholeArg(o, name, static_cast<uint64_t>(hi), rule);
    if (v < static_cast<uint64_t>(lo)) throw py::value_error(std::string(name) + " must be " + rule + ", got " + std::to_string(v));
    return static_cast<int>(v);
}

// The upper limit is the largest 32-bit value, so the narrowing cast loses nothing and two
// different seeds cannot become the same one.
uint32_t gameSeedArg(const py::handle& o, const char* name) {
    return static_cast<uint32_t>(wholeArg(o, name, 0xffffffffULL, "0 to 4294967295 (a referee match's --seed)"));
}

// Returns its argument, so it can stand inside a call such as newGame's; callers that need just
// the check drop the result.
double noiseArg(double v, const char* name) {
    // NaN is false in both range comparisons and would slip through them, hence the separate
    // finiteness test.
    if (!std::isfinite(v) || v < 0 || v > kMaxNoise)
        throw py::value_error(std::string(name) + " must be 0 to 10 (1 is the game's execution error), got " +
                              std::string(py::str(py::float_(v))));
    return v;
}

// An array of float64 from anything NumPy reads as numbers. Text, objects (None) and
// other non-numeric arrays raise TypeError; a failure of NumPy itself (out of memory)
// is raised as it is.
DoubleArray asDoubles(const py::object& o, const char* what) {
    // An existing array shows its element kind, and b, i, u and f are booleans, signed and
    // unsigned integers and floats. The test comes before the conversion because a forced cast
    // would read text such as "1.5" as a number and drop the imaginary part of complex values. A
    // list has no dtype yet and goes straight to the conversion.
    if (py::isinstance<py::array>(o)) {
        const char kind = py::reinterpret_borrow<py::array>(o).dtype().kind();
        if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f')
            throw py::type_error(std::string(what) + " must be an array of numbers, got dtype " +
                                 std::string(py::str(py::reinterpret_borrow<py::array>(o).dtype())));
    }
    // raw_array_t is a protected member of array_t; this local type exists to make it callable and
    // is never instantiated.
    struct Convert : DoubleArray {
        using DoubleArray::raw_array_t;  // NumPy's conversion, leaving its error set
    };
    // The result is a new reference, adopted at the end of the function. Input that already is a
    // C-ordered float64 array can come back as the same object, so callers must only read through
    // the returned array.
    PyObject* raw = Convert::raw_array_t(o.ptr());
    if (raw == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be an array of numbers");
    }
    return py::reinterpret_steal<DoubleArray>(raw);
}

// m has no value until parseModel succeeds, so a failed parse must leave by the exception and
// never reach the return.
Model modelNamed(const std::string& name) {
    Model m;
    if (!parseModel(name, &m))
        throw py::value_error("unknown model '" + name + "': use 'closed-form', 'board' or 'rigid-body'");
    return m;
}

// The delivery of v = (vx, vy, spin); row >= 0 names the row of shots in a message.
Delivery deliveryOf(const double* v, py::ssize_t row) {
    // Called in the error branches alone, so a good row builds no text here. Row 3 is reported as
    // "shots[3]", while -1 stands for a single shot and gives "shot".
    auto where = [row] { return row < 0 ? std::string("shot") : "shots[" + std::to_string(row) + "]"; };
    // The spin stays 0 until the third number is known to be exactly 0.0 or 1.0. Values such as
    // 0.5 and NaN fail that test, so the later cast to int is exact.
    Delivery d{v[0], v[1], 0};
    if (v[2] != 0.0 && v[2] != 1.0) throw py::value_error(where() + ": the spin must be 0 or 1, got " + std::to_string(v[2]));
    d.spin = static_cast<int>(v[2]);
    // An empty string means that the delivery is acceptable; other text is the reason it is
    // refused, and is placed after the name of the shot.
    const std::string problem = deliveryProblem(d);
    if (!problem.empty()) throw py::value_error(where() + ": " + problem);
    return d;
}

// A single shot has to be flat: an array of shape (1, 3) is refused here and belongs to
// simulate_many. The shape check also guarantees the three values that deliveryOf reads.
Delivery shotOf(const py::object& shot) {
    const DoubleArray a = asDoubles(shot, "shot");
    if (a.ndim() != 1 || a.shape(0) != 3)
        throw py::value_error("shot must be (vx, vy, spin), shape (3,), got shape " + shapeText(a));
    return deliveryOf(a.data(), -1);
}

// What a position is for: a shot (a stone to throw; no overlaps), a state to play on (no
// stone thrown here; no overlaps), or a score (distances only: overlapping stones, such
// as the closed-form model's rests, are scored as they lie).
enum class Use { Shot, State, Score };

// The stones of position selected by mask (default: every stone not at (0, 0), where
// the game keeps stones not thrown or out of play), checked, and the thrown stone.
Layout layoutOf(const py::object& position, const py::object& mask, const py::object& stone, Use use) {
    // Just a shot reads the stone argument. For a state or a score it is ignored, which is why
    // scoreEndOf can pass 0 and fromState None without either being checked.
    const bool throws = use == Use::Shot;
    const DoubleArray p = asDoubles(position, "position");
    if (p.ndim() != 2 || p.shape(0) != 16 || p.shape(1) != 2)
        throw py::value_error("position must have shape (16, 2), got " + shapeText(p));
    Layout l;
    // The array is C-ordered with one (x, y) row for each stone, the arrangement of l.xy, so it is
    // copied as one block. The shape check above keeps the read within the array.
    std::memcpy(l.xy, p.data(), sizeof l.xy);
    if (mask.is_none()) {
        // The comparison is exact, and -0.0 counts as 0. A stone lying exactly on the tee
        // therefore needs an explicit mask to be seen, whereas one a tiny distance away is present
        // by default.
        for (int i = 0; i < 16; ++i) l.present[i] = !(l.xy[i][0] == 0.0 && l.xy[i][1] == 0.0);
    } else {
        // ensure returns an empty handle, with NumPy's error cleared, when the mask cannot be
        // converted. m is therefore tested before its shape is read, and the message leaves the
        // shape out in that case. Numbers are accepted too, with nonzero meaning present.
        const auto m = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
        if (!m || m.ndim() != 1 || m.shape(0) != 16)
            throw py::value_error("mask must be 16 booleans, shape (16,)" + (m ? ", got " + shapeText(m) : std::string()));
        for (int i = 0; i < 16; ++i) l.present[i] = m.data()[i];
    }
    // Just the stones present are checked. The coordinates of an absent stone stay in l.xy as the
    // caller gave them, so later code has to consult present before it uses xy.
    for (int i = 0; i < 16; ++i) {
        if (!l.present[i]) continue;
        const std::string problem = stoneProblem(l.xy[i][0], l.xy[i][1]);
        if (!problem.empty())
            throw py::value_error("stone " + std::to_string(i) + " at (" + std::to_string(l.xy[i][0]) + ", " +
                                  std::to_string(l.xy[i][1]) + ") " + problem);
    }
    const std::string overlap = use == Use::Score ? std::string() : overlapProblem(l);
    if (!overlap.empty()) throw py::value_error(overlap);
    if (!throws) {
        l.thrown = -1;
    } else if (stone.is_none()) {
        l.thrown = -1;
        // Takes the lowest number not on the sheet and stops there: with stones 0, 1 and 3
        // present, stone 2 is thrown. A stone knocked out earlier counts as free, so a caller that
        // cares about the thrower's colour should name the stone.
        for (int i = 0; i < 16 && l.thrown < 0; ++i)
            if (!l.present[i]) l.thrown = i;
        if (l.thrown < 0) throw py::value_error("all 16 stones are on the sheet: no stone is left to throw");
    } else {
        // A named stone must be absent from the layout, since one number cannot be both at rest on
        // the sheet and on its way from the throw point.
        l.thrown = smallArg(stone, "stone", 0, 15);
        if (l.present[l.thrown])
            throw py::value_error("stone " + std::to_string(l.thrown) + " is to be thrown but is on the sheet");
    }
    return l;
}

// The value 1 is accepted for every model because it is also the default; a larger count is
// refused unless the rigid-body board runs, so it is never silently ignored.
int subStepsOf(Model model, const py::object& subSteps) {
    const int n = smallArg(subSteps, "sub_steps", 1, 1000);
    if (n != 1 && model != Model::RigidBody) throw py::value_error("sub_steps applies to the 'rigid-body' model only");
    return n;
}

// Looks the name up at each call, not while this module loads: the package imports this module and
// adds the result types itself, so they need not exist yet at that time.
py::object packageAttr(const char* name) { return py::module_::import("pebbleton").attr(name); }

// Plays the deliveries with the GIL released. The inputs are C++ copies by then; the
// results go straight into the memory of new arrays, which this call holds and nothing
// else can see until it returns (no Python object is used without the GIL).
py::object simulateFree(const Layout& l, const std::vector<Delivery>& ds, Model model, int steps, bool many) {
    const py::ssize_t n = static_cast<py::ssize_t>(ds.size());
    // One shot gives arrays of shape (16, 2) and (16,). A batch gets a leading axis of n in both,
    // even when n is 1, so callers can rely on the number of axes.
    std::vector<py::ssize_t> posShape = {16, 2}, flagShape = {16};
    if (many) posShape.insert(posShape.begin(), n), flagShape.insert(flagShape.begin(), n);
    py::array_t<double> pos(posShape);
    py::array_t<bool> inPlay(flagShape), left(flagShape);
    // Views the flat data as rows of (x, y), with stone i of shot k in row 16 * k + i; stone 5 of
    // shot 2 is row 37. The pointers are taken here, while the GIL is still held.
    double(*xy)[2] = reinterpret_cast<double(*)[2]>(pos.mutable_data());
    bool* in = inPlay.mutable_data();
    bool* gone = left.mutable_data();
    bool interrupted = false;
    {
        py::gil_scoped_release free;
        ensureTables();
        // In runs of a few shots, looking for signals whenever 50 ms have passed: Ctrl-C
        // stops a long batch at once (each shot is played on its own, so the runs change
        // no result).
        constexpr size_t kRun = 16;
        auto looked = std::chrono::steady_clock::now();
        for (size_t from = 0; from < ds.size() && !interrupted; from += kRun) {
            // The last run is shorter when the batch is not a multiple of 16: 40 shots are played
            // as 16, 16 and 8. Each shot fills 16 rows, so the output pointers advance by 16 *
            // from.
            const size_t m = std::min(kRun, ds.size() - from);
            simulate(l, ds.data() + from, m, model, steps, xy + 16 * from, in + 16 * from);
            if (std::chrono::steady_clock::now() - looked < std::chrono::milliseconds(50)) continue;
            looked = std::chrono::steady_clock::now();
            // Checking signals can run Python handlers and so needs the GIL, which hold gives back
            // at the end of this pass. A nonzero result leaves the handler's exception pending on
            // this thread until it is raised below. Outside the main thread the check does nothing
            // and returns 0.
            py::gil_scoped_acquire hold;
            interrupted = PyErr_CheckSignals() != 0;
        }
        // A stone has left play if it was on the sheet or was thrown and is not in play now. A
        // stone that was neither stays false in both arrays, so in_play and left_play together
        // tell it from one knocked out.
        for (size_t k = 0; k < ds.size() && !interrupted; ++k)
            for (int i = 0; i < 16; ++i) gone[16 * k + i] = (l.present[i] || i == l.thrown) && !in[16 * k + i];
    }
    // Thrown after the block, once the GIL is back, because error_already_set picks up the pending
    // Python exception. The partly filled arrays are released with it, so no half-finished batch
    // is returned.
    if (interrupted) throw py::error_already_set();
    return packageAttr("SimulationResult")(pos, inPlay, left);
}

// Plays the shot as a batch of one, and the final false drops the leading axis from the results.
// The model, the sub-steps and the position are checked before the shot, so with several bad
// arguments the first of these is the one reported.
py::object simulateOne(const py::object& position, const py::object& shot, const py::object& mask,
                       const py::object& stone, const std::string& modelName, const py::object& subSteps) {
    const Model model = modelNamed(modelName);
    const int steps = subStepsOf(model, subSteps);
    const Layout l = layoutOf(position, mask, stone, Use::Shot);
    return simulateFree(l, {shotOf(shot)}, model, steps, false);
}

py::object simulateMany(const py::object& position, const py::object& shots, const py::object& mask,
                        const py::object& stone, const std::string& modelName, const py::object& subSteps) {
    const Model model = modelNamed(modelName);
    const int steps = subStepsOf(model, subSteps);
    const Layout l = layoutOf(position, mask, stone, Use::Shot);
    const DoubleArray s = asDoubles(shots, "shots");
    if (s.ndim() != 2 || s.shape(1) != 3) throw py::value_error("shots must have shape (N, 3), got " + shapeText(s));
    // No rows at all is valid: ds stays empty, the loops do nothing and the result has shape (0,
    // 16, 2).
    std::vector<Delivery> ds(static_cast<size_t>(s.shape(0)));
    // Every row is checked before the first is played, so a bad shot anywhere in the batch raises
    // without any simulation. Row k starts at element 3 * k of the C-ordered data.
    for (size_t k = 0; k < ds.size(); ++k) ds[k] = deliveryOf(s.data() + 3 * k, static_cast<py::ssize_t>(k));
    return simulateFree(l, ds, model, steps, true);
}

// The referee's shot is in single precision, and widening it to double is exact: the caller gets
// the very values that were used, so 0.1 comes back as the single-precision number nearest to it.
py::array_t<double> shotArray(const Referee::Shot& s) {
    py::array_t<double> a(3);
    double* p = a.mutable_data();
    p[0] = s.vx, p[1] = s.vy, p[2] = s.spin;
    return a;
}

py::array_t<double> shotArray(double vx, double vy, int spin) {
    py::array_t<double> a(3);
    double* p = a.mutable_data();
    p[0] = vx, p[1] = vy, p[2] = spin;
    return a;
}

// Stone i goes to elements 2 * i and 2 * i + 1. The values are copied, so a caller that writes
// into the array does not change the game.
py::array_t<double> positionArray(const Referee::Position& pos) {
    py::array_t<double> a({16, 2});
    double* p = a.mutable_data();
    for (int i = 0; i < 16; ++i) p[2 * i] = pos.xy[i][0], p[2 * i + 1] = pos.xy[i][1];
    return a;
}

// The referee's own test decides, so the flags agree with how the game counts stones and no second
// rule about (0, 0) is kept here.
py::array_t<bool> inPlayArray(const Referee::Position& pos) {
    py::array_t<bool> a(16);
    for (int i = 0; i < 16; ++i) a.mutable_data()[i] = Referee::inPlay(pos, i);
    return a;
}

// The checks run on the double values and the rounding to single precision follows. It has to come
// before the execution error is added, because the error is applied to the rounded shot.
Referee::Shot refereeShot(const py::object& shot) {
    const Delivery d = shotOf(shot);
    return Referee::Shot{static_cast<float>(d.vx), static_cast<float>(d.vy), d.spin};
}

py::array_t<double> executionError(const py::object& shot, const py::object& seed, const py::object& pair,
                                   const py::object& end, const py::object& stone, double scale) {
    const Referee::Shot requested = refereeShot(shot);
    // Called for the check alone; scale goes on unchanged to executeShot.
    noiseArg(scale, "scale");
    const uint32_t s = gameSeedArg(seed, "rng_seed");
    const int p = smallArg(pair, "pair", 1, 1 << 30);  // pairs count from 1, as the referee's
    const int e = smallArg(end, "end", 0, 1 << 30);
    const int k = smallArg(stone, "stone", 0, 15);
    // The generator is made afresh for each call from the four numbers, so equal arguments give an
    // equal error, and the order of calls has no influence.
    DSFMT g = Referee::errorStream(s, p, e, k);
    return shotArray(Referee::executeShot(requested, scale, &g));
}

py::array_t<double> errorOffsets(const py::object& normals, double scale) {
    noiseArg(scale, "scale");
    const DoubleArray z = asDoubles(normals, "normals");
    // A bare number has no axes, so the count is tested before the last axis is looked up. Shapes
    // such as (2,) and (3, 4, 2) pass, while (2, 3) does not.
    if (z.ndim() < 1 || z.shape(z.ndim() - 1) != 2)
        throw py::value_error("normals must have shape (2,) or (..., 2), got shape " + shapeText(z));
    // The last axis is 2, so the division is exact: shape (3, 4, 2) holds 24 values, which make 12
    // pairs.
    const py::ssize_t n = z.size() / 2;
    for (py::ssize_t k = 0; k < 2 * n; ++k)
        if (!std::isfinite(z.data()[k])) throw py::value_error("normals must be finite");
    // The output copies the whole shape of the input. Both are C-ordered, so pair k sits at the
    // same two elements in each, whatever the number of axes.
    std::vector<py::ssize_t> shape(z.shape(), z.shape() + z.ndim());
    py::array_t<double> out(shape);
    const double* in = z.data();
    double* o = out.mutable_data();
    {
        // The arithmetic works on plain numbers and touches no Python object, so other threads can
        // run during a large conversion. The checks that may raise are finished by now.
        py::gil_scoped_release free;
        for (py::ssize_t k = 0; k < n; ++k) {
            const ShotError e = errorFromNormals(in[2 * k], in[2 * k + 1], scale);
            o[2 * k] = e.dvx, o[2 * k + 1] = e.dvy;
        }
    }
    return out;
}

int scoreEndOf(const py::object& position, const py::object& mask, const py::object& firstColour) {
    const int first = smallArg(firstColour, "first_colour", 0, 1);
    // The 0 only fills the stone parameter, which is not read when scoring.
    const Layout l = layoutOf(position, mask, py::int_(0), Use::Score);
    // Starts with every stone at (0, 0), where the game keeps stones that are not in play, and
    // then fills in those present. They are rounded to single precision, as the game's own
    // positions are, so close distances are compared on the same numbers.
    Referee::Position p{};
    for (int i = 0; i < 16; ++i)
        if (l.present[i]) p.xy[i][0] = static_cast<float>(l.xy[i][0]), p.xy[i][1] = static_cast<float>(l.xy[i][1]);
    return Referee::scoreEnd(p, first);
}

const char* colourName(int c) { return c == 0 ? "black" : "white"; }

// A game under the referee's rules. Its state is written only while the GIL is held (a
// step computes on a copy without the GIL and writes it back), so readers always see a
// whole state. Two steps of one game at once are refused rather than queued: which of
// two threads' shots is thrown first would be a race in the caller's program, and a
// game played by several threads needs the caller's own order anyway.
class Game {
  public:
    Game(const py::object& ends, const py::object& seed, double noise, const py::object& pair) {
        // Each setting is checked while the arguments are evaluated, so newGame receives values in
        // range and a bad one leaves no Game behind.
        state_ = newGame(smallArg(ends, "ends", 1, 10), gameSeedArg(seed, "seed"), smallArg(pair, "pair", 1, 1 << 30),
                         noiseArg(noise, "noise"));
    }
    explicit Game(GameState s) : state_(std::move(s)) {}

    static Game fromState(const py::object& position, const py::object& stone, const py::object& end,
                          const py::object& endScoresArg, const py::object& hammer, const py::object& ends,
                          const py::object& seed, double noise, const py::object& pair, const py::object& mask) {
        // Builds the game through the ordinary constructor, so the settings meet the same checks.
        // The finished ends are then replayed by the rules, and last come the hammer, the stone
        // number and the position.
        Game g(ends, seed, noise, pair);
        GameState& s = g.state_;
        // The limit is 10 because ends count from 0: a game of ten regular ends plays ends 0 to 9,
        // and an extra end after a tie is number 10.
        const int e = smallArg(end, "end", 0, 10);
        // Turns a tuple or another iterable into a list, so that its length can be compared with
        // end and its items read by index.
        const py::list endScores(endScoresArg);
        if (static_cast<int>(endScores.size()) != e)
            throw py::value_error("end_scores must hold one score for each finished end: " + std::to_string(e) +
                                  " for end " + std::to_string(e) + ", got " + std::to_string(endScores.size()));
        for (size_t k = 0; k < endScores.size(); ++k) {
            // The end before this one finished the game, so the list is too long. In a game of
            // eight ends without a tie, a ninth score stops here with k at 8.
            if (s.over) throw py::value_error("the game is over after end " + std::to_string(k) + " of end_scores");
            const py::object v = endScores[k];
            if (PyFloat_Check(v.ptr()) || !PyIndex_Check(v.ptr()))
                throw py::type_error("end_scores must hold integers, got " + typeName(v));
            const int points = py::cast<int>(py::reinterpret_steal<py::int_>(PyNumber_Index(v.ptr())));
            // Each side throws 8 of the 16 stones, so no end can be worth more than 8 points to
            // either of them.
            if (points < -8 || points > 8) throw py::value_error("an end scores -8 to 8, got " + std::to_string(points));
            // The same order as in a played game: the score is closed first, then the number of
            // ends is worked out from the index of the end just finished, and only then does end
            // move on. With end advanced earlier, the tie after the last regular end would be
            // judged for the wrong index.
            Referee::closeEnd(&s.score, points);
            s.endScores.push_back(points);
            s.endCount = Referee::endsToPlay(static_cast<int>(k), s.regularEnds, s.score);
            s.end = static_cast<int>(k) + 1;
            s.over = s.end >= s.endCount;
        }
        // The loop looks at over before each score, so a list whose last score finishes the game
        // is caught here.
        if (s.over) throw py::value_error("the game is over after these end_scores: no stone is left to throw");
        // Set after the replay, since closing an end decides the hammer too and would overwrite a
        // value given earlier.
        if (!hammer.is_none()) s.score.hammer = smallArg(hammer, "hammer", 0, 1);
        s.shot = smallArg(stone, "stone", 0, 15);
        const Layout l = layoutOf(position, mask, py::none(), Use::State);
        // Stones below s.shot have been thrown. Those of them that are absent are out of play and
        // keep the (0, 0) of a new position; with stone=5 and stones 0 and 3 present, stones 1, 2
        // and 4 are gone.
        for (int i = 0; i < 16; ++i) {
            if (!l.present[i]) continue;
            if (i >= s.shot)
                throw py::value_error("stone " + std::to_string(i) + " is on the sheet but not thrown yet (stone " +
                                      std::to_string(s.shot) + " is the next to throw)");
            s.pos.xy[i][0] = static_cast<float>(l.xy[i][0]);
            s.pos.xy[i][1] = static_cast<float>(l.xy[i][1]);
        }
        return g;
    }

    void reset() {
        checkFree();
        // Starts from regularEnds, not endCount, so an extra end played last time does not become
        // a regular one. With the seed and pair unchanged, the same execution errors are thrown
        // again.
        state_ = newGame(state_.regularEnds, state_.seed, state_.pair, state_.noise);
    }

    py::dict step(const py::object& shot, bool withPath, const py::object& errorArg) {
        // Comes before state_ is read: while another thread steps, the state still shows the stone
        // already being thrown.
        checkFree();
        if (state_.over) throw std::runtime_error("the game is over: call reset() to play another");
        // The shot and the error are both checked before busy_ is set and before the state is
        // copied, so a bad argument raises with the game unchanged.
        const Referee::Shot requested = refereeShot(shot);
        ShotError error;
        if (!errorArg.is_none()) {
            const DoubleArray e = asDoubles(errorArg, "error");
            if (e.ndim() != 1 || e.shape(0) != 2)
                throw py::value_error("error must be (dvx, dvy), shape (2,), got shape " + shapeText(e));
            if (!std::isfinite(e.data()[0]) || !std::isfinite(e.data()[1]))
                throw py::value_error("error must be finite");
            error = ShotError{e.data()[0], e.data()[1]};
        }
        // The stone is played on this copy, so properties read by other threads during the run
        // still see the position before the shot.
        GameState next = state_;
        StepOutcome o;
        Referee::ShotPath path;
        // Set while the GIL is held, before it is released below. A second thread can enter step
        // only after that, and then finds the flag set.
        busy_ = true;
        {
            py::gil_scoped_release free;
            // A null error selects the game's own seeded one, so an explicit (0, 0) is different
            // from None: it throws the requested shot exactly. A null path means that no path is
            // recorded.
            o = Python::step(&next, requested, errorArg.is_none() ? nullptr : &error, withPath ? &path : nullptr);
        }
        // The GIL is held again here, and no Python code runs before the new state is in place, so
        // another thread finds either the old state with the flag set or the new one with it
        // clear.
        busy_ = false;
        state_ = std::move(next);
        py::dict r;
        r["executed"] = shotArray(o.executed);
        r["guard_rule"] = o.guardRuleBroken;
        // Taken from the outcome and not from state_: when the sixteenth stone closes the end,
        // state_ already holds the empty sheet of the next one.
        r["position"] = positionArray(o.after);
        r["in_play"] = inPlayArray(o.after);
        // An end without points gives 0 and an unfinished end gives None, so callers have to
        // compare with None instead of testing for truth. The casts give both branches of the
        // conditional one type.
        r["end_score"] = o.endClosed ? py::object(py::int_(o.endScore)) : py::object(py::none());
        r["over"] = state_.over;
        // Goes through JSON text, so the caller gets ordinary lists and dicts with the structure
        // of the referee's record. The path is built only on request.
        if (withPath) r["path"] = py::module_::import("json").attr("loads")(Referee::pathJson(path).dump());
        return r;
    }

    py::array_t<double> nextError() const {
        if (state_.over) throw std::runtime_error("the game is over: no stone is left to throw");
        // The namespace is spelled out because the member of the same name hides the free
        // function. The state is only read, so repeated calls agree until a stone is thrown.
        const ShotError e = Python::nextError(state_);
        py::array_t<double> a(2);
        a.mutable_data()[0] = e.dvx, a.mutable_data()[1] = e.dvy;
        return a;
    }

    py::dict observation() const {
        py::dict d;
        d["position"] = positionArray(state_.pos);
        d["in_play"] = inPlayArray(state_.pos);
        d["end"] = state_.end;
        d["stone"] = state_.shot;
        // Reports the ends the game runs to at present, which can exceed the regular ends after a
        // tie; regular_ends gives the number asked for.
        d["ends"] = state_.endCount;
        d["to_move"] = toMove();
        d["hammer"] = state_.score.hammer;
        d["score"] = py::make_tuple(state_.score.points[0], state_.score.points[1]);
        d["over"] = state_.over;
        return d;
    }

    // A finished game has its stone number back at 0, from which colourToMove would still name a
    // colour, so over is tested first.
    py::object toMove() const { return state_.over ? py::object(py::none()) : py::object(py::int_(colourToMove(state_))); }
    py::object winner() const {
        if (!state_.over) return py::none();
        const int b = state_.score.points[0], w = state_.score.points[1];
        // Index 0 is black and 1 is white. A draw gives None just as an unfinished game does, so a
        // caller has to read over to tell them apart.
        return b == w ? py::object(py::none()) : py::object(py::int_(b > w ? 0 : 1));
    }
    std::string repr() const {
        return "<pebbleton.Game end " + std::to_string(state_.end) + " stone " + std::to_string(state_.shot) +
               " score " + std::to_string(state_.score.points[0]) + ":" + std::to_string(state_.score.points[1]) +
               (state_.over ? " over>" : " " + std::string(colourName(colourToMove(state_))) + " to move>");
    }

    // The whole state, for pickling and copying: every field of GameState.
    py::tuple getState() const {
        const GameState& s = state_;
        // Copies the 16 rows of two floats as 32 values in a row: stone i is at 2 * i and 2 * i +
        // 1. They pass through Python floats, which hold single-precision values exactly, so a
        // restored game has the same position to the last bit.
        std::vector<float> xy(&s.pos.xy[0][0], &s.pos.xy[0][0] + 32);
        // The leading 1 is a format number. The order of the 14 items is shared with setState, so
        // a new field in GameState has to be added in both, along with the size that is checked
        // there.
        return py::make_tuple(1, s.regularEnds, s.seed, s.pair, s.noise, s.score.points[0], s.score.points[1],
                              s.score.hammer, s.end, s.shot, s.endCount, xy, s.endScores, s.over);
    }
    static Game setState(const py::tuple& t) {
        // The size is tested first, so item 0 exists when it is read.
        if (t.size() != 14 || t[0].cast<int>() != 1) throw std::runtime_error("not a pickled pebbleton.Game");
        GameState s;
        s.regularEnds = t[1].cast<int>();
        s.seed = t[2].cast<uint32_t>();
        s.pair = t[3].cast<int>();
        s.noise = t[4].cast<double>();
        s.score.points[0] = t[5].cast<int>();
        s.score.points[1] = t[6].cast<int>();
        s.score.hammer = t[7].cast<int>();
        s.end = t[8].cast<int>();
        s.shot = t[9].cast<int>();
        s.endCount = t[10].cast<int>();
        const auto xy = t[11].cast<std::vector<float>>();
        // The copy below reads a fixed number of bytes, so the length must be confirmed to be 32
        // before it.
        if (xy.size() != 32) throw std::runtime_error("not a pickled pebbleton.Game");
        std::memcpy(&s.pos.xy[0][0], xy.data(), sizeof s.pos.xy);
        s.endScores = t[12].cast<std::vector<int>>();
        s.over = t[13].cast<bool>();
        return Game(std::move(s));
    }

    // Public because the module's property functions and Player read it directly. They do so with
    // the GIL held, which keeps a step from replacing it halfway through.
    GameState state_;

  private:
    // Needed by step and reset, the two calls that replace the state. Both call it first and with
    // the GIL held; the read-only calls do without it, since the old state stays whole during a
    // step.
    void checkFree() const {
        if (busy_)
            throw std::runtime_error("this Game is stepping in another thread: a game throws one stone at a time "
                                     "(give each thread its own Game, or order the calls with a lock)");
    }
    bool busy_ = false;  // a step runs (read and written with the GIL held)
};

// The player's command-line options a Player takes as words: each takes a value.
constexpr const char* kPlayerOptionWords[] = {"--profile", "--param", "--node-clock", "--eval", "--weights", "--eval-mix"};

// Reads options (the player's command-line words for the search) into s, through the
// player's own parser, so that a word means what it means to the player.
void applyPlayerOptions(const std::vector<std::string>& options, PlayerSetup* s) {
    // This pass only vets the names. The word after a name given without "=" is its value and is
    // skipped, even if it begins with "-". For "--param", "earlyStop=0" the first word is looked
    // up and the second passed over.
    bool valueNext = false;
    for (const std::string& w : options) {
        if (valueNext || w.empty() || w[0] != '-') {
            valueNext = false;
            continue;
        }
        // Without an "=" find returns npos and the whole word is the name; "--param=earlyStop=0"
        // is cut at the first "=" and gives "--param".
        const std::string name = w.substr(0, w.find('='));
        bool known = false;
        for (const char* k : kPlayerOptionWords) known = known || name == k;
        if (!known)
            throw py::value_error("options: '" + w + "' is not one of --profile, --param, --node-clock, --eval, "
                                  "--weights, --eval-mix (threads, nodes, seed and contact_model are arguments of "
                                  "Player; the rest of the command line has no meaning here)");
        // A value in the same word means that the next word is a name again.
        valueNext = w.find('=') == std::string::npos;
    }
    // The first entry takes the place of the program's name, which an argument list starts with.
    // The pointers refer to the strings in options, which outlive the parser's call.
    std::vector<const char*> argv = {"pebbleton"};
    for (const std::string& w : options) argv.push_back(w.c_str());
    const ParsedCommandLine parsed = parsePlayerOptions(static_cast<int>(argv.size()), argv.data());
    // Any outcome of the parser other than a run is refused with the parser's own message, so the
    // setup is filled in from a complete reading or not at all.
    if (parsed.action != ParsedCommandLine::Run) throw py::value_error("options: " + parsed.message);
    const PlayerOptions& o = parsed.options;
    // The words themselves are kept as well as their meaning, since pickling stores the words and
    // reads them again through this function.
    s->options = options;
    s->params = o.params;
    s->nodeClock = o.nodeClock;
    s->learnedEval = o.learnedEval;
    s->weightsPath = o.weightsPath;
    s->evalMix = o.evalMix;
    // The Player's own contact_model argument is applied after this function and replaces the
    // value when it is given.
    s->contactModel = o.contactModel;  // a profile's, or the default
}

// The root candidates of a decision as Candidates, best first (none without a search).
py::list candidateList(const Decision& d) {
    const py::object candidateType = packageAttr("Candidate");
    // NaN (no reading: a candidate never visited, points late in the game) as None.
    auto number = [](double v) { return std::isnan(v) ? py::object(py::none()) : py::object(py::float_(v)); };
    py::list candidates;
    // Without a search there are no candidates to report, so the report is not read.
    if (!d.searched) return candidates;
    for (int i = 0; i < d.report.topCount; ++i) {
        const Sorvek::CandidateReport& c = d.report.top[i];
        // The centre of the candidate's region stands for it. The search has stones travel towards
        // +y and the sheet frame towards -y, so vy changes sign on the way out while vx stays as
        // it is.
        const fMoveXY<double> centre = centreShot(c.region);
        // The readings run parallel to report.top, so entry i of one belongs to entry i of the
        // other and candidateRead needs at least topCount entries.
        const ReadableValue& read = d.candidateRead[static_cast<size_t>(i)];
        // The bound reads as the mean does: not at all for a candidate never visited.
        const ReadableValue low = std::isnan(read.winProbability) ? ReadableValue{}
                                                                  : readableValue(d.report.scale, c.lowerBound);
        candidates.append(candidateType(shotArray(centre.vx, -centre.vy, static_cast<int>(c.region.spin())),
                                        static_cast<double>(c.visits), c.mean, number(read.winProbability),
                                        number(read.expectedPoints), c.killer, static_cast<int>(c.region.level()),
                                        static_cast<int64_t>(c.iterations), c.lowerBound,
                                        number(low.winProbability)));
    }
    return candidates;
}

class Player {
  public:
    Player(const py::object& threads, const py::object& nodes, const py::object& seed, const py::object& model,
           const std::vector<std::string>& options) {
        PlayerSetup s;
        // The option words come first, so that an explicit contact_model below overrides the one
        // from a profile. Without that argument, the profile's choice stays.
        applyPlayerOptions(options, &s);
        s.threads = smallArg(threads, "threads", 1, kMaxSearchWorkers);
        if (!nodes.is_none()) {
            s.nodes = wholeArg(nodes, "nodes", kMaxNodesOption,
                               "1 to 1000000000 (the player's limit, about eleven hours on one thread), or None to "
                               "search on the clock");
            // wholeArg accepts 0, which settings reports as None, meaning a search on the clock.
            // Refusing it here keeps a count of 0 from turning into a timed search.
            if (s.nodes < 1) throw py::value_error("nodes must be 1 or more, or None to search on the clock");
        }
        if (!seed.is_none()) {
            // A flag of its own records that a seed was given, so 0 is a seed like any other and
            // not a sign for the clock.
            s.seeded = true;
            s.seed = wholeArg(seed, "seed", UINT64_MAX, "0 to 2**64 - 1, or None for the clock");
        }
        if (!model.is_none()) {
            // The text is taken before the type is tested, so that the message can show what was
            // passed even when it is not a string.
            const std::string name = py::str(model);
            if (!py::isinstance<py::str>(model) || !parseContactModel(name, &s.contactModel))
                throw py::value_error("unknown contact_model '" + name + "': use 'closed-form' or 'board'");
        }
        start(s);
    }
    // Used for copies and unpickling: a new player is started from the settings and shares no
    // search tables or generator state with the first.
    explicit Player(const PlayerSetup& s) { start(s); }

    py::object choose(const Game& game, const py::object& timeLeft, const py::object& nodeClockUsed) {
        ChooseRequest r;
        r.timeLeftMs = timeLeftOf(timeLeft);
        r.nodeClockUsed = wholeArg(nodeClockUsed, "node_clock_used", UINT64_MAX, "0 or more");
        const Decision d = run(game, r);
        // The decision describes itself in one line of JSON. The source and the chosen value are
        // read from that log, so the Choice cannot disagree with the log it carries.
        const py::object log = py::module_::import("json").attr("loads")(d.logLine);
        return packageAttr("Choice")(shotArray(d.shot), log["source"], log["chosen"]["value"], candidateList(d), log);
    }

    py::object analyse(const Game& game, const py::object& k, const py::object& timeLeft,
                       const py::object& nodeClockUsed) {
        ChooseRequest r;
        r.timeLeftMs = timeLeftOf(timeLeft);
        r.nodeClockUsed = wholeArg(nodeClockUsed, "node_clock_used", UINT64_MAX, "0 or more");
        // Asks for a search even where a rule would answer. That is why the rule's own answer
        // travels separately, in ruleSource and ruleShot, and is returned as the last two fields.
        r.searchAlways = true;
        // None asks for the full limit. It is an upper bound: the list built later has as many
        // entries as the report holds.
        r.candidates = k.is_none() ? Sorvek::kMaxRootCandidates : smallArg(k, "k", 1, Sorvek::kMaxRootCandidates);
        const Decision d = run(game, r);
        const py::object log = py::module_::import("json").attr("loads")(d.logLine);
        const py::list candidates = candidateList(d);
        auto number = [](double v) { return std::isnan(v) ? py::object(py::none()) : py::object(py::float_(v)); };
        // For a decisive shot the value, the win probability and the expected points all become
        // None, so a caller cannot take a number in the report for a search result. The shot and
        // the log are still returned.
        const bool decisive = log["source"].cast<std::string>() == "killer";
        const py::object none = py::none();
        return packageAttr("Analysis")(shotArray(d.shot), log["source"], decisive ? none : py::object(py::float_(d.report.value)),
                                       decisive ? none : number(d.chosenRead.winProbability),
                                       decisive ? none : number(d.chosenRead.expectedPoints), candidates,
                                       static_cast<int64_t>(d.report.iterations), log,
                                       d.ruleSource.empty() ? none : py::object(py::str(d.ruleSource)),
                                       d.ruleSource.empty() ? none : py::object(shotArray(d.ruleShot)));
    }

    // Stores the settings alone. Search tables and generator positions are left out, so a restored
    // player starts afresh from its seed instead of continuing where this one stood.
    py::tuple getState() const {
        const PlayerSetup& s = state_.setup;
        return py::make_tuple(2, s.threads, s.nodes, s.seeded, s.seed, contactModelName(s.contactModel), s.options);
    }
    static Player setState(const py::tuple& t) {
        // An empty tuple is given version 0 and refused. Version 1 has six items and no option
        // words; version 2 adds them as the seventh.
        const int version = t.size() > 0 ? t[0].cast<int>() : 0;
        if (!((version == 1 && t.size() == 6) || (version == 2 && t.size() == 7)))
            throw std::runtime_error("not a pickled pebbleton.Player");
        PlayerSetup s;
        // Applied before the other items, as in the constructor, so the contact model stored in
        // the tuple has the last word over the one the options imply.
        if (version == 2) applyPlayerOptions(t[6].cast<std::vector<std::string>>(), &s);
        s.threads = t[1].cast<int>();
        s.nodes = t[2].cast<uint64_t>();
        s.seeded = t[3].cast<bool>();
        s.seed = t[4].cast<uint64_t>();
        if (!parseContactModel(t[5].cast<std::string>(), &s.contactModel))
            throw std::runtime_error("not a pickled pebbleton.Player");
        return Player(s);
    }

    py::dict settings() const {
        const PlayerSetup& s = state_.setup;
        py::dict d;
        d["threads"] = s.threads;
        // A node count of 0 means that none was set, so it is shown as None; the seed goes by its
        // flag instead, because 0 is a valid seed.
        d["nodes"] = s.nodes > 0 ? py::object(py::int_(s.nodes)) : py::object(py::none());
        d["seed"] = s.seeded ? py::object(py::int_(s.seed)) : py::object(py::none());
        d["contact_model"] = contactModelName(s.contactModel);
        d["options"] = s.options;
        return d;
    }

    PlayerState state_;

  private:
    void start(const PlayerSetup& s) {
        std::string why;
        {
            // Setting up the tables needs no Python object, so other threads can run meanwhile. A
            // failure is carried out of the block as plain text and raised once the GIL is held
            // again; empty text means success.
            py::gil_scoped_release free;
            ensureTables();
            why = newPlayer(s, &state_);
        }
        if (!why.empty()) throw py::value_error("options: --weights: " + why);
    }

    static int64_t timeLeftOf(const py::object& timeLeft) {
        // -1 stands for no clock. It cannot collide with a real time, since those are at least 1.
        if (timeLeft.is_none()) return -1;
        // The upper limit is the largest signed 64-bit value, so the cast at the end cannot turn a
        // long time into a negative one. wholeArg lets 0 through, which the next line refuses.
        const uint64_t ms = wholeArg(timeLeft, "time_left_ms", INT64_MAX, "1 or more, or None");
        if (ms < 1) throw py::value_error("time_left_ms must be 1 or more, or None, got 0");
        return static_cast<int64_t>(ms);
    }

    // Runs the decision on its own thread while this one, without the GIL, looks for
    // signals every 50 ms: Ctrl-C (or any signal handler that raises) abandons the search
    // at its workers' next batch and raises here.
    Decision run(const Game& game, ChooseRequest r) {
        if (game.state_.over) throw std::runtime_error("the game is over: there is no shot to choose");
        const GameState g = game.state_;  // copied: the game may change while we search
        // Lives on this stack frame while the search thread reads it through r. That holds because
        // the function does not return before the search has finished.
        std::atomic<bool> cancel{false};
        r.cancel = &cancel;
        Decision d;
        bool interrupted = false;
        {
            py::gil_scoped_release free;
            // launch::async forces a real thread. A deferred task would never report ready, and
            // the loop below would not end. g and r are captured by reference and must outlive the
            // task, which the get() below ensures; should this scope be left early, the future's
            // destructor waits as well.
            std::future<Decision> done = std::async(std::launch::async, [this, &g, &r] { return Python::choose(&state_, g, r); });
            while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                // Held for this one check and given back at the end of the pass, so other Python
                // threads can run between looks.
                py::gil_scoped_acquire hold;
                if (PyErr_CheckSignals() != 0) {
                    interrupted = true;
                    // Just asks the search to stop. The Python exception is already pending on
                    // this thread and stays there until the search has returned.
                    cancel.store(true);
                    break;
                }
            }
            d = done.get();  // after a cancel: the workers finish their batch and return
        }
        // The decision of an abandoned search is dropped and the signal's exception, such as
        // KeyboardInterrupt, is raised in its place.
        if (interrupted) throw py::error_already_set();
        return d;
    }
};

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled part of the pebbleton package: import pebbleton, not this.";

    // NumPy's C interface is set up here, while the import holds the GIL. Set up at a
    // first call instead, two threads' first calls could deadlock: pybind11 (before 2.12)
    // makes it in a C++ static whose initialisation imports NumPy, which can hand the GIL
    // to the other thread, which then waits for the static while holding the GIL.
    py::module_::import("numpy");
    py::detail::npy_api::get();
    (void)py::array_t<double>(1);
    (void)py::array_t<bool>(1);

    m.attr("__version__") = PEBBLETON_VERSION;
    // These are the words modelNamed offers in its message, so a change of name has to be made in
    // both places.
    m.attr("MODELS") = py::make_tuple("closed-form", "board", "rigid-body");
    m.attr("MAX_SHOT_SPEED") = Referee::maxShotSpeed();
    m.attr("MAX_NODES") = kMaxNodesOption;
    m.attr("MAX_NOISE") = kMaxNoise;
    m.attr("MAX_CANDIDATES") = Sorvek::kMaxRootCandidates;
    // The -1 is the value timeLeftOf gives for None. The constant is computed with default
    // parameters, so it describes a player without options.
    m.attr("NO_CLOCK_BUDGET_MS") = Sorvek::searchBudgetMs(-1, 0, 0, 8, Sorvek::SearchParams{});

    // Most arguments are bound as plain Python objects, so they reach the checks above
    // unconverted: stone=1.0 gets wholeArg's TypeError and not a general message that no signature
    // matched. None is the mark for an argument left out.
    m.def("simulate", &simulateOne, py::arg("position"), py::arg("shot"), py::kw_only(), py::arg("mask") = py::none(),
          py::arg("stone") = py::none(), py::arg("model") = "closed-form", py::arg("sub_steps") = 1,
          R"(Plays one shot against a position and returns a SimulationResult.

position: (16, 2) array (sheet frame). mask: 16 booleans, the stones on the sheet; stones
whose mask is false are ignored. Default: every stone not at (0, 0). Stones whose centres
lie closer than 0.28 m (they would overlap; stones touch at 0.29 m) are refused.
shot: (vx, vy, spin). stone: which stone (0-15) is thrown; it decides the thrower's
colour. Default: the lowest-numbered stone not on the sheet.
model: 'closed-form' (the fast simulator, closed-form collisions: the search's default),
'board' (the fast simulator resolving contacts as the game's rigid-body board does), or
'rigid-body' (the game's own board, as the referee plays it; slowest).
sub_steps: rigid-body sub-steps per 0.01 s step (1 is the game's board).

The free-guard-zone rule is not applied (Game applies it). The fast models keep stones
per colour, not by number: when several stones of a colour moved, each resting stone is
given to the nearest of them by starting place (the thrown stone starting at the throw
point). The closed-form model, the search's own by design, resolves each contact once
and does not keep stones apart afterwards: a slow stone can come to rest partly inside
another (centres down to about 0.15 m apart in a sweep of guards). Such a result fed back
as a position is refused as overlapping; the other two models keep stones apart.
Raises ValueError for bad values, TypeError for arguments that are not numbers.)");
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
with that seed applies to stone s of end e (from 0) in pair p. rng_seed is 0 to 2**32 - 1
as the referee's --seed. scale multiplies the error: 0 (the shot exactly) to 10 (1 is the
game's). Returns a float64 array of 3 (single-precision values).)");

    m.def("error_offsets", &errorOffsets, py::arg("normals"), py::kw_only(), py::arg("scale") = 1.0,
          R"(The execution error as a function of chance: normals (2,) or (..., 2), pairs (a, b) of
independent standard normal values, to the velocity offsets (dvx, dvy) the game adds to a
shot, same shape. The game draws a and b from its own generator; the error is the change
of a reference draw's straight-line velocity when its resting point misses by a Gaussian
of 0.0725 m across the line of delivery (a) and 0.29 m along it (b), times scale (0 to
10; 1 is the game's error, 0 none).)");
    m.def("score_end", &scoreEndOf, py::arg("position"), py::kw_only(), py::arg("mask") = py::none(),
          py::arg("first_colour") = 0,
          R"(The score of the end if it ended with these stones, as the game counts it: black's
points, negative for white's. first_colour is the colour of the even-numbered stones
(the side that threw first in the end: 0 black, 1 white). The side with the stone nearest
the tee among those touching the house scores one point for each of its stones nearer
than the other side's nearest. position and mask as for simulate, except that stones
may overlap (such as the closed-form model's rests): only distances count.)");

    // Copies are built from the state alone, so busy_ starts out false in them. A clone taken
    // while another thread steps the original holds the state before that stone and can be played
    // at once.
    py::class_<Game>(m, "Game", R"(A game under the referee's rules.

Game(ends=8, seed=1, *, noise=1.0, pair=1): ends regular ends (1-10; one extra end after
a tie), execution errors seeded as a referee match with --seed seed (0 to 2**32 - 1)
throws them in its pair `pair`, scaled by noise (0 to 10; 1 is the game's error). step(shot)
throws the stone of the side to move: the execution error, the rigid-body board, the
free-guard-zone rule, and at the end's 16th stone the end's score and the hammer. The
same seed and shots give the referee's positions and scores bit for bit.

Game.from_state(...) makes a game at any position; clone() (or copy.copy, copy.deepcopy,
pickle) copies the whole state. A game plays one stone at a time: a step() or reset()
while another thread's step() runs on the same game raises RuntimeError (use a Game per
thread, or a lock). Properties can be read from any thread at any time.)")
        .def(py::init<const py::object&, const py::object&, double, const py::object&>(), py::arg("ends") = 8,
             py::arg("seed") = 1, py::kw_only(), py::arg("noise") = 1.0, py::arg("pair") = 1)
        .def_static("from_state", &Game::fromState, py::arg("position"), py::kw_only(), py::arg("stone"),
                    py::arg("end") = 0, py::arg("end_scores") = py::tuple(), py::arg("hammer") = py::none(),
                    py::arg("ends") = 8, py::arg("seed") = 1, py::arg("noise") = 1.0, py::arg("pair") = 1,
                    py::arg("mask") = py::none(),
                    R"(A game at any state: the stones of position (and mask, as for simulate) on the sheet,
stone (0-15) the next to throw, end (from 0) the end being played.

end_scores: black's points of each finished end (white's negative), one for each end
before `end`; the score and the hammer follow from them by the rules (white holds the
hammer in the first end; a side that scores gives it up). hammer: 0 or 1 to give the
hammer to that colour whatever end_scores say (for a state the rules reach only by
another history). ends, seed, noise, pair as for Game(); the execution errors are those
of that end and stone in such a match. Stones numbered `stone` or above must not be on
the sheet (they are not thrown yet). Raises ValueError for a finished game, overlapping
stones and the errors of simulate.)")
        .def("reset", &Game::reset, "Starts the game again from the first end (same ends, seed, noise, pair).")
        .def("clone", [](const Game& g) { return Game(g.state_); },
             "A copy of the whole state, which then plays on independently (the same as copy.copy).")
        .def("__copy__", [](const Game& g) { return Game(g.state_); })
        .def("__deepcopy__", [](const Game& g, const py::dict&) { return Game(g.state_); }, py::arg("memo"))
        .def(py::pickle([](const Game& g) { return g.getState(); }, [](const py::tuple& t) { return Game::setState(t); }))
        .def("next_error", &Game::nextError,
             R"(The execution error the next stone will be thrown with: (dvx, dvy), the velocity
offset step() adds to the requested shot (the thrown shot is their sum rounded to single
precision). The errors to come are part of the state: clone() copies them too.)")
        .def("step", &Game::step, py::arg("shot"), py::kw_only(), py::arg("path") = false, py::arg("error") = py::none(),
             R"(Throws the next stone with shot (vx, vy, spin). error: None for the game's own
execution error (next_error()), or (dvx, dvy) to throw with that error instead, such as
one drawn with error_offsets. Returns a dict: executed (the shot
after the execution error), guard_rule (True when the free-guard-zone rule voided it),
position (16, 2) and in_play (16,) after the shot (for the last stone of an end, the end's
final position), end_score (black's points of the end just closed, negative for white;
None while the end goes on) and over. With path=True also path: the moving stones' paths
as the referee's record writes them (docs/record.md; the run is the same). Raises RuntimeError once the game is over, or when
another thread's step() on this game has not returned yet.)")
        .def("observation", &Game::observation,
             "The state as a dict: position, in_play, end, stone, ends, to_move, hammer, score, over.")
        .def_property_readonly("position", [](const Game& g) { return positionArray(g.state_.pos); },
                               "(16, 2) stones of the end in play, (0, 0) for the others.")
        .def_property_readonly("in_play", [](const Game& g) { return inPlayArray(g.state_.pos); },
                               "(16,) booleans: which stones of the end lie in play (thrown and not out).")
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
        .def_property_readonly("seed", [](const Game& g) { return g.state_.seed; }, "The execution errors' match seed.")
        .def_property_readonly("pair", [](const Game& g) { return g.state_.pair; }, "The execution errors' match pair.")
        .def_property_readonly("noise", [](const Game& g) { return g.state_.noise; }, "The execution errors' scale.")
        .def_property_readonly("regular_ends", [](const Game& g) { return g.state_.regularEnds; },
                               "The regular ends (without an extra end).")
        .def("__repr__", &Game::repr);

    // Copying goes through the settings too: __copy__ and __deepcopy__ both start a new player
    // from the stored setup, so a copy costs a full set-up and two copies never wait for each
    // other's searches.
    py::class_<Player>(m, "Player", R"(The searching player.

Player(threads=1, nodes=None, seed=None, contact_model=None, *, options=()): threads
search workers (1-64); nodes: search that many iterations (1 to 10**9, rounded up to
whole batches of 16 on every worker), or None to search on the clock as the player does
(time_left_ms of choose; with no clock given, NO_CLOCK_BUDGET_MS, 10 s, a shot); seed:
the workers' generators (0 to 2**64 - 1; None: from the clock); contact_model
'closed-form' or 'board' (None: the profile's, else 'closed-form'). options: the
player's command-line words for the search, read by its own parser: --profile NAME,
--param NAME=VALUE (repeatable), --node-clock N, --eval learned --weights FILE,
--eval-mix X; for example options=["--param", "earlyStop=0", "--node-clock", "200000"].
With threads=1 a fixed seed and node count always give the same
answers; with more threads the workers share one tree and interleave as the machine
schedules them, so the answers vary. The first four stones of an end are played by the
opening rules, as the real player does.

A search returns to Python every 50 ms to look for signals: Ctrl-C stops it within a
batch and raises KeyboardInterrupt. Each Player has its own search tables (about 200 MB,
backed as its searches fill them) and generators: Players search in parallel from several
threads, while the calls of one Player take turns. A Player pickles and copies by its
settings: the copy's generators start afresh from its seed.)")
        .def(py::init<const py::object&, const py::object&, const py::object&, const py::object&,
                      const std::vector<std::string>&>(),
             py::arg("threads") = 1, py::arg("nodes") = py::none(), py::arg("seed") = py::none(),
             py::arg("contact_model") = py::none(), py::kw_only(), py::arg("options") = std::vector<std::string>())
        .def(py::pickle([](const Player& p) { return p.getState(); }, [](const py::tuple& t) { return Player::setState(t); }))
        .def("__copy__", [](const Player& p) { return Player(p.state_.setup); })
        .def("__deepcopy__", [](const Player& p, const py::dict&) { return Player(p.state_.setup); }, py::arg("memo"))
        .def_property_readonly("settings", &Player::settings,
                               "The settings as a dict: threads, nodes, seed, contact_model, options.")
        .def("choose", &Player::choose, py::arg("game"), py::arg("time_left_ms") = py::none(), py::kw_only(),
             py::arg("node_clock_used") = 0,
             R"(Chooses the shot for the side to move in game and returns a Choice.

time_left_ms: the mover's remaining time, which sets the search's budget when nodes is
None (None: no clock given, a budget of NO_CLOCK_BUDGET_MS, 10 s, a shot).
node_clock_used: with --node-clock N among the options, the iterations this side's
searches already ran in this game (the sum of log["iterations"]); the budget comes from
the N less that, as the player's. Releases the GIL while it searches.)")
        .def("analyse", &Player::analyse, py::arg("game"), py::kw_only(), py::arg("k") = 5,
             py::arg("time_left_ms") = py::none(), py::arg("node_clock_used") = 0,
             R"(Searches the position of game for the side to move and returns an Analysis.

Unlike choose, it searches every position: the first four stones of an end, which the
opening rules answer, and an empty sheet, where the search plays a decisive shot without
searching; rule_source and rule_shot say what the player itself plays there ('opening'
or 'killer', None where it searches). k: how many root candidates to list (1-64, None
for all of them; a root holds 8 quarters of the shot grid plus a few shots aimed at
stones, so fewer may come back), best first by value. Visits are the search's decayed
visit weights; iterations the iterations that went through each candidate, counted whole.
Values are the search's: the mean playout reward of the candidate's best quarter, for the
side to move, in the search's standardised units (0 is the average end under the game's
end-score distribution, 0.5 one standard deviation; killer and stone-count terms can add
to it). Each value is also read for people as the analysis log reads it (readableValue,
board/eval.h): win_probability, the side to move's chance of winning the game (exact
with four ends or fewer left, where the search's rewards are win probabilities; before
that a least-squares line through the win table over the points-based rewards), and
expected_points, the points the side expects from the end while the search counts
points (None in the last four ends). The search plans one shot: what follows depends on
the execution error, so there is no principal line beyond it.)");
}
