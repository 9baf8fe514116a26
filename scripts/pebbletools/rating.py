"""The rating list: every game of a set of referee records fitted together.

A Bradley-Terry (logistic Elo) model over all games at once: player i scores against
player j with probability 1 / (1 + 10^((r_j - r_i) / 400)); a draw counts as half a point
won and half a point lost. The ratings are the maximum of the likelihood over all games,
with one player (the anchor) fixed at 0; each 95% interval is that of the difference to
the anchor.

The intervals take the pair as the unit. The two games of a pair start alike and share
their execution errors, so they are not independent: a pair split 1-1 is common and says
less than two independent games would. With H the observed information (the likelihood's
curvature at the maximum) and g_k the score of pair k (for each player, points won less
points expected in the pair's games), the covariance is the sandwich H^-1 (sum_k g_k g_k^T)
H^-1: the spread the pairs really show, not the one the model assumes. For two players it
is the pentanomial variance of the referee, sigma^2 / N over (p (1 - p))^2 in logistic
units. Games read without a pair are each a unit of their own. fit(..., by_pairs=False)
gives the intervals of every game independent, H^-1 alone.

Where the maximum does not exist the fit says so instead of running off: a player who won
(or lost) every game against the players still in the fit has a likelihood that only
grows as his rating goes to +inf (-inf). Such players are set aside one at a time, the
rest fitted, and each is then placed against the opponents he met (their ratings held
fixed): his rating is where his expected score equals his score with half a game given
back, (n - 1/2) / n (or 1/2 / n), and his interval runs from where his log-likelihood lies
1.92 below its supremum (the 95% profile bound) to infinity, open on that side (null in
JSON). The rest of the players, if they are still not linked both ways (a group that took
no point from another), are fitted with one virtual draw added to every pairing that
played, and the list says so.

Only the standard library, plus matplotlib for the plot.
"""
import json
import math

from pebbletools import plots

ELO = 400 / math.log(10)  # Elo per natural unit of the logistic
Z95 = 1.959963984540054
PROFILE_DROP = Z95 * Z95 / 2  # 1.92: the 95% drop of the log-likelihood


def expected(diff_elo):
    """Expected score of a player rated diff_elo above his opponent."""
    return 1 / (1 + math.exp(-diff_elo / ELO))


class Games:
    """Games and points by pairing: n[a][b] games between a and b, s[a][b] points of a."""

    def __init__(self):
        self.n, self.s, self.draws, self.forfeits = {}, {}, {}, {}
        # The games of each pair: pair -> {(a, b): [games, points of a]}, a < b.
        self.pairs = {}

    def add(self, a, b, score_a, draw=None, forfeit=(False, False), pair=None):
        """One game of a against b, score_a 1, 0.5 or 0 for a. pair names the pair of games
        it belongs to (any hashable; None: a pair of its own)."""
        if a == b:
            raise ValueError("a player against himself: %s" % a)
        key = pair if pair is not None else ("game", len(self.pairs))
        first, second, x = (a, b, score_a) if a < b else (b, a, 1 - score_a)
        cell = self.pairs.setdefault(key, {}).setdefault((first, second), [0, 0.0])
        cell[0] += 1
        cell[1] += x
        for p in (a, b):
            self.n.setdefault(p, {})
            self.s.setdefault(p, {})
            self.draws.setdefault(p, 0)
            self.forfeits.setdefault(p, 0)
        self.n[a][b] = self.n[a].get(b, 0) + 1
        self.n[b][a] = self.n[b].get(a, 0) + 1
        self.s[a][b] = self.s[a].get(b, 0) + score_a
        self.s[b][a] = self.s[b].get(a, 0) + 1 - score_a
        if (score_a == 0.5) if draw is None else draw:
            self.draws[a] += 1
            self.draws[b] += 1
        self.forfeits[a] += 1 if forfeit[0] else 0
        self.forfeits[b] += 1 if forfeit[1] else 0

    def players(self):
        return sorted(self.n)


