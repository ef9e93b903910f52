#!/usr/bin/env bash
# Builds the Debian packages (debian/) from the tree as it stands, in a copy of it, with
# dpkg-buildpackage, and checks them with lintian. The packages and the lintian report go into
# OUT_DIR (default build-deb/).
# Usage: scripts/package.sh [OUT_DIR]
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$source/build-deb}" && cd "${1:-$source/build-deb}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files git knows or would take, without build output.
mkdir "$work/tiktal"
(cd "$source" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$source" && xargs -0 cp --parents -t "$work/tiktal" 2>/dev/null || true)

echo "package: building in $work/tiktal"
(cd "$work/tiktal" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} nocheck parallel=$(nproc)" \
  dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || { tail -n 60 "$work/build.log" >&2; exit 1; }
rm -f "$out"/*.deb
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out/"
ls "$out"/*.deb

# Tags are explained in the README; any error fails the build.
lintian --fail-on error,warning --info --suppress-tags-from-file "$source/debian/lintian-explained" \
  "$out"/*.changes | tee "$out/lintian.txt"
