"""pip install . into a fresh virtual environment, from a copy of the project folder,
without a package index; then the package imports from there with its version, type
stubs and marker. Slow (a Release build of the module's libraries): CTest runs it as its
own test, python_package."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_pip_installs_the_package_into_a_virtual_environment(tmp_path):
    src = tmp_path / "src"
    shutil.copytree(ROOT, src, ignore=shutil.ignore_patterns("build*", "out*", ".git", "*.egg-info", "__pycache__",
                                                             "referee-out"))
    venv = tmp_path / "venv"
    # pip itself comes from the system's site-packages (Debian's python3-pip).
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    if shutil.which("ccache"):
        env["CMAKE_CXX_COMPILER_LAUNCHER"] = env["CMAKE_C_COMPILER_LAUNCHER"] = "ccache"
    out = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", "."],
                         cwd=src, env=env, capture_output=True, text=True, timeout=3000)
    assert out.returncode == 0, out.stdout[-3000:] + out.stderr[-3000:]

    check = """
import inspect, json, pathlib, pickle, numpy as np, pebbleton
folder = pathlib.Path(pebbleton.__file__).parent
r = pebbleton.simulate(np.zeros((16, 2)), (-1.0, -29.6, 0))
print(json.dumps({"file": pebbleton.__file__, "version": pebbleton.__version__,
                  "files": sorted(p.name for p in folder.iterdir() if not p.name.startswith("__pycache__")),
                  "signature": str(inspect.signature(pebbleton.SimulationResult)),
                  "in_play": int(r.in_play.sum()), "pickled": len(pickle.dumps(pebbleton.Game()))}))
"""
    result = subprocess.run([str(python), "-c", check], cwd=tmp_path, env=env, capture_output=True, text=True,
                            check=True)
    got = json.loads(result.stdout)
    assert pathlib.Path(got["file"]).is_relative_to(venv)
    version = re.search(r"project\(pebbleton VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
    assert got["version"] == version
    assert {"__init__.py", "env.py", "_core.pyi", "py.typed"} <= set(got["files"])
    assert any(f.startswith("_core") and f.endswith(".so") for f in got["files"])
    assert got["signature"] == "(position: numpy.ndarray, in_play: numpy.ndarray, left_play: numpy.ndarray)"
    assert got["in_play"] == 1 and got["pickled"] > 0
