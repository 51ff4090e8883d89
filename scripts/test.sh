#!/usr/bin/env bash
# Builds the host, sanitizer and PowerPC (big-endian, 32-bit, under qemu-user)
# configurations and runs every test in each.
#
# The machine's cores are shared, not multiplied: the three builds draw on
# one pool of $(nproc) jobs (one make job server), then one ctest run
# schedules the tests of all three builds on $(nproc) slots. The host build
# is the one scripts/run.sh builds (the same flags), so neither redoes the
# other's work.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh || exit 1
source "$root/scripts/build_flags.sh"

jobs=${ZORV_JOBS:-$(nproc)}
out=${ZORV_BUILD_ROOT:-$root/out}
builds=(host asan ppc)
mkdir -p "$out"

configure() {  # name, cmake args...
  local name=$1; shift
  cmake -S "$root" -B "$out/$name" "$@" >"$out/$name.configure.log" 2>&1 ||
    { echo "[$name] configure FAILED"; cat "$out/$name.configure.log"; return 1; }
}

configure host "${ZORV_HOST_FLAGS[@]}" || exit 1
configure asan "${ZORV_ASAN_FLAGS[@]}" || exit 1
configure ppc "${ZORV_PPC_FLAGS[@]}" || exit 1

# ---- Alive lines ---------------------------------------------------------------
# The builds and the tests run quietly into their logs; every 30 s a line
# says how far they got.
tick() {  # a function, called every 30 s until stop_ticker
  # The sleep keeps no hold on the output, so that a pipe reading it ends
  # with the script.
  while sleep 30 </dev/null >/dev/null 2>&1; do "$1"; done
}
start_ticker() { tick "$1" & ticker=$!; }
stop_ticker() { kill "$ticker" 2>/dev/null; wait "$ticker" 2>/dev/null; }

build_progress() {  # "test: building: host 45% asan 30% ppc done"
  local line="" b p
  for b in "${builds[@]}"; do
    if [ -f "$out/$b.built" ]; then
      p=done
    else
      # make's "[ 45%] Building ..." or ninja's "[120/400] Building ..."
      p=$(grep -oE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]' "$out/$b.build.log" 2>/dev/null | tail -1)
      p=${p//[][ ]/}
    fi
    line+=" $b ${p:-started}"
  done
  echo "test: building:$line"
}

test_progress() {  # "test: tests: 120/400 finished, 1 failed"
  local last failed
  last=$(grep -oE '^ *[0-9]+/[0-9]+ Test ' "$log" 2>/dev/null | tail -1 | grep -oE '[0-9]+/[0-9]+')
  failed=$(grep -E '^ *[0-9]+/[0-9]+ Test +#' "$log" 2>/dev/null | grep -vc ' Passed ')
  echo "test: tests: ${last:-0} finished, $failed failed"
}

# ---- Build -------------------------------------------------------------------
for b in "${builds[@]}"; do rm -f "$out/$b.built" "$out/$b.test.log" "$out/$b.summary"; done
echo "test: building ${builds[*]} with $jobs jobs (logs: $out/<build>.build.log)"
makefiles=1
for b in "${builds[@]}"; do
  grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$out/$b/CMakeCache.txt" || makefiles=0
done
if [ $makefiles = 1 ]; then
  # One job server for the three: each sub-make takes its jobs from the pool.
  cat >"$out/builds.mk" <<MK
.PHONY: all ${builds[*]}
all: ${builds[*]}
${builds[*]}:
	+@\$(MAKE) --no-print-directory -C "$out/\$@" >"$out/\$@.build.log" 2>&1 && touch "$out/\$@.built"; echo "test: \$@ build finished"
MK
  start_ticker build_progress
  make -k -j "$jobs" -f "$out/builds.mk" all
  stop_ticker
else
  start_ticker build_progress
  for b in "${builds[@]}"; do
    cmake --build "$out/$b" -j "$jobs" >"$out/$b.build.log" 2>&1 && touch "$out/$b.built"
    echo "test: $b build finished"
  done
  stop_ticker
fi
status=0
for b in "${builds[@]}"; do
  if [ ! -f "$out/$b.built" ]; then
    status=1
    { echo "[$b] build FAILED"; grep -E "error|Error" -A5 "$out/$b.build.log" | head -60; } >"$out/$b.summary"
  fi
done

# ---- Tests -------------------------------------------------------------------
# One ctest over the builds that built: their tests are numbered build after
# build, which tells the results apart.
ran=()
for b in "${builds[@]}"; do [ -f "$out/$b.built" ] && ran+=("$b"); done
all="$out/all-tests"
mkdir -p "$all"
: >"$all/CTestTestfile.cmake"
for b in "${ran[@]}"; do echo "subdirs(\"$out/$b\")" >>"$all/CTestTestfile.cmake"; done
log="$out/tests.log"
passed=0; failed=0
if [ ${#ran[@]} -gt 0 ]; then
  echo "test: running the tests of ${ran[*]} with $jobs jobs (log: $log)"
  : >"$log"
  start_ticker test_progress
  (cd "$all" && ctest -j "$jobs" --output-on-failure) >"$log" 2>&1 || status=1
  stop_ticker
  first=1
  for b in "${ran[@]}"; do
    n=$(cd "$out/$b" && ctest -N | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p')
    n=${n:-0}
    last=$((first + n - 1))
    # "  3/120 Test  #17: name ....   Passed    1.2 sec"
    awk -v lo="$first" -v hi="$last" '
      match($0, /Test +#[0-9]+:/) {
        id = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", id); id += 0
        if (id >= lo && id <= hi) print
      }' "$log" >"$out/$b.test.log"
    ok=$(grep -cE 'Test +#[0-9]+: .* Passed' "$out/$b.test.log")
    bad=$((n - ok))
    passed=$((passed + ok)); failed=$((failed + bad))
    if [ $bad -eq 0 ]; then
      echo "[$b] $n tests passed"
    else
      echo "[$b] tests FAILED: $bad of $n"
      grep -vE ' Passed ' "$out/$b.test.log" | head -20
    fi >"$out/$b.summary"
    first=$((last + 1))
  done
  if [ $status -ne 0 ] && [ $failed -gt 0 ]; then
    grep -E -B2 -A12 "Failure|FAILED  \]" "$log" | head -80
  fi
fi
for b in "${builds[@]}"; do [ -f "$out/$b.summary" ] && cat "$out/$b.summary"; done
[ $status -eq 0 ] || [ $failed -gt 0 ] || failed=1
echo "$passed passed, $failed failed"
exit $status
