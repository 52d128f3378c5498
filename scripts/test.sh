#!/usr/bin/env bash
# Setup, build, a throwaway PostgreSQL, and every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

build="$root/build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --parallel "$(nproc)"

. scripts/pg.sh
pg_start

export QT_QPA_PLATFORM=offscreen
export LUMORA_REQUIRE_PG=1
status=0
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)") || status=$?
exit $status
