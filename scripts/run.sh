#!/usr/bin/env bash
# Runs a job on the simulated programmer: scripts/run.sh [progsim options]
# (without options: the sample job on four sockets). Installs and builds only
# what progsim needs, into the host build that scripts/test.sh uses too; the
# build's progress goes to the error stream.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" --host >&2
out=${ZORV_BUILD_ROOT:-$root/out}
# The same configuration as the host build of scripts/test.sh, so that each
# reuses what the other built.
source "$root/scripts/build_flags.sh"
if [ ! -f "$out/host/CMakeCache.txt" ]; then
  echo "run: configuring $out/host" >&2
  cmake -S "$root" -B "$out/host" "${ZORV_HOST_FLAGS[@]}" >&2
fi
cmake --build "$out/host" -j "${ZORV_JOBS:-$(nproc)}" --target progsim >&2
exec "$out/host/sim/progsim/progsim" "$@"
