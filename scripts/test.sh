#!/usr/bin/env bash
# Setup, build, a throwaway PostgreSQL, and every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

# LUMORA_SANITIZE=address builds with AddressSanitizer and UndefinedBehaviorSanitizer in a
# folder of its own (build-asan) and runs the tests there; unset, the usual build.
build="$root/build"
configure=(-DCMAKE_BUILD_TYPE=Debug)
case "${LUMORA_SANITIZE:-}" in
  "") ;;
  address)
    build="$root/build-asan"
    sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    configure+=(-DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="$sanitizers"
                -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" -DLUMORA_BUILD_BENCH=OFF)
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
    ;;
  *)
    echo "LUMORA_SANITIZE: unknown sanitizer '$LUMORA_SANITIZE' (known: address)" >&2
    exit 2
    ;;
esac
cmake -S . -B "$build" -G Ninja "${configure[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"

. scripts/pg.sh
pg_start

export QT_QPA_PLATFORM=offscreen
export LUMORA_REQUIRE_PG=1
status=0
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)") || status=$?
exit $status