def _newton(players, n, s, anchor, pairs=None):
    """Maximum-likelihood ratings (Elo) of players, anchor at 0, and the variances of the
    others (Elo squared): from the inverse observed information, or with pairs (Games.pairs)
    the sandwich with the pair as the unit. None when it diverges."""
    free = [p for p in players if p != anchor]
    idx = {p: k for k, p in enumerate(free)}
    beta = {p: 0.0 for p in players}
    m = len(free)
    for _ in range(200):
        grad = [0.0] * m
        hess = [[0.0] * m for _ in range(m)]
        for a in free:
            i = idx[a]
            for b, games in n[a].items():
                if b not in beta:
                    continue
                p = 1 / (1 + math.exp(beta[b] - beta[a]))
                grad[i] += s[a][b] - games * p
                w = games * p * (1 - p)
                hess[i][i] += w
                if b in idx:
                    hess[i][idx[b]] -= w
        step = _solve(hess, grad)
        if step is None:
            return None
        # A damped step: no rating moves more than 2 natural units (347 Elo) at once.
        big = max((abs(x) for x in step), default=0.0)
        scale = min(1.0, 2.0 / big) if big > 0 else 1.0
        for p in free:
            beta[p] += scale * step[idx[p]]
        if any(abs(b) > 50 for b in beta.values()):
            return None
        if big < 1e-12:
            break
    cov = _inverse(hess)
    if cov is None:
        return None
    if pairs is not None:
        cov = _sandwich(cov, _pair_scores(pairs, beta, idx))
    ratings = {p: beta[p] * ELO for p in players}
    variance = {p: cov[idx[p]][idx[p]] * ELO * ELO for p in free}
    return ratings, variance


def _pair_scores(pairs, beta, idx):
    """The score (gradient of the log-likelihood) of each pair's games at ratings beta
    (natural units), over the free players idx: points won less points expected."""
    out = []
    for cells in pairs.values():
        g = [0.0] * len(idx)
        for (a, b), (games, points) in cells.items():
            if a not in beta or b not in beta:
                continue
            residual = points - games / (1 + math.exp(beta[b] - beta[a]))
            if a in idx:
                g[idx[a]] += residual
            if b in idx:
                g[idx[b]] -= residual
        if any(g):
            out.append(g)
    return out


def _sandwich(inv, scores):
    """The covariance with the pair as the unit: inv M inv, M the sum over pairs of the
    outer products of their scores, inv the inverse information."""
    m = len(inv)
    meat = [[sum(g[i] * g[j] for g in scores) for j in range(m)] for i in range(m)]
    left = [[sum(inv[i][k] * meat[k][j] for k in range(m)) for j in range(m)] for i in range(m)]
    return [[sum(left[i][k] * inv[k][j] for k in range(m)) for j in range(m)] for i in range(m)]


def _solve(a, b):
    """a x = b by Gaussian elimination with partial pivoting; None when singular."""
    m = len(b)
    aug = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(m):
        piv = max(range(c, m), key=lambda r: abs(aug[r][c]))
        if abs(aug[piv][c]) < 1e-12:
            return None
        aug[c], aug[piv] = aug[piv], aug[c]
        for r in range(m):
            if r != c and aug[r][c] != 0:
                f = aug[r][c] / aug[c][c]
                for k in range(c, m + 1):
                    aug[r][k] -= f * aug[c][k]
    return [aug[i][m] / aug[i][i] for i in range(m)]


def _inverse(a):
    m = len(a)
    cols = []
    for j in range(m):
        col = _solve(a, [1.0 if i == j else 0.0 for i in range(m)])
        if col is None:
            return None
        cols.append(col)
    return [[cols[j][i] for j in range(m)] for i in range(m)]


def _bisect(f, lo, hi):
    """Root of an increasing f on [lo, hi] (Elo)."""
    for _ in range(200):
        mid = (lo + hi) / 2
        if f(mid) < 0:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def _place(opponents, won_all):
    """Rating and finite bound of a player who won (lost) every one of his games against
    opponents [(rating, games)], their ratings held fixed."""
    games = sum(g for _, g in opponents)
    target = games - 0.5 if won_all else 0.5
    span = (min(r for r, _ in opponents) - 4000, max(r for r, _ in opponents) + 4000)
    rating = _bisect(lambda r: sum(g * expected(r - q) for q, g in opponents) - target, *span)
    # His own log-likelihood; its supremum (0) lies at the open end.
    if won_all:
        loglik = lambda r: sum(g * math.log(expected(r - q)) for q, g in opponents)
        bound = _bisect(lambda r: loglik(r) + PROFILE_DROP, *span)
    else:
        loglik = lambda r: sum(g * math.log(expected(q - r)) for q, g in opponents)
        bound = _bisect(lambda r: -(loglik(r) + PROFILE_DROP), *span)
    return rating, bound


