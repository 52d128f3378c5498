#!/usr/bin/env bash
# Setup, build and start the back-office program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --parallel "$(nproc)" --target lumora
exec ./build/apps/lumora/lumora "$@"
