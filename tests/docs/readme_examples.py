#!/usr/bin/env python3
"""Runs the README's examples exactly as written, in order, in one bash (set -euo pipefail) started
in the source folder with HOME a fresh folder and no variable of the project set:

- a ```sh block after a line "<!-- example -->" is run as it stands, a ```python block by python3;
- in a ``` block after a line "<!-- transcript -->", each line "$ COMMAND" is run, and what it
  prints (standard output, then standard error) must be the lines up to the next "$ " line.

usage: readme_examples.py SOURCE_DIR BUILD_DIR. The examples build with `cmake -S . -B build`, so
they run only on the build tree SOURCE_DIR/build (exit 77, skipped, for another)."""
import os
import re
import subprocess
import sys
import tempfile

SKIPPED = 77
BLOCK = re.compile(r"^<!-- (example|transcript) -->\n```([a-z]*)\n(.*?)^```$", re.M | re.S)


def transcript(text):
    """The check of each "$ COMMAND" of a transcript block, as bash."""
    script, command, expected = [], None, []

    def flush():
        if command is None:
            return
        script.append(f"__check {shell_word(command)} <<'__EXPECTED__'\n" + "".join(expected) + "__EXPECTED__\n")

    for line in text.splitlines(keepends=True):
        if line.startswith("$ "):
            flush()
            command, expected = line[2:].rstrip("\n"), []
        else:
            expected.append(line)
    flush()
    return "".join(script)


def example(language, text):
    return f"python3 - <<'__PYTHON__'\n{text}__PYTHON__\n" if language == "python" else text


def shell_word(text):
    return "'" + text.replace("'", "'\\''") + "'"


PRELUDE = r"""set -euo pipefail
failures=0
trap 'scripts/try.sh stop >/dev/null 2>&1 || true' EXIT
__check() {  # runs "$1"; what it prints must be standard input
  local actual
  actual=$(eval "$1" 2>&1) || true
  if ! diff -u --label expected --label "$1" - <(printf '%s\n' "$actual") >&2; then
    failures=$((failures + 1))
  fi
}
"""


def main():
    source, build = (os.path.realpath(p) for p in sys.argv[1:3])
    if build != os.path.join(source, "build"):
        print(f"skipped: the examples build in {source}/build, not {build}")
        return SKIPPED
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    blocks = BLOCK.findall(readme)
    if not blocks:
        print("README.md marks no example")
        return 1
    script = PRELUDE + "".join(example(language, body) if kind == "example" else transcript(body)
                               for kind, language, body in blocks)
    script += 'echo "$failures transcript(s) differ"; [ "$failures" -eq 0 ]\n'
    with tempfile.TemporaryDirectory(prefix="readme-examples.") as home:
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith(("TIKTAL_", "ZRSHAREDDIR", "ZRROCOAPI", "PYTHONPATH", "LD_LIBRARY_PATH"))}
        environment["HOME"] = home
        return subprocess.run(["bash", "-c", script], cwd=source, env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
