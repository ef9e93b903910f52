#!/usr/bin/env python3
"""Checks that a library exports exactly the names listed in a file, one name a line: a shared
library's dynamic symbols (--nm), or a Windows DLL's export table (--objdump), whose ordinals must
also be those of the export table (--ordinals src/tables/exports.tsv)."""
import argparse
import re
import subprocess
import sys


def output_of(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def dynamic_symbols(nm, library):
    """The defined code and data symbols, by their nm letters."""
    fields = (line.split() for line in output_of(nm, "-D", "--defined-only", library).splitlines())
    return {f[-1]: None for f in fields if len(f) >= 3 and f[-2] in "TtDdBbRrVvWwiuGgSs"}


def dll_exports(objdump, library):
    """The DLL's exported names with their ordinals, from its export directory."""
    output = output_of(objdump, "-p", library)
    base = re.search(r"^Export Address Table -- Ordinal Base (\d+)$", output, re.M)
    table = output.split("[Ordinal/Name Pointer] Table", 1)
    exported = {}
    for line in table[1].splitlines()[1:] if base and len(table) == 2 else []:
        match = re.match(r"\s*\[\s*(\d+)\] (\S+)$", line)
        if not match:
            break
        exported[match.group(2)] = int(base.group(1)) + int(match.group(1))
    return exported


def table_ordinals(path):
    """Ordinal by name of the rows of exports.tsv that have one."""
    with open(path, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if not line.startswith("#")]
    return {row[1]: int(row[0]) for row in rows if len(row) > 1 and row[0].isdigit()}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    tool = parser.add_mutually_exclusive_group(required=True)
    tool.add_argument("--nm")
    tool.add_argument("--objdump")
    parser.add_argument("--library", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--ordinals", help="exports.tsv, whose ordinals a DLL must have")
    args = parser.parse_args()

    exported = dynamic_symbols(args.nm, args.library) if args.nm else dll_exports(args.objdump, args.library)
    problems = []
    for name, ordinal in sorted(table_ordinals(args.ordinals).items()) if args.objdump and args.ordinals else []:
        if exported.get(name, ordinal) != ordinal:
            problems.append(f"ordinal: {name} has {exported[name]}, the table says {ordinal}")
    with open(args.expected, encoding="utf-8") as f:
        expected = {line.strip() for line in f if line.strip()}
    problems += [f"missing: {name}" for name in sorted(expected - set(exported))]
    problems += [f"extra: {name}" for name in sorted(set(exported) - expected)]
    for problem in problems:
        print(problem)
    print(f"{len(exported)} exported, {len(expected)} expected")
    return 1 if problems or not expected else 0


if __name__ == "__main__":
    sys.exit(main())
