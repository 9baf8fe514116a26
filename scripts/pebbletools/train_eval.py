#!/usr/bin/python3
"""Trains the learned evaluation: a small network that predicts the distribution of the
end's score (17 classes, -8 ... +8 points for the side to move) from the position before
a throw, and writes it as a weights file the player reads (--eval learned --weights FILE).

  scripts/train-eval DATA.npz [DATA.npz ...] [--out-dir nets] [--plot docs/learned-eval.svg]
                     [--hidden 64,64] [--epochs 12] [--batch 512] [--lr 0.002] [--seed 1]
                     [--playout-tool build/bench_playouts] [--playouts 200]
                     [--playout-positions 1000] [--threads 1]
  scripts/train-eval --fixture DIR DATA.npz    (the inference test's fixture, see below)

DATA is what scripts/positions writes. Positions are split by pair of games (both games
of a pair share their execution errors): every tenth pair is held out for validation.
Training uses Adam on the cross-entropy, with the sheet's left-right mirror drawn at
random for half of every batch. After training it reports the validation loss (mean
cross-entropy, nats) of the network against two baselines on the same positions:

  fixed    the end-score distribution the reward table is built from today, the same for
           every position (turned to the side to move's view);
  playout  the distribution of end scores of --playouts default-policy playouts from each
           position (bench_playouts), on the first --playout-positions validation
           positions; each count gets 0.5 added so that an unseen score costs a finite loss.

The weights go to OUT_DIR/eval-HASH.bin (HASH: the first 12 hex digits of the file's
SHA-256) with OUT_DIR/eval-HASH.json beside it: the command, the data (files, SHA-256
of the file and of its arrays alone, games, positions), the shape, the losses and the training time. The learning curves
(training and validation loss per epoch, the baselines as lines) go to --plot.

Weights file, little-endian: the magic "PBEV", uint32 version (1), uint32 L (linear
layers), uint32 sizes[L + 1] (inputs, hidden layers, 17 outputs), then per layer its
weights float32[out][in] (row-major) and biases float32[out]; nothing after. Hidden
layers use ReLU; the outputs are a softmax over the 17 scores.

Inputs (version 1, 82 numbers), in the search frame (origin at the tee, x across, y
towards the back of the house, metres), from the side to move's view:
  - its stones in play sorted by distance to the tee, eight slots of (x, y, r, 1), empty
    slots all zero; then the opponent's stones the same way (64 numbers);
  - the stone about to be thrown, one-hot over 0 ... 15 (its parity says who holds the hammer);
  - its lead from the ends before, held to -4 ... 4, divided by 4;
  - the regular ends still to play after this one, held to 0 ... 8, divided by 8.
The mirror negates every x.

--fixture DIR writes DIR/eval-fixture.bin, a small untrained network (82-16-16-17) from
--seed, and DIR/eval-fixture.json: a dozen positions of DATA (as the player's server
would state them) with PyTorch's output probabilities for each, which the C++ inference
test reproduces to 1e-5.

Use /usr/bin/python3: the Debian packages python3-torch and python3-numpy live there.
Needs libopenblas0-pthread, without which torch falls back to the reference BLAS and
trains about thirty times slower.
"""
import argparse
import hashlib
import json
import os
import struct
import subprocess
import sys
import time


def _blas_threads(argv):
    """OpenBLAS sizes its thread pool once, when numpy first loads it, at one thread per
    core unless told otherwise; torch's matrix products then run on that pool whatever
    --threads says. On a machine whose other cores are busy those threads fight for them
    (an epoch took 12 s instead of 0.7 s on 15 busy cores), so the pool is given --threads
    before numpy is imported, unless the environment already sets it."""
    threads = "1"
    for k, word in enumerate(argv):
        if word == "--threads" and k + 1 < len(argv):
            threads = argv[k + 1]
        elif word.startswith("--threads="):
            threads = word.split("=", 1)[1]
    for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"):
        os.environ.setdefault(name, threads)


_blas_threads(sys.argv[1:])
import numpy as np  # noqa: E402 (after the thread pool's size is set)

from pebbletools import ROOT, plots  # noqa: E402

