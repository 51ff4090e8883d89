#!/usr/bin/env bash
# Installs what the builds need when it is missing (Debian packages).
#   scripts/setup.sh          the host, sanitizer and PowerPC builds and the
#                             optional libraries (scripts/test.sh)
#   scripts/setup.sh --host   only what the host build needs (scripts/run.sh)
#   scripts/setup.sh --fuzz   the host build and clang with its libFuzzer
#                             (scripts/fuzz.sh)
set -euo pipefail

mode=${1:-}
host_only=0
[ "$mode" = "--host" ] || [ "$mode" = "--fuzz" ] && host_only=1

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
if [ $host_only = 0 ]; then
  # Only the tests use the cross compiler and the emulator.
  command -v powerpc-linux-gnu-g++ >/dev/null || need+=(g++-powerpc-linux-gnu)
  command -v qemu-ppc >/dev/null || need+=(qemu-user)
fi
if [ "$mode" = "--fuzz" ]; then
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

# Optional: the benchmark compares against libfec's Reed-Solomon encoder.
# Looked for once per call of this script, which test.sh makes once a run.
if [ $host_only = 0 ] && [ ! -f /usr/include/fec.h ] && [ "${ZORV_SKIP_OPTIONAL:-}" != 1 ]; then
  $SUDO apt-get install -y -qq libfec-dev >/dev/null 2>&1 || echo "setup: libfec-dev not available (benchmark only)"
fi
