#!/usr/bin/env bash
# Builds Kestrane with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"

build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON -DKESTRANE_WERROR=ON
cmake --build "$build" --parallel "$(nproc)"
# The layers hold: a probe that includes an upper engine folder from a lower one must not build.
"$root/scripts/check-layers.sh" "$root/build-layers"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
if [ "$(id -u)" -eq 0 ]; then
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600
else
  # Tests that need root (labelled "root") cannot run here: say which ones are left out.
  echo "Not run without root (label \"root\"):"
  ctest -N -L root | sed -n 's/^ *Test *#[0-9]*: /  /p'
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE root
fi
