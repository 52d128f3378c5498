#!/usr/bin/env bash
# Release build and every benchmark, on SQLite and on a throwaway PostgreSQL.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
build="$root/build-release"
# Test targets stay configured (modules add their test sources to them); only benchmarks are built.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=ON >/dev/null
targets=$(cmake --build "$build" --target help | grep -o '^bench_[A-Za-z0-9_]*' | grep -v autogen | sort -u)
cmake --build "$build" --parallel "$(nproc)" --target $targets

. scripts/pg.sh
pg_start

export QT_QPA_PLATFORM=offscreen
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