def _strongly_linked(players, s):
    """Whether every player took a point, directly or through others, from every other."""
    if len(players) < 2:
        return True
    members = set(players)

    def reach(start, forward):
        seen, todo = {start}, [start]
        while todo:
            a = todo.pop()
            for b in members:
                if b not in seen and (s[a].get(b, 0) > 0 if forward else s[b].get(a, 0) > 0):
                    seen.add(b)
                    todo.append(b)
        return seen

    first = players[0]
    return reach(first, True) == members and reach(first, False) == members


def _components(players, n):
    """Groups of players linked by games (undirected)."""
    left, out = set(players), []
    while left:
        start = min(left)
        seen, todo = {start}, [start]
        while todo:
            a = todo.pop()
            for b in n[a]:
                if b in left and b not in seen:
                    seen.add(b)
                    todo.append(b)
        out.append(sorted(seen))
        left -= seen
    return out


def fit(games, anchor=None, by_pairs=True):
    """The rating list of all games in a Games tally, its intervals with the pair as the
    unit (by_pairs) or every game independent. Returns a dict: "anchor" (the player
    fixed at 0 actually used), "notes" (list of texts), "players": one dict per player,
    best first, with rating (Elo, or None when not linked to the anchor's group by any
    game), lo and hi (95% bounds; None where open), games, points, score, draws,
    draw_rate, forfeits and "how": "fit", "anchor", "won every game", "lost every game"
    or "not linked"."""
    players = games.players()
    notes = []
    if not players:
        return {"anchor": None, "notes": ["no games"], "players": []}
    n, s = games.n, games.s

    # Set aside, one at a time, a player who won or lost every game against those left.
    left, aside = set(players), []
    while True:
        found = None
        for p in sorted(left):
            total = sum(g for q, g in n[p].items() if q in left)
            points = sum(x for q, x in s[p].items() if q in left)
            if total > 0 and (points == total or points == 0):
                found = (p, points == total)
                break
        if found is None:
            break
        aside.append(found)
        left.discard(found[0])

    groups = _components(sorted(left), n) if left else []
    if anchor in left:
        core = next(g for g in groups if anchor in g)
    else:
        # The largest group by games (its first player in name order on a tie).
        core = max(groups, key=lambda g: (sum(n[p].get(q, 0) for p in g for q in g), -players.index(g[0])),
                   default=[])
    internal = anchor if anchor in core else (
        max(core, key=lambda p: (sum(n[p].values()), -players.index(p))) if core else None)
    if anchor is not None and anchor not in players:
        notes.append("%s played no game here: the ratings are anchored to %s" % (anchor, internal))
    elif anchor is not None and anchor != internal:
        notes.append("%s won or lost every game, or is linked to the rest by no game: the ratings are "
                     "anchored to %s instead" % (anchor, internal))

    rating, variance = {}, {}
    if internal is not None:
        fn = {a: {b: g for b, g in n[a].items() if b in core} for a in core}
        fs = {a: {b: x for b, x in s[a].items() if b in core} for a in core}
        if not _strongly_linked(core, fs):
            notes.append("some players took no point from a group of others: one virtual draw was added to "
                         "every pairing that played so that the fit exists")
            for a in core:
                for b in fn[a]:
                    fn[a][b] += 1
                    fs[a][b] += 0.5
        result = _newton(core, fn, fs, internal, games.pairs if by_pairs else None)
        if result is None:
            raise ValueError("the rating fit did not converge")
        rating, variance = result
        if by_pairs and any(variance[p] <= 0 for p in core if p != internal):
            # Every pair of someone's games scored as expected: no spread to measure.
            _, variance = _newton(core, fn, fs, internal)
            notes.append("the pairs show no spread for some player: the intervals count every game as "
                         "independent instead")

    placed = dict(rating)
    how, bounds = {}, {}
    for p in core:
        how[p] = "anchor" if p == internal else "fit"
        if p == internal:
            bounds[p] = (0.0, 0.0)
        else:
            half = Z95 * math.sqrt(max(variance[p], 0.0))
            bounds[p] = (rating[p] - half, rating[p] + half)
    # Place the players set aside, last set aside first: each against the players left
    # when he was set aside, whom he beat (or lost to) every time.
    left_then = set(left)
    for p, won in reversed(aside):
        opponents = [(placed[q], g) for q, g in n[p].items() if q in left_then and q in placed]
        left_then.add(p)
        if not opponents:
            continue
        r, bound = _place(opponents, won)
        placed[p] = r
        how[p] = "won every game" if won else "lost every game"
        bounds[p] = (bound, None) if won else (None, bound)

    out = []
    for p in players:
        total = sum(n[p].values())
        points = sum(s[p].values())
        row = {"player": p, "rating": placed.get(p), "lo": None, "hi": None,
               "how": how.get(p, "not linked"), "games": total, "points": points,
               "score": points / total if total else None, "draws": games.draws[p],
               "draw_rate": games.draws[p] / total if total else None, "forfeits": games.forfeits[p],
               "opponents": sorted(n[p])}
        if p in bounds:
            row["lo"], row["hi"] = bounds[p]
        out.append(row)
    if any(r["how"] == "not linked" for r in out):
        notes.append("players linked by no game to the anchor's group have no rating")
    out.sort(key=lambda r: (r["rating"] is None, -(r["rating"] or 0), r["player"]))
    return {"anchor": internal, "notes": notes, "players": out, "intervals": "pairs" if by_pairs else "games"}