MAGIC = b"PBEV"
VERSION = 1
FEATURES = 82
CLASSES = 17

# The reward table's fixed end-score distribution, for the side without the hammer,
# scores -8 ... 8 (normalised below, as the player normalises it).
FIXED_DISTRIBUTION = [1e-07, 1e-06, 1e-05, 0.0005, 0.009, 0.03, 0.18, 0.34, 0.12, 0.12, 0.04, 0.012, 0.003,
                      0.0003, 1e-05, 1e-06, 1e-07]

CENTRE_X = float(np.float32(2.375))
TEE_Y = float(np.float32(4.88))


# ---------------------------------------------------------------- inputs

def features(d, mirror=None):
    """The network's inputs (float32, N x 82) for the positions of arrays d; mirror, a
    boolean array, negates x on those rows."""
    shot = d["shot"].astype(np.int64)
    n = len(shot)
    x = d["stones"][:, :, 0].astype(np.float32).astype(np.float64) - CENTRE_X
    y = TEE_Y - d["stones"][:, :, 1].astype(np.float32).astype(np.float64)
    r = np.hypot(x, y)
    play = d["in_play"].astype(bool)
    out = np.zeros((n, FEATURES), np.float64)
    parity = np.arange(16) % 2
    for side in range(2):  # 0: the side to move's stones, 1: the opponent's
        mine = parity[None, :] == (shot[:, None] % 2) if side == 0 else parity[None, :] != (shot[:, None] % 2)
        use = play & mine
        key = np.where(use, r, np.inf)
        order = np.argsort(key, axis=1, kind="stable")
        rows = np.arange(n)[:, None]
        xs, ys, rs, us = x[rows, order], y[rows, order], r[rows, order], use[rows, order]
        for slot in range(8):
            base = side * 32 + slot * 4
            u = us[:, slot]
            out[:, base] = np.where(u, xs[:, slot], 0)
            out[:, base + 1] = np.where(u, ys[:, slot], 0)
            out[:, base + 2] = np.where(u, rs[:, slot], 0)
            out[:, base + 3] = u
    out[np.arange(n), 64 + shot] = 1
    out[:, 80] = np.clip(d["score_diff"].astype(np.float64), -4, 4) / 4
    out[:, 81] = np.clip(d["ends_left"].astype(np.float64), 0, 8) / 8
    if mirror is not None:
        out[mirror, 0:64:4] *= -1
    return out.astype(np.float32)


def labels(d):
    return np.clip(d["end_score"].astype(np.int64), -8, 8) + 8


def fixed_distribution(d):
    """The fixed distribution for each row, from the side to move's view (N x 17)."""
    p = np.array(FIXED_DISTRIBUTION, np.float64)
    s = (p[0:16:2].sum() + p[1:16:2].sum()) + p[16]
    p = p / s
    out = np.tile(p, (len(d["shot"]), 1))
    hammer = np.asarray(d["hammer"]).astype(bool)
    out[hammer] = out[hammer][:, ::-1]  # the side with the hammer: scores negated
    return out


def load(paths):
    parts = [np.load(p) for p in paths]
    keys = [k for k in parts[0].files if k != "meta"]
    d = {k: np.concatenate([p[k] for p in parts]) for k in keys}
    # Games of different files are told apart by the file's index.
    d["game_key"] = np.concatenate([p["game"].astype(np.int64) + 10**7 * (i * 1000 + p["source"].astype(np.int64))
                                    for i, p in enumerate(parts)])
    return d


def subset(d, mask):
    return {k: v[mask] for k, v in d.items()}


def content_sha256(path):
    """SHA-256 of a positions file's arrays (names, types, shapes and bytes, meta left
    out): the same for the same rows wherever the records lay."""
    h = hashlib.sha256()
    with np.load(path) as d:
        for k in sorted(d.files):
            if k == "meta":
                continue
            v = np.ascontiguousarray(d[k])
            h.update(f"{k} {v.dtype.str} {v.shape}\n".encode())
            h.update(v.tobytes())
    return h.hexdigest()


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


# ---------------------------------------------------------------- the network

