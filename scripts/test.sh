#!/usr/bin/env bash
# Builds the host, sanitizer and PowerPC (big-endian, 32-bit, under qemu-user)
# configurations in parallel and runs every test in each.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh || exit 1

jobs=$(nproc)
out=${ZORV_BUILD_ROOT:-$root/out}
mkdir -p "$out"

configure() {  # name, extra cmake args...
  local name=$1; shift
  cmake -S "$root" -B "$out/$name" -DZORV_WERROR=ON "$@" >"$out/$name.configure.log" 2>&1 ||
    { cat "$out/$name.configure.log"; return 1; }
}

build_and_test() {  # name
  local name=$1
  rm -f "$out/$name.test.log"
  if ! cmake --build "$out/$name" -j "$jobs" >"$out/$name.build.log" 2>&1; then
    echo "[$name] build FAILED"; grep -E "error|Error" -A5 "$out/$name.build.log" | head -60; return 1
  fi
  if ! (cd "$out/$name" && ctest -j "$jobs" --output-on-failure >"$out/$name.test.log" 2>&1); then
    echo "[$name] tests FAILED"
    grep -E "\*\*\*|Failed|Timeout" "$out/$name.test.log" | head -20
    grep -E -B2 -A12 "Failure|FAILED  \]" "$out/$name.test.log" | head -80
    return 1
  fi
  echo "[$name] $(grep -E 'tests passed|tests failed' "$out/$name.test.log" | tail -1)"
}

configure host -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
configure asan -DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON || exit 1
configure ppc -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/powerpc-linux-gnu.cmake" || exit 1

pids=()
for b in host asan ppc; do
  build_and_test "$b" >"$out/$b.summary" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done
for b in host asan ppc; do cat "$out/$b.summary"; done

passed=0; failed=0
for b in host asan ppc; do
  if [ -f "$out/$b.test.log" ]; then
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out/$b.test.log" | tail -1)
    total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    nfail=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
    if [ -n "$line" ]; then passed=$((passed + total - nfail)); failed=$((failed + nfail)); fi
  fi
done
[ $status -eq 0 ] || [ $failed -gt 0 ] || failed=1
echo "$passed passed, $failed failed"
exit $status
