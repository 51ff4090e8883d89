#!/usr/bin/env bash
# Runs a job on the simulated programmer: scripts/run.sh [progsim options]
# (without options: the sample job on four sockets).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" >&2
out=${ZORV_BUILD_ROOT:-$root/out}
if [ ! -f "$out/host/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$out/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$out/host" -j "$(nproc)" --target progsim >/dev/null
exec "$out/host/sim/progsim/progsim" "$@"