def make_model(torch, sizes):
    layers = []
    for i in range(len(sizes) - 1):
        layers.append(torch.nn.Linear(sizes[i], sizes[i + 1]))
        if i < len(sizes) - 2:
            layers.append(torch.nn.ReLU())
    return torch.nn.Sequential(*layers)


def linear_layers(torch, model):
    return [m for m in model if isinstance(m, torch.nn.Linear)]


def weights_bytes(torch, model):
    lin = linear_layers(torch, model)
    sizes = [lin[0].in_features] + [m.out_features for m in lin]
    blob = MAGIC + struct.pack("<II", VERSION, len(lin)) + struct.pack(f"<{len(sizes)}I", *sizes)
    for m in lin:
        blob += m.weight.detach().numpy().astype("<f4").tobytes()
        blob += m.bias.detach().numpy().astype("<f4").tobytes()
    return blob


def read_weights(torch, blob):
    """The model of a weights file's bytes (for the tests)."""
    assert blob[:4] == MAGIC
    version, n = struct.unpack_from("<II", blob, 4)
    assert version == VERSION
    sizes = struct.unpack_from(f"<{n + 1}I", blob, 12)
    model = make_model(torch, list(sizes))
    at = 12 + 4 * (n + 1)
    for m, (i, o) in zip(linear_layers(torch, model), zip(sizes, sizes[1:])):
        w = np.frombuffer(blob, "<f4", i * o, at).reshape(o, i)
        at += 4 * i * o
        b = np.frombuffer(blob, "<f4", o, at)
        at += 4 * o
        m.weight.data = torch.tensor(w.copy())
        m.bias.data = torch.tensor(b.copy())
    assert at == len(blob)
    return model


def write_weights(torch, model, out_dir):
    blob = weights_bytes(torch, model)
    name = "eval-" + hashlib.sha256(blob).hexdigest()[:12]
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, name + ".bin")
    with open(path, "wb") as f:
        f.write(blob)
    return path


def mean_ce(torch, model, x, y, batch=8192):
    with torch.no_grad():
        total = 0.0
        for i in range(0, len(y), batch):
            logits = model(torch.from_numpy(x[i:i + batch]))
            total += torch.nn.functional.cross_entropy(logits, torch.from_numpy(y[i:i + batch]),
                                                       reduction="sum").item()
    return total / max(len(y), 1)


def probabilities(torch, model, x):
    with torch.no_grad():
        return torch.softmax(model(torch.from_numpy(x)), dim=1).numpy()


# ---------------------------------------------------------------- baselines

def server_state(d, i):
    """Row i as the player's server would state it: shot, ends left, colour 0's lead
    (colour 0 throws the even stones) and the sixteen stones in the sheet frame."""
    lead = int(d["score_diff"][i])
    return {"shot": int(d["shot"][i]), "ends_left": int(d["ends_left"][i]),
            "lead0": lead if d["hammer"][i] == 0 else -lead,
            "stones": [[float(x), float(y)] for x, y in d["stones"][i]]}


def playout_distribution(tool, d, rows, playouts, seed):
    """Counts of end scores (side to move's view) of default-policy playouts, per row."""
    lines = []
    for i in rows:
        s = server_state(d, i)
        lines.append(" ".join([str(s["shot"]), str(s["ends_left"]), str(s["lead0"])] +
                              [repr(v) for xy in s["stones"] for v in xy]))
    out = subprocess.run([tool, "--playouts", str(playouts), "--seed", str(seed)], input="\n".join(lines) + "\n",
                         capture_output=True, text=True, check=True).stdout.split("\n")
    counts = np.array([[float(v) for v in line.split()] for line in out if line.strip()])
    assert counts.shape == (len(rows), CLASSES), counts.shape
    return counts


def end_distribution(scores):
    """Ends counted and the share of each score -8 ... 8."""
    c = np.bincount(np.clip(scores.astype(np.int64), -8, 8) + 8, minlength=CLASSES)
    return {"ends": int(c.sum()), "shares": [round(float(v), 5) for v in c / max(c.sum(), 1)]}


