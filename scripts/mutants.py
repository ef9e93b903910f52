#!/usr/bin/env python3
"""Measures what the tests catch: makes a seeded sample of small faults ("mutants") in src/, builds
each one incrementally and runs the tests that execute the changed line.

A mutant is killed when a test fails, survives when every test passes (or when no test executes
its line), and times out when the tests take longer than the limit. Mutants that do not compile
are skipped and the next one in the seeded order is taken, so the same seed and the same sources
give the same sample.

Which tests execute which line comes from a coverage build: each test is run alone and gcov's
line counts are recorded. The map is cached by the hash of the tests and sources it was made from.
A line without code of its own (a constant, a table's row, a declaration) is tried against every
test. A forked child that ends with _exit writes no counts, so what only such a child runs counts as
not executed.
"""
import argparse
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
STATUS = re.compile(r"\btiktalerr_(?!warn_)\w+\b")
COMPARISON = re.compile(r"(?<=\s)(==|!=|<=|>=|<|>)(?=\s)")
FLIP = {"==": "!=", "!=": "==", "<": ">=", ">=": "<", ">": "<=", "<=": ">"}
INTEGER = re.compile(r"(?<![\w.])(0x[0-9A-Fa-f]+|\d+)(?=[uUlL]*\b)(?![.\w])")
STATEMENT = re.compile(r"^\s*[A-Za-z_][\w:.\->\[\]]*\s*(\(.*\)|[-+*/|&]?=[^=].*|\+\+|--)\s*;\s*$")
RELATIONAL = re.compile(r"(?<=\s)(<=|>=|<|>)(?=\s)")


def code_part(line):
    """The line with string and character literals blanked and any // comment cut off."""
    blanked = re.sub(r'"(\\.|[^"\\])*"', lambda m: '"' + " " * (len(m.group()) - 2) + '"', line)
    blanked = re.sub(r"'(\\.|[^'\\])+'", lambda m: "'" + " " * (len(m.group()) - 2) + "'", blanked)
    cut = blanked.find("//")
    return blanked if cut < 0 else blanked[:cut]


def condition_span(code, keyword):
    """Start and end of the parenthesised condition after `keyword (` when it closes on this line."""
    match = re.search(r"\b" + keyword + r" \(", code)
    if not match:
        return None
    depth = 0
    for i in range(match.end() - 1, len(code)):
        depth += {"(": 1, ")": -1}.get(code[i], 0)
        if depth == 0:
            return match.end(), i
    return None


def line_mutants(line, statuses):
    """Every mutant of one line as (operator, new line)."""
    code = code_part(line)
    stripped = code.strip()
    if not stripped or stripped.startswith(("#include", "*", "/*")) or "static_assert" in code:
        return
    for m in COMPARISON.finditer(code):
        yield "comparison flipped", line[:m.start()] + FLIP[m.group()] + line[m.end():]
    span = condition_span(code, "if")
    if span:
        start, end = span
        yield "condition inverted", line[:start] + "!(" + line[start:end] + ")" + line[end:]
        if RELATIONAL.search(code[start:end]):
            yield "bound check dropped", line[:start] + "false" + line[end:]
    if not stripped.startswith(("#", "case ", "template")):
        for m in INTEGER.finditer(code):
            base = 16 if m.group().startswith("0x") else 8 if re.match(r"0\d", m.group()) else 10
            value = int(m.group(), base) + 1
            text = {16: hex(value), 8: "0" + format(value, "o"), 10: str(value)}[base]
            yield "constant off by one", line[:m.start()] + text + line[m.end():]
    declaration = re.match(r"[A-Z]\w*\(", stripped)  # a constructor's declaration, not a call
    if STATEMENT.match(code) and not declaration and not stripped.startswith(("return", "else", "throw", "case")):
        yield "statement removed", re.match(r"^\s*", line).group() + ";\n"
    for m in STATUS.finditer(code):
        others = [s for s in statuses if s != m.group()]
        other = others[int(hashlib.sha256(line.encode()).hexdigest(), 16) % len(others)]
        yield "status swapped", line[:m.start()] + other + line[m.end():]


def source_files():
    files = sorted(p for p in (ROOT / "src").rglob("*") if p.suffix in (".cpp", ".h"))
    return [p for p in files if "platform/windows" not in p.as_posix()]


def all_mutants():
    statuses = sorted({s for p in source_files() for s in STATUS.findall(p.read_text())})
    mutants = []
    for path in source_files():
        lines = path.read_text().splitlines(keepends=True)
        for number, line in enumerate(lines, 1):
            for operator, new in line_mutants(line, statuses):
                mutants.append({"file": path.relative_to(ROOT).as_posix(), "line": number,
                                "operator": operator, "old": line.strip(), "new": new.strip(),
                                "text": new})
    return mutants


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def configure(build, flags):
    if not (build / "build.ninja").exists():
        run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DTIKTAL_BENCH=OFF"] + flags, check=True)
    result = run(["cmake", "--build", str(build), "-j", str(os.cpu_count())])
    if result.returncode:
        sys.exit(result.stdout[-4000:] + "\nthe build failed")


