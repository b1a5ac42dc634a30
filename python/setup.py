"""Builds the Python module kirolane with the sources of the CMake build.

    pip install --no-build-isolation ./python

The library's sources are the ones CMakeLists.txt lists for kirolane_core, and
the version is its project's, so the two builds never differ. The folder is
built where it stands (it reads ../src and ../include).
"""
import pathlib
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
CMAKE = (ROOT / "CMakeLists.txt").read_text()

VERSION = re.search(r"project\(kirolane VERSION (\S+)", CMAKE).group(1)
core = re.search(r"add_library\(kirolane_core STATIC(.*?)\)", CMAKE, re.S).group(1)
SOURCES = [str(ROOT / s) for s in core.split()]
# A header newer than an object built before makes every source compile again.
HEADERS = [str(p) for d in ("include", "src") for p in sorted((ROOT / d).rglob("*.h"))]

# KIROLANE_BUILD_JOBS compiles that many sources at once (6 unless set).
ParallelCompile("KIROLANE_BUILD_JOBS", default=6).install()

setup(
    name="kirolane",
    version=VERSION,
    description="MEDLINE and PubMed tagged text as Python records and pandas DataFrames",
    packages=["kirolane"],
    package_dir={"kirolane": str(HERE / "kirolane")},
    ext_modules=[
        Pybind11Extension(
            "kirolane._kirolane",
            [str(HERE / "src" / "kirolane_module.cpp"), *SOURCES],
            include_dirs=[str(ROOT / "include"), str(ROOT / "src")],
            define_macros=[("KIROLANE_VERSION", f'"{VERSION}"')],
            depends=HEADERS,
            cxx_std=20,
        )
    ],
    python_requires=">=3.8",
    zip_safe=False,
)
