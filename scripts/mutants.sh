#!/usr/bin/env bash
# Measures what the tests catch with a seeded sample of mutants of src/ (scripts/mutants.py --help).
#   scripts/mutants.sh [--seed N] [--count N] [--limit SECONDS] [--report FILE]
# Run it on a clean checkout: it changes one source file at a time and puts it back afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec python3 scripts/mutants.py "$@"