def tree_hash():
    """A digest of the tracked files the tests are built from, as they are now."""
    digest = hashlib.sha256()
    tracked = run(["git", "-C", str(ROOT), "ls-files", "src", "tests", "sim", "tools", "runtime", "python",
                   "CMakeLists.txt"], check=True).stdout.split()
    for name in tracked:
        if (ROOT / name).is_file():
            digest.update(name.encode() + (ROOT / name).read_bytes())
    return digest.hexdigest()[:16]


def executed_lines(build, notes=False):
    """{source path: set of executed lines} from the .gcda files the last test left behind, or with
    `notes` {source path: set of lines that have code} from the compiler's .gcno files."""
    files = [str(p) for p in build.rglob("*.gcno" if notes else "*.gcda") if "/src/" in p.as_posix()]
    lines = {}
    if not files:
        return lines
    out = run(["gcov", "--json-format", "--stdout"] + files, cwd=build).stdout
    decoder, at = json.JSONDecoder(), out.find("{")
    while at >= 0:
        doc, end = decoder.raw_decode(out, at)
        at = out.find("{", end)
        for f in doc["files"]:
            name = f["file"]
            if not name.startswith("src/"):
                name = os.path.relpath(os.path.normpath(os.path.join(build, name)), ROOT)
            hit = {ln["line_number"] for ln in f["lines"] if notes or ln["count"] > 0}
            if hit and name.startswith("src/"):
                lines.setdefault(name, set()).update(hit)
    return lines


def clear_counts(build):
    for p in build.rglob("*.gcda"):
        p.unlink()


def coverage_map(build, names, cache):
    """{file: {line: [test names]}}: which tests execute each line of src/, leaving out the tests
    that fail without any mutant."""
    key = tree_hash()
    if cache.exists():
        saved = json.loads(cache.read_text())
        if saved.get("key") == key:
            return saved["map"], saved["failing"]
    cover, failing = {}, []
    for index, name in enumerate(names, 1):
        clear_counts(build)
        if run(["ctest", "--test-dir", str(build), "-R", "^" + re.escape(name) + "$", "--timeout", "300"]).returncode:
            failing.append(name)
            continue
        for path, hit in executed_lines(build).items():
            for line in hit:
                cover.setdefault(path, {}).setdefault(str(line), []).append(name)
        print(f"coverage {index}/{len(names)} {name}", flush=True)
    cache.write_text(json.dumps({"key": key, "map": cover, "failing": failing}))
    return cover, failing


def test_plan(build):
    """Each test's number, its seconds in the last run, and the file it runs when that is built here."""
    listing = json.loads(run(["ctest", "--test-dir", str(build), "--show-only=json-v1"], check=True).stdout)
    costs = {}
    cost_file = build / "Testing" / "Temporary" / "CTestCostData.txt"
    for line in cost_file.read_text().splitlines() if cost_file.exists() else []:
        parts = line.rsplit(" ", 2)
        if len(parts) == 3:
            costs[parts[0]] = float(parts[2])
    plan = {}
    for number, test in enumerate(listing["tests"], 1):
        program = Path(test.get("command", [""])[0])
        built = program.is_relative_to(build) and program.suffix not in (".sh", ".py")
        plan[test["name"]] = (number, costs.get(test["name"], 1.0), program.relative_to(build) if built else None)
    return plan


def outcome_of(build, numbers, limit):
    """Runs the tests given by number: "passed", "failed" with the first that failed, or "timed out"."""
    cmd = ["ctest", "--test-dir", str(build), "-j", "4", "--stop-on-failure", "--timeout", str(limit),
           "-I", "0,0,0," + ",".join(map(str, numbers))]
    try:
        out = run(cmd, timeout=limit).stdout
    except subprocess.TimeoutExpired:
        return "timed out", ""
    failed = re.findall(r"\d+ - (\S+) \((\w+)", out)
    if not failed and ", 0 tests failed" in out:
        return "passed", ""
    if failed and all(kind == "Timeout" for _, kind in failed):
        return "timed out", failed[0][0]
    return "failed", failed[0][0] if failed else "ctest: " + out.strip().splitlines()[-1]


