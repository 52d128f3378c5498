#!/usr/bin/env bash
# Setup, build and start the back-office program. Its first start seeds the program folder
# ($LUMORA_HOME, else ~/.local/share/lumora), builds the registry and the demonstration account
# set "演示账套" (SQLite) and shows the login on it. The demonstration set's login: 登录名称 admin,
# 登录密码 demo (Default.ini [Public] DemoAdminPassword when the set is first built).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --parallel "$(nproc)" --target lumora celdor
home=${LUMORA_HOME:-$HOME/.local/share/lumora}
if [ ! -f "$home/DATA/demo.db" ]; then
  echo "First run: the demonstration account set 演示账套 is created in $home."
fi
echo "演示账套 login: 登录名称 admin, 登录密码 demo"
exec ./build/apps/lumora/lumora "$@"
