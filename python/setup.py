"""Builds the tiktal package.

The package's attributes and enumerations (tiktal/_attributes.py), its statuses (tiktal/status.py)
and its version (tiktal/_version.py) are not in the source: the build writes them from the
library's tables, ../src/tables, with the library's own generator, ../tools/codegen/gen.py, the same
code that writes the C++ tables from them. So the package is built from the libtiktal source tree
(pip install ./python), and always matches the library built beside it. The version is the
library's, from ../CMakeLists.txt.

Plainly built, the package holds no library and finds one on the system (tiktal/_library.py). With
TIKTAL_BUILD_DIR set, the wheel carries the library and its two run-time libraries, laid out as an
installed tree is, so that libtiktal finds them beside itself:

    tiktal/_lib/libtiktal.so.0
    tiktal/_lib/tiktal/zrssl/libzrsslinit.so
    tiktal/_lib/tiktal/zrcurl/libcurlimpl.so

TIKTAL_BUILD_DIR names a configured CMake build tree, whose built files are taken as they are, or a
folder that is none yet (missing or empty), where CMake configures and builds the three libraries
from ../ first. Such a wheel is tagged for the platform (py3-none-linux_x86_64, say).
"""
import os
import re
import runpy
import shutil
import subprocess
from pathlib import Path

import setuptools
from setuptools import setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

SOURCE_TREE = Path(__file__).resolve().parent.parent
GENERATOR = SOURCE_TREE / "tools" / "codegen" / "gen.py"
TABLES = SOURCE_TREE / "src" / "tables"
BUILD_DIR = os.environ.get("TIKTAL_BUILD_DIR", "")
# The files a wheel carries, under tiktal/_lib: the library, and its shared directory "tiktal".
LIBRARY = "libtiktal.so.0"
BUNDLED = (LIBRARY, "tiktal/zrssl/libzrsslinit.so", "tiktal/zrcurl/libcurlimpl.so")
WORK_FOLDER = "python-wheel"  # setuptools' folder inside TIKTAL_BUILD_DIR


def generated_files():
    """{file name in tiktal/: text} of the generated modules, from tools/codegen/gen.py run on the tables."""
    if not GENERATOR.is_file() or not TABLES.is_dir():
        raise SystemExit(f"tiktal: build the package inside the libtiktal source tree: it needs {GENERATOR} "
                         f"and {TABLES}")
    generator = runpy.run_path(str(GENERATOR), run_name="tiktal_codegen")
    return generator["gen_python_files"](str(TABLES), version())


def cmake(*arguments):
    subprocess.run(["cmake", *arguments], check=True)


def built_tree(folder):
    """The CMake build tree `folder`: configured and built here first when it is none yet."""
    if not (folder / "CMakeCache.txt").is_file():
        if any(path.name != WORK_FOLDER for path in folder.iterdir()):
            raise SystemExit(f"tiktal: TIKTAL_BUILD_DIR={folder} is neither a CMake build tree nor empty")
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        cmake("-S", str(SOURCE_TREE), "-B", str(folder), *generator, "-DCMAKE_BUILD_TYPE=Release",
              "-DTIKTAL_TESTS=OFF", "-DTIKTAL_BENCH=OFF")
        cmake("--build", str(folder), "--target", "tiktal", "tiktal_zrsslinit", "tiktal_curlimpl")
    return folder


def bundled_files(folder):
    """{path under tiktal/_lib: file of the build tree} for the libraries the wheel carries."""
    cache = (folder / "CMakeCache.txt").read_text(encoding="utf-8")
    found = re.search(r"^TIKTAL_SHARED_DIR_BUILD:INTERNAL=(.*)$", cache, re.MULTILINE)
    shared = Path(found.group(1)) if found else folder / "shared"
    files = {name: shared / Path(name).relative_to("tiktal") for name in BUNDLED[1:]}
    files[LIBRARY] = folder / LIBRARY
    for path in files.values():
        if not path.is_file():
            raise SystemExit(f"tiktal: {path} is missing: build the library in {folder} first")
    return files


# The modules gen.py writes (gen_python_files).
GENERATED = ("_attributes.py", "status.py", "_version.py")


class BuildPyWithAttributes(build_py):
    """build_py that also writes the generated modules into the build folder, and with
    TIKTAL_BUILD_DIR set copies the libraries into tiktal/_lib."""

    def run(self):
        super().run()
        package = Path(self.build_lib) / "tiktal"
        self.announce(f"generating {', '.join(GENERATED)} in {package} from {TABLES}", level=2)
        if not self.dry_run:
            package.mkdir(parents=True, exist_ok=True)
            for name, text in generated_files().items():
                (package / name).write_text(text, encoding="utf-8")
            self.bundle()

    def bundle(self):
        if not BUILD_DIR:
            return
        lib = Path(self.build_lib) / "tiktal" / "_lib"
        for name, source in bundled_files(built_tree(Path(BUILD_DIR).resolve())).items():
            self.announce(f"bundling {source} as {lib / name}", level=2)
            (lib / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(source, lib / name)  # the file a link names

    def get_outputs(self, include_bytecode=True):
        package = Path(self.build_lib) / "tiktal"
        generated = [package / name for name in GENERATED] + [package / "_lib" / name for name in BUNDLED if BUILD_DIR]
        return super().get_outputs(include_bytecode) + [str(path) for path in generated]


class Distribution(setuptools.Distribution):
    """With the libraries bundled, the package is installed as a native one is (into platlib)."""

    def has_ext_modules(self):
        return bool(BUILD_DIR)


class BdistWheel(bdist_wheel):
    """A wheel that carries the libraries is one of the platform's, for any Python 3: the package
    itself calls them through ctypes."""

    def get_tag(self):
        python, abi, platform = super().get_tag()
        return ("py3", "none", platform) if BUILD_DIR else (python, abi, platform)


def version():
    text = (SOURCE_TREE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(tiktal VERSION (\d+(?:\.\d+)*)", text)
    if not found:
        raise SystemExit(f"tiktal: no version in {SOURCE_TREE / 'CMakeLists.txt'}")
    return found.group(1)


def work_folders():
    """With TIKTAL_BUILD_DIR, setuptools works in a folder of that tree, not in python/: a build
    that bundles and one that does not never share (or race for) the files of either."""
    if not BUILD_DIR:
        return {}
    work = Path(BUILD_DIR).resolve() / WORK_FOLDER
    work.mkdir(parents=True, exist_ok=True)
    return {"build": {"build_base": str(work)}, "egg_info": {"egg_base": str(work)}}


setup(version=version(), cmdclass={"build_py": BuildPyWithAttributes, "bdist_wheel": BdistWheel},
      distclass=Distribution, options=work_folders())