def fmt(x):
    return "%+.0f" % (round(x) + 0.0) if x is not None else None


def interval_text(row):
    if row["how"] == "anchor":
        return "0 (fixed)"
    if row["rating"] is None:
        return "-"
    lo = fmt(row["lo"]) if row["lo"] is not None else "-inf"
    hi = fmt(row["hi"]) if row["hi"] is not None else "+inf"
    return "%s to %s" % (lo, hi)


def markdown_table(result, label=lambda p: p):
    lines = ["| # | player | Elo | 95% interval | games | score | draws | forfeits |",
             "|---|---|---|---|---|---|---|---|"]
    for k, r in enumerate(result["players"], 1):
        note = {"won every game": " (won every game)", "lost every game": " (lost every game)",
                "not linked": " (not linked)"}.get(r["how"], "")
        lines.append("| %d | %s%s | %s | %s | %d | %s | %s | %d |" % (
            k, label(r["player"]), note, fmt(r["rating"]) if r["rating"] is not None else "-", interval_text(r),
            r["games"], "%.1f%%" % (100 * r["score"]) if r["score"] is not None else "-",
            "%.1f%%" % (100 * r["draw_rate"]) if r["draw_rate"] is not None else "-", r["forfeits"]))
    return lines


def plot(result, path, title, label=lambda p: p):
    """Ratings with their 95% intervals, best at the top; an open side is an arrow to the
    plot's edge. False, drawing nothing, without matplotlib or without a rated player."""
    plt = plots.pyplot()
    if plt is None:
        return False

    rows = [r for r in result["players"] if r["rating"] is not None]
    if not rows:
        return False
    finite = [x for r in rows for x in (r["rating"], r["lo"], r["hi"]) if x is not None]
    left, right = min(finite) - 100, max(finite) + 100
    fig, ax = plt.subplots(figsize=(8, 0.5 * len(rows) + 1.6))
    for y, r in enumerate(reversed(rows)):
        lo = r["lo"] if r["lo"] is not None else left
        hi = r["hi"] if r["hi"] is not None else right
        ax.plot([lo, hi], [y, y], color="#4a78b5", lw=2)
        for end, bound in ((left, r["lo"]), (right, r["hi"])):
            if bound is None and r["how"] != "anchor":
                ax.annotate("", xy=(end, y), xytext=(end - 0.06 * (right - left) * (1 if end == right else -1), y),
                            arrowprops=dict(arrowstyle="->", color="#4a78b5", lw=2))
        ax.plot([r["rating"]], [y], "o", color="#c0392b" if r["how"] == "anchor" else "#1f3b63")
        ax.text(r["rating"], y + 0.18, "%s" % fmt(r["rating"]), ha="center", fontsize=8)
    ax.set_yticks(range(len(rows)))
    ax.set_yticklabels([label(r["player"]) for r in reversed(rows)], fontsize=9)
    ax.set_xlim(left, right)
    ax.set_ylim(-0.6, len(rows) - 0.3)
    ax.axvline(0, color="#999", lw=0.8, ls=":")
    ax.set_xlabel("Elo, %s fixed at 0; bars: 95%% interval (arrow: open)" % label(result["anchor"]))
    ax.set_title(title, fontsize=10)
    ax.grid(axis="x", alpha=0.3)
    fig.tight_layout()
    plots.save(plt, fig, path, dpi=100)
    return True


def to_json(result):
    return json.dumps(result, indent=1, allow_nan=False)
