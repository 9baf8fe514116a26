"""pip install . builds the Python package pebbleton with CMake and installs it.

No package index is needed: with Debian's python3-setuptools, pybind11-dev and cmake,

    python3 -m pip install . --no-build-isolation

configures the project in build-pip/ (Release, no tests or benches), builds only the
module's target, and installs python/pebbleton with the compiled part next to it.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(pebbleton VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Builds pebbleton._core with the project's CMake build instead of compiling sources here."""

    def build_extension(self, ext):
        tree = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                        "-DPEBBLETON_TESTS=OFF", "-DPEBBLETON_BENCH=OFF", "-DPEBBLETON_PYTHON_MODULE=ON",
                        f"-DPEBBLETON_PYTHON={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(tree), "--target", "pebbleton_python", "-j", jobs], check=True)
        built = next((tree / "python" / "pebbleton").glob("_core*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


(ROOT / "build-pip").mkdir(exist_ok=True)  # setuptools' build and egg-info folders
setup(
    name="pebbleton",
    version=project_version(),
    description="A fast curling simulator, the game's rules and a searching player",
    long_description=__doc__,
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["pebbleton"],
    package_dir={"pebbleton": "python/pebbleton"},
    package_data={"pebbleton": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("pebbleton._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
    zip_safe=False,
)
