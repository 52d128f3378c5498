#!/usr/bin/env bash
# Setup, build and start the back-office program. Its first start seeds the program folder
# ($LUMORA_HOME, else ~/.local/share/lumora), builds the registry and the demonstration account
# set "演示账套" (SQLite) and shows the login on it (administrator "admin").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --parallel "$(nproc)" --target lumora celdor
exec ./build/apps/lumora/lumora "$@"
