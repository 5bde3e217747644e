#!/usr/bin/env bash
# Proves both README commands: builds the start command's optimised build and starts the app until
# its first frame (and, as root, the installed package made from it), then builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test. Prints each step's wall and
# CPU time at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Wall and CPU seconds (user + system of every finished child) per step, printed on exit.
steps=()
times_file="$(mktemp)"
# CPU seconds of this shell's finished children so far; `times` must run in this shell itself, a
# command substitution's subshell has no children of its own yet.
cpu_seconds() {
  times >"$times_file"
  cpu=$(tail -n 1 "$times_file" | awk '{ t = 0; for (i = 1; i <= NF; ++i) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] } printf "%.0f", t }')
}
step() {
  local name="$1" wall before
  shift
  wall=$(date +%s)
  cpu_seconds
  before=$cpu
  "$@"
  cpu_seconds
  steps+=("$(printf '%-28s wall %5ss  CPU %6ss' "$name" $(($(date +%s) - wall)) $((cpu - before)))")
}
# CI shows only the end of the run: repeat what each failed test reported, briefly, there.
failures() {
  local log="$root/build-test/Testing/Temporary/LastTest.log"
  [ -n "${tests_ran:-}" ] && [ -f "$log" ] || return 0
  grep -q ': Failure$\|^\[  FAILED  \]\|ERROR: AddressSanitizer\|runtime error:' "$log" || return 0
  echo
  echo "Gescheiterte Prüfungen (Auszug):"
  grep -A6 ': Failure$\|ERROR: AddressSanitizer\|runtime error:' "$log" | head -n 60
  grep '^\[  FAILED  \]' "$log" | sort -u | head -n 20
}
summary() {
  local status=$?
  rm -f "$times_file"
  if [ "$status" -ne 0 ]; then failures; fi
  echo
  echo "Zeiten (Wand- und CPU-Zeit je Schritt):"
  printf '  %s\n' "${steps[@]}"
  exit "$status"
}
trap summary EXIT

# A fresh CI machine has an empty compiler cache: filling it only costs time there.
if [ "${CI:-}" = "true" ]; then export CCACHE_DISABLE=1; fi

step "Pakete" "$root/scripts/install-deps.sh"
step "Formatierung" "$root/scripts/check-format.sh"
# Linux-only calls stay in the platform layers.
step "Plattformaufrufe" "$root/scripts/check-platform-calls.sh"
# Outside names stay text: no view shows a bound text in a format the toolkit guesses.
step "Klartext in Ansichten" "$root/scripts/check-plain-text.sh"
# File and function sizes and threads made by hand fail the run; the scan context's reach is
# printed only, until it is within its bound.
step "Struktur" "$root/scripts/check-structure.sh"

# The README's start command, as a newcomer runs it: the optimised build with warnings as errors,
# and the app up to its first frame on a virtual screen.
step "Startbefehl bis erstes Bild" "$root/scripts/run-app.sh" --first-frame
# The Debian package from that build, installed as a user would and started to its first frame;
# installing needs root, and the package is purged again afterwards.
if [ "$(id -u)" -eq 0 ]; then
  step "Paket bis erstes Bild" "$root/scripts/check-package.sh" "$root/build"
else
  echo "Not run without root: the package's installation (scripts/check-package.sh)"
fi
# The view tests once more in that optimised build, on its libraries: the optimiser and the absence
# of the sanitizers change timings and the order in which objects go, which the test build hides.
# The tests that start the real app are left to the test build, whose app they start the same way;
# so are the tools page's, whose Chrome door opens only in a development build (".dev"), which the
# test build is and the start command's is not.
step "Optimierte Ansichtstests bauen" cmake --build "$root/build" --parallel "$(nproc)" --target view_tests
step "Optimierte Ansichtstests" ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)" \
  --timeout 600 -L view -E '/real-app$|^test_app_tools/' $([ "$(id -u)" -eq 0 ] || echo -LE root)

build="$root/build-test"
step "Testbau konfigurieren" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON \
  -DKESTRANE_WERROR=ON
step "Testbau" cmake --build "$build" --parallel "$(nproc)"
# The layers hold: a probe that includes an upper folder of the engine or the app from a lower one
# must not build, and no include leaves its folder by a relative path.
step "Schichtenprüfung" "$root/scripts/check-layers.sh" "$root/build-layers"
# The views read only what their types have: qmllint over every view, against the QML modules
# that build made.
step "Ansichten prüfen (qmllint)" "$root/scripts/check-qml.sh" "$build"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
tests_ran=1
if [ "$(id -u)" -eq 0 ]; then
  step "Tests" ctest --output-on-failure --parallel "$(nproc)" --timeout 600
else
  # Tests that need root (labelled "root") cannot run here: say which ones are left out.
  echo "Not run without root (label \"root\"):"
  ctest -N -L root | sed -n 's/^ *Test *#[0-9]*: /  /p'
  step "Tests" ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE root
fi
