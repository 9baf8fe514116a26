#!/usr/bin/python3
"""scripts/train-eval: the network's inputs on a hand-made position, and a whole training
run on a tiny generated data set (a few seconds) whose weights file, notes and learning
curves are read back. Skips (exit 77) where PyTorch is not installed.

  train_eval_test.py [BENCH_PLAYOUTS]   (with it, the playout baseline is run too)"""
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

try:
    import torch  # noqa: F401
except ImportError:
    print("skipped: PyTorch (python3-torch) is not installed")
    sys.exit(77)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "train-eval")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from pebbletools import train_eval  # noqa: E402

PLAYOUTS = sys.argv[1] if len(sys.argv) > 1 else None
del sys.argv[1:]


def tiny_data(path, games=40, seed=5):
    """Random positions in scripts/positions' format: each game one end of 16 stones,
    the end's score tied to how many of the mover's stones lie near the tee."""
    rng = np.random.default_rng(seed)
    n = games * 16
    stones = np.zeros((n, 16, 2), np.float32)
    in_play = np.zeros((n, 16), bool)
    shot = np.tile(np.arange(16), games).astype(np.int8)
    for i in range(n):
        k = shot[i]
        stones[i, :k, 0] = rng.uniform(1.0, 3.7, k)
        stones[i, :k, 1] = rng.uniform(3.2, 8.0, k)
        in_play[i, :k] = True
    near = np.hypot(stones[:, :, 0] - 2.375, stones[:, :, 1] - 4.88) < 1.0
    mine = (np.arange(16)[None, :] % 2) == (shot[:, None] % 2)
    score = np.clip((near & mine & in_play).sum(1) - (near & ~mine & in_play).sum(1), -8, 8)
    np.savez(path, source=np.zeros(n, np.int16), game=np.repeat(np.arange(1, games + 1), 16).astype(np.int32),
             end=np.ones(n, np.int8), ends_left=np.full(n, 3, np.int8), shot=shot,
             colour=(shot % 2).astype(np.int8), hammer=(shot % 2).astype(np.int8),
             score_diff=rng.integers(-6, 7, n).astype(np.int8), stones=stones, in_play=in_play,
             requested=np.zeros((n, 3), np.float32), executed=np.zeros((n, 3), np.float32),
             end_score=score.astype(np.int8), result=np.zeros(n, np.int8),
             root_value=np.full(n, np.nan, np.float32), meta=np.array("{}"))


class Inputs(unittest.TestCase):
    def test_slots_by_distance_from_the_movers_view(self):
        stones = np.zeros((1, 16, 2), np.float32)
        stones[0, 0] = [2.375 + 0.5, 4.88]   # the opponent's (even stones), 0.5 from the tee
        stones[0, 1] = [2.375, 4.88 + 1.0]   # the mover's, 1.0 in front of the tee
        stones[0, 3] = [2.375 - 0.2, 4.88]   # the mover's, 0.2 from the tee: its first slot
        stones[0, 5] = [2.375, 4.88 + 0.3]   # the mover's but out of play below
        d = {"stones": stones, "in_play": np.array([[True, True, False, True] + [False] * 12]),
             "shot": np.array([5]), "score_diff": np.array([-7]), "ends_left": np.array([4])}
        f = train_eval.features(d)[0]
        np.testing.assert_allclose(f[0:4], [-0.2, 0.0, 0.2, 1], atol=1e-6)
        np.testing.assert_allclose(f[4:8], [0.0, -1.0, 1.0, 1], atol=1e-6)  # in front: y below 0
        self.assertTrue(np.all(f[8:32] == 0))
        np.testing.assert_allclose(f[32:36], [0.5, 0.0, 0.5, 1], atol=1e-6)
        self.assertTrue(np.all(f[36:64] == 0))
        self.assertEqual(list(np.nonzero(f[64:80])[0]), [5])
        self.assertEqual((f[80], f[81]), (-1.0, 0.5))
        m = train_eval.features(d, mirror=np.array([True]))[0]
        np.testing.assert_allclose(m[0:4], [0.2, 0.0, 0.2, 1], atol=1e-6)
        np.testing.assert_array_equal(np.delete(m, np.arange(0, 64, 4)), np.delete(f, np.arange(0, 64, 4)))

    def test_fixed_distribution_turns_with_the_hammer(self):
        p = train_eval.fixed_distribution({"shot": np.array([0, 1]), "hammer": np.array([0, 1])})
        self.assertAlmostEqual(p[0].sum(), 1.0)
        self.assertEqual(int(np.argmax(p[0])), 8 - 1)  # without the hammer: most often -1
        np.testing.assert_array_equal(p[1], p[0][::-1])