def ce_of(p, y):
    return float(-np.mean(np.log(p[np.arange(len(y)), y])))


# ---------------------------------------------------------------- commands

def train(a):
    import torch
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    rng = np.random.default_rng(a.seed)
    started = time.time()
    d = load(a.data)
    pair = (d["game"].astype(np.int64) + 1) // 2 + d["game_key"] // 10**7 * 7919
    held = pair % 10 == 0
    tr, va = subset(d, ~held), subset(d, held)
    xv, yv = features(va), labels(va)
    yt = labels(tr)
    xt_plain = features(tr)
    xt_mirror = features(tr, mirror=np.ones(len(yt), bool))
    sizes = [FEATURES] + [int(h) for h in a.hidden.split(",") if h] + [CLASSES]
    model = make_model(torch, sizes)
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    sched = torch.optim.lr_scheduler.CosineAnnealingLR(opt, T_max=max(a.epochs, 1))
    fixed_val = ce_of(fixed_distribution(va), yv)
    curve = []
    for epoch in range(1, a.epochs + 1):
        order = rng.permutation(len(yt))
        flip = rng.random(len(yt)) < 0.5
        total, seen = 0.0, 0
        model.train()
        for i in range(0, len(order), a.batch):
            idx = order[i:i + a.batch]
            xb = np.where(flip[idx, None], xt_mirror[idx], xt_plain[idx])
            logits = model(torch.from_numpy(xb))
            loss = torch.nn.functional.cross_entropy(logits, torch.from_numpy(yt[idx]))
            opt.zero_grad()
            loss.backward()
            opt.step()
            total += loss.item() * len(idx)
            seen += len(idx)
        sched.step()
        model.eval()
        val = mean_ce(torch, model, xv, yv)
        curve.append({"epoch": epoch, "train": total / seen, "validation": val})
        print(f"epoch {epoch}: train {total / seen:.4f}  validation {val:.4f}  (fixed {fixed_val:.4f})"
              f"  {time.time() - started:.0f} s", flush=True)
    train_s = time.time() - started

    losses = {"validation_positions": int(len(yv)), "network": curve[-1]["validation"] if curve else None,
              "fixed": fixed_val}
    if a.playouts > 0 and a.playout_positions > 0 and os.path.exists(a.playout_tool):
        rows = np.arange(min(a.playout_positions, len(yv)))
        counts = playout_distribution(a.playout_tool, va, rows, a.playouts, a.seed)
        p_play = (counts + 0.5) / (counts.sum(1, keepdims=True) + 0.5 * CLASSES)
        ys = yv[rows]
        losses["playout_subset"] = {
            "positions": int(len(rows)), "playouts": a.playouts,
            "network": ce_of(probabilities(torch, model, xv[rows]), ys),
            "fixed": ce_of(fixed_distribution(subset(va, rows)), ys),
            "playout": ce_of(p_play, ys)}
    path = write_weights(torch, model, a.out_dir)
    # The ends' scores as the data played them, from the side without the hammer (one row
    # per end: its first stone), beside the fixed distribution the reward table uses.
    first = (d["shot"] == 0) & (d["hammer"] == 0)
    played = {"all": end_distribution(d["end_score"][first])}
    for e in sorted(set(int(v) for v in d["ends_left"][first])):
        played[f"ends_left={e}"] = end_distribution(d["end_score"][first & (d["ends_left"] == e)])
    info = {
        "weights": os.path.basename(path), "version": VERSION, "sizes": sizes,
        "multiply_adds": int(sum(i * o for i, o in zip(sizes, sizes[1:]))),
        "command": "scripts/train-eval " + " ".join(os.path.basename(w) if os.path.isabs(w) else w for w in a.argv),
        "data": [{"file": os.path.basename(p), "sha256": sha256(p), "content_sha256": content_sha256(p),
                  "bytes": os.path.getsize(p)} for p in a.data],
        "games": int(len(np.unique(d["game_key"]))), "positions": int(len(d["shot"])),
        "training_positions": int(len(yt)), "validation_games": int(len(np.unique(va["game_key"]))),
        "epochs": a.epochs, "batch": a.batch, "lr": a.lr, "seed": a.seed, "seconds": round(train_s, 1),
        "losses": losses, "curve": curve,
        "end_scores_without_hammer": {"fixed": [round(v, 5) for v in fixed_distribution({"shot": [0], "hammer": [0]})[0]],
                                      "played": played},
    }
    with open(path[:-4] + ".json", "w") as f:
        json.dump(info, f, indent=1)
        f.write("\n")
    if a.plot:
        plot(a.plot, curve, losses)
    print(json.dumps(losses, indent=1))
    print(path)
    return 0


