#!/usr/bin/env bash
# Setup, build and start the back-office program. Its first start seeds the program folder
# ($LUMORA_HOME, else ~/.local/share/lumora), builds the registry and the demonstration account
# set "演示账套" (SQLite) and shows the login on it. The demonstration set's login: 登录名称 admin,
# 登录密码 demo (Default.ini [Public] DemoAdminPassword when the set is first built).
#
#   scripts/run.sh --insurance VENDOR [--hang] [--celdor] [program args]
# points [YB] at our fake front end of VENDOR (银海 中软 浙大网新 东软 万达, or yinhai chinasoft insoft
# neusoft wonders), answering from scripts/insurance_demo/ (万达's transaction service is ours too); --hang makes the first settlement answer after
# the call time-out; --celdor starts the point of sale instead.
set -euo pipefail
cd "$(dirname "$0")/.."
vendor="" hang="" program=lumora
original=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --insurance) [ $# -ge 2 ] || { echo "--insurance needs a vendor" >&2; exit 2; }; vendor=$2; shift 2 ;;
    --hang) hang=--hang; shift ;;
    --celdor) program=celdor; shift ;;
    *) break ;;
  esac
done
if [ -z "$vendor" ]; then
  # Without the switch every argument goes to the program, as always.
  set -- ${original[@]+"${original[@]}"}
  hang="" program=lumora
fi
targets=(lumora celdor)
if [ -n "$vendor" ]; then
  read -r -a fakes <<<"$(python3 scripts/insurance_demo.py target "$vendor")"
  targets+=("${fakes[@]}")
fi
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --parallel "$(nproc)" --target "${targets[@]}"
home=${LUMORA_HOME:-$HOME/.local/share/lumora}
if [ ! -f "$home/DATA/demo.db" ]; then
  echo "First run: the demonstration account set 演示账套 is created in $home."
fi
if [ -n "$vendor" ]; then
  LUMORA_FAKE_INSURANCE_DEMO=$(python3 scripts/insurance_demo.py setup --home "$home" --build build --vendor "$vendor" $hang)
  export LUMORA_FAKE_INSURANCE_DEMO
  echo "医保接口 $vendor: our fake front end, answers from $LUMORA_FAKE_INSURANCE_DEMO"
fi
echo "演示账套 login: 登录名称 admin, 登录密码 demo"
case "$vendor" in
  万达|wonders)
    # 万达 asks its transaction service for the person: ours answers while the program runs.
    python3 scripts/insurance_demo.py serve &
    service=$!
    trap 'kill $service 2>/dev/null || true' EXIT
    "./build/apps/$program/$program" "$@"
    ;;
  *) exec "./build/apps/$program/$program" "$@" ;;
esac