class Training(unittest.TestCase):
    def test_tiny_run_writes_weights_notes_and_curves(self):
        with tempfile.TemporaryDirectory() as tmp:
            data = os.path.join(tmp, "tiny.npz")
            tiny_data(data)
            args = [SCRIPT, data, "--out-dir", os.path.join(tmp, "nets"), "--plot", os.path.join(tmp, "c.svg"),
                    "--hidden", "8", "--epochs", "3", "--batch", "64"]
            args += ["--playout-tool", PLAYOUTS, "--playouts", "20", "--playout-positions", "6"] if PLAYOUTS else \
                ["--playouts", "0"]
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
            names = sorted(os.listdir(os.path.join(tmp, "nets")))
            self.assertEqual(len(names), 2, names)
            with open(os.path.join(tmp, "nets", names[0]), "rb") as f:
                blob = f.read()
            self.assertEqual(names[0], "eval-" + hashlib.sha256(blob).hexdigest()[:12] + ".bin")
            self.assertEqual(blob[:4], b"PBEV")
            self.assertEqual(struct.unpack_from("<5I", blob, 4), (1, 2, 82, 8, 17))
            self.assertEqual(len(blob), 4 * (5 + 82 * 8 + 8 + 8 * 17 + 17) + 4)
            with open(os.path.join(tmp, "nets", names[1])) as f:
                notes = json.load(f)
            self.assertEqual(notes["weights"], names[0])
            self.assertEqual(notes["sizes"], [82, 8, 17])
            self.assertEqual(notes["positions"], 640)
            self.assertEqual(notes["data"][0]["sha256"], train_eval.sha256(data))
            self.assertEqual(notes["data"][0]["content_sha256"], train_eval.content_sha256(data))
            # The arrays' hash leaves out meta (where the records lay), not the rows.
            with np.load(data) as d:
                arrays = {k: d[k] for k in d.files}
            np.savez(os.path.join(tmp, "moved.npz"), **dict(arrays, meta=np.array('{"records": "elsewhere"}')))
            np.savez(os.path.join(tmp, "other.npz"), **dict(arrays, end_score=arrays["end_score"][::-1]))
            self.assertEqual(train_eval.content_sha256(os.path.join(tmp, "moved.npz")), notes["data"][0]["content_sha256"])
            self.assertNotEqual(train_eval.content_sha256(os.path.join(tmp, "other.npz")),
                                notes["data"][0]["content_sha256"])
            self.assertEqual(len(notes["curve"]), 3)
            self.assertTrue(all(np.isfinite(c["validation"]) for c in notes["curve"]))
            self.assertTrue(notes["command"].startswith("scripts/train-eval tiny.npz"))
            if PLAYOUTS:
                sub = notes["losses"]["playout_subset"]
                self.assertEqual(sub["positions"], 6)
                self.assertTrue(np.isfinite(sub["playout"]))
            self.assertTrue(os.path.getsize(os.path.join(tmp, "c.svg")) > 1000)
            # The file reads back into the same network.
            model = train_eval.read_weights(torch, blob)
            self.assertEqual(train_eval.weights_bytes(torch, model), blob)


if __name__ == "__main__":
    unittest.main()