def plot(path, curve, losses):
    plt = plots.pyplot()
    if plt is None:
        print("train-eval: no plot: %s" % plots.NO_MATPLOTLIB, file=sys.stderr)
        return
    fig, ax = plt.subplots(figsize=(6, 3.6))
    ep = [c["epoch"] for c in curve]
    ax.plot(ep, [c["train"] for c in curve], "o-", label="network, training")
    ax.plot(ep, [c["validation"] for c in curve], "o-", label="network, validation")
    ax.axhline(losses["fixed"], color="grey", ls="--", label="fixed distribution (validation)")
    sub = losses.get("playout_subset")
    if sub:
        ax.axhline(sub["playout"], color="tab:red", ls=":",
                   label=f"playouts ({sub['positions']} validation positions)")
        ax.axhline(sub["network"], color="tab:orange", ls="-.", lw=0.8,
                   label="network on those positions")
    ax.set_xlabel("epoch")
    ax.set_ylabel("cross-entropy of the end score (nats)")
    ax.legend(fontsize=7)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    plots.save(plt, fig, path)


def fixture(a):
    import torch
    torch.manual_seed(a.seed)
    d = load(a.data)
    rng = np.random.default_rng(a.seed)
    # A spread of stone numbers and crowded boards: every eleventh position from a random
    # start; two of them with a lead and ends left beyond where the inputs are held.
    rows = (int(rng.integers(0, 11)) + 11 * np.arange(12)) % len(d["shot"])
    cases = subset(d, rows)
    cases["score_diff"][1], cases["ends_left"][3] = -6, 11
    model = make_model(torch, [FEATURES, 16, 16, CLASSES])
    with torch.no_grad():  # sharper than an untrained network, so that the outputs differ
        for m in linear_layers(torch, model):
            m.weight *= 4
    blob = weights_bytes(torch, model)
    os.makedirs(a.fixture, exist_ok=True)
    with open(os.path.join(a.fixture, "eval-fixture.bin"), "wb") as f:
        f.write(blob)
    model = read_weights(torch, blob)
    p = probabilities(torch, model, features(cases))
    lines = []
    for k in range(len(rows)):
        c = server_state(cases, k)
        c["probabilities"] = [float(v) for v in p[k]]
        lines.append(json.dumps(c))
    with open(os.path.join(a.fixture, "eval-fixture.json"), "w") as f:
        f.write('{"made_by": "scripts/train-eval --fixture", "weights": "eval-fixture.bin", "cases": [\n')
        f.write(",\n".join(lines) + "\n]}\n")
    return 0


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("data", nargs="+", help="scripts/positions output (.npz)")
    ap.add_argument("--out-dir", default=os.path.join(ROOT, "nets"))
    ap.add_argument("--plot", help="learning curves (.svg or .png)")
    ap.add_argument("--hidden", default="64,64", help="hidden layer sizes, comma-separated")
    ap.add_argument("--epochs", type=int, default=12)
    ap.add_argument("--batch", type=int, default=512)
    ap.add_argument("--lr", type=float, default=0.002)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=1, help="torch's threads")
    ap.add_argument("--playout-tool", default=os.path.join(ROOT, "build", "bench_playouts"))
    ap.add_argument("--playouts", type=int, default=200, help="playouts per position for the baseline (0: none)")
    ap.add_argument("--playout-positions", type=int, default=1000)
    ap.add_argument("--fixture", help="write the inference test's fixture into this folder instead")
    a = ap.parse_args(argv)
    a.argv = argv
    return fixture(a) if a.fixture else train(a)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