def try_mutant(mutant, build, tests, plan, limit):
    """Builds what the tests run (everything when one of them is a script) and runs the quick tests
    first, the slow ones only when the quick ones pass."""
    path = ROOT / mutant["file"]
    original = path.read_text()
    lines = original.splitlines(keepends=True)
    lines[mutant["line"] - 1] = mutant["text"]
    chosen = [plan[name] for name in tests if name in plan]
    programs = {str(program) for _, _, program in chosen}
    targets = [] if "None" in programs else ["tiktal"] + sorted(programs)
    try:
        path.write_text("".join(lines))
        if run(["ninja", "-C", str(build), "-j", str(os.cpu_count())] + targets).returncode:
            return "not built", ""
        clear_counts(build)
        started = time.time()
        for stage in ([n for n, cost, _ in chosen if cost <= 2], [n for n, cost, _ in chosen if cost > 2]):
            if not stage:
                continue
            left = int(limit - (time.time() - started))
            outcome, by = outcome_of(build, stage, left) if left > 0 else ("timed out", "")
            if outcome != "passed":
                return ("killed" if outcome == "failed" else outcome), by
        return "survived", ""
    finally:
        path.write_text(original)


def describe(mutant):
    return f"{mutant['file']}:{mutant['line']} {mutant['operator']}: {mutant['old']}  =>  {mutant['new']}"


def earlier_outcomes(report):
    """{mutant description: report line} of a report an interrupted run left, to go on from."""
    found = {}
    for line in report.read_text().splitlines() if report.exists() else []:
        match = re.match(r"(killed|survived|timed out) +(.*?)(  \[.*\])?$", line)
        if match:
            found[match.group(2)] = line + "\n"
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=200, help="mutants that build (default 200)")
    parser.add_argument("--limit", type=int, default=300, help="seconds of tests a mutant may take")
    parser.add_argument("--build", default="build-mutants", help="build folder, with line counts")
    parser.add_argument("--report", default="mutants-report.txt")
    parser.add_argument("--resume", action="store_true", help="keep the outcomes the report already has")
    args = parser.parse_args()

    build, report_path = ROOT / args.build, ROOT / args.report
    mutants = all_mutants()
    random.Random(args.seed).shuffle(mutants)
    flags = ["-DCMAKE_BUILD_TYPE=None", "-DCMAKE_C_FLAGS=-O0 --coverage", "-DCMAKE_CXX_FLAGS=-O0 --coverage"] + [
        f"-DCMAKE_{kind}_LINKER_FLAGS=--coverage" for kind in ("EXE", "SHARED", "MODULE")]
    configure(build, flags)
    plan = test_plan(build)
    cover, failing = coverage_map(build, list(plan), build / "line-tests.json")
    code_lines = executed_lines(build, notes=True)
    earlier = earlier_outcomes(report_path) if args.resume else {}

    results, started = [], time.time()
    with open(report_path, "w") as report:
        report.write(f"# mutants of src/, seed {args.seed}, {len(mutants)} candidates\n")
        report.write("".join(f"# left out, fails unchanged: {name}\n" for name in failing))
        for mutant in mutants:
            if len(results) == args.count:
                break
            line = earlier.get(describe(mutant))
            if line is None or (line.startswith("survived") and not has_code(mutant, code_lines)):
                line = outcome_line(mutant, build, cover, code_lines, plan, args.limit)
            if line is None:
                continue
            results.append(line[:9].strip())
            report.write(line)
            report.flush()
            print(f"{len(results)}/{args.count} {line}", end="", flush=True)
        summary = summary_line(results, time.time() - started)
        report.write(summary)
    print(summary, end="")
    run(["cmake", "--build", str(build)])


def summary_line(results, seconds):
    counts = {k: results.count(k) for k in ("killed", "survived", "timed out")}
    caught = (counts["killed"] + counts["timed out"]) / max(1, len(results))
    return (f"# {len(results)} mutants: {counts['killed']} killed, {counts['survived']} survived, "
            f"{counts['timed out']} timed out; caught (killed or timed out) {caught:.1%}; {seconds:.0f} s\n")


def has_code(mutant, code_lines):
    return mutant["line"] in code_lines.get(mutant["file"], ())


def tests_of(mutant, cover, code_lines):
    """The tests that execute the mutant's line; for a line without code of its own (a constant, a
    table's row, a declaration), which any file may use, every test that executes code of src/."""
    if has_code(mutant, code_lines):
        return cover.get(mutant["file"], {}).get(str(mutant["line"]), [])
    return sorted({name for lines in cover.values() for names in lines.values() for name in names})


def outcome_line(mutant, build, cover, code_lines, plan, limit):
    """The report's line for a mutant, or None when it does not build."""
    tests = tests_of(mutant, cover, code_lines)
    outcome, by = ("survived", "no test executes the line") if not tests else try_mutant(
        mutant, build, tests, plan, limit)
    if outcome == "not built":
        return None
    return f"{outcome:9} {describe(mutant)}" + (f"  [{by}]" if by else "") + "\n"


if __name__ == "__main__":
    main()
