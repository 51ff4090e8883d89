#!/usr/bin/env bash
# Runs every fuzz harness of tests/fuzz for SECONDS each (default 600), all
# at the same time, one fuzzing process each. Builds with clang, libFuzzer
# and the sanitizers into out/fuzz (ZORV_FUZZ_JOBS compile jobs, default 4).
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
#
# Per harness, out/fuzz/work/<harness>/ holds the growing corpus, the log
# and findings/ (crash-*, oom-*, timeout-* inputs). The fuzzer keeps going
# after a finding. Once a finding is mended, copy its input into
# tests/fuzz/corpus/<harness>/ so every build's tests replay it; to look at
# one: ZORV_FUZZ_VERBOSE=1 out/fuzz/tests/fuzz/fuzz_replay_<harness> FILE
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-600}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(features image store)
out=$root/out/fuzz

fuzzer_lib=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null | head -1)
if ! command -v clang++ >/dev/null || [ -z "$fuzzer_lib" ]; then
  echo "fuzz: needs clang and its libFuzzer (scripts/setup.sh --fuzz installs them)"
  exit 2
fi

mkdir -p "$out"
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h" "fuzz_replay_$h"); done
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_SANITIZE=ON \
  -DZORV_FUZZ=ON >"$out.configure.log" 2>&1 || { cat "$out.configure.log"; exit 1; }
cmake --build "$out" -j "${ZORV_FUZZ_JOBS:-4}" --target "${targets[@]}" >"$out.build.log" 2>&1 ||
  { grep -E "error" -A5 "$out.build.log" | head -60; exit 1; }

# The features each scheme asks for, found once per run and shared by every
# fuzzing process (the fuzzer's forked jobs start afresh).
export ZORV_FUZZ_NAMES=$out/work/names
rm -rf "$ZORV_FUZZ_NAMES"
mkdir -p "$ZORV_FUZZ_NAMES"

pids=()
for h in "${harnesses[@]}"; do
  work=$out/work/$h
  mkdir -p "$work/corpus" "$work/findings"
  extra=()
  [ "$h" = image ] && extra+=(-max_len=40000)
  (cd "$work" && exec "$out/tests/fuzz/fuzz_$h" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
     -max_total_time="$secs" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 "${extra[@]}" \
     -artifact_prefix="$work/findings/" "$work/corpus" "$root/tests/fuzz/corpus/$h" >"$work/log.txt" 2>&1) &
  pids+=($!)
  echo "fuzz: $h running (pid $!, log $work/log.txt)"
done
for p in "${pids[@]}"; do wait "$p"; done

# What each finding is: the first line of the fault it shows when replayed,
# with addresses and numbers blurred so that repeats of one fault group.
signature() {  # harness, file
  "$out/tests/fuzz/fuzz_replay_$1" "$2" 2>&1 |
    grep -E -A1 "^fuzz: the simulation saw|^fuzz: a saved|SUMMARY: |runtime error:|ERROR: libFuzzer" |
    grep -v -E "^fuzz: the simulation saw|^--" | head -1 | sed -E 's/0x[0-9a-fA-F]+/#/g; s/[0-9]+/N/g'
}

for h in "${harnesses[@]}"; do
  work=$out/work/$h
  last=$(grep -E '^#[0-9]+' "$work/log.txt" | tail -1)
  found=$(find "$work/findings" -type f | wc -l)
  echo "fuzz: $h: ${last:-no figures} | findings: $found"
  for f in "$work/findings"/*; do
    [ -f "$f" ] || continue
    sig=$(signature "$h" "$f")
    echo "${sig:-(no fault when replayed now)}"
  done | sort | uniq -c | sort -rn | sed "s/^/fuzz:   $h /"
done
