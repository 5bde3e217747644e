#!/usr/bin/env bash
# Shows that the build keeps the engine's layers: every probe that includes an upper folder from a
# lower one fails to compile, and a control probe that includes downward compiles.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-layers}"
cmake -S "$root" -B "$build" -G Ninja -DKESTRANE_LAYER_PROBES=ON -DKESTRANE_BUILD_TESTS=OFF \
  -DKESTRANE_BUILD_APP=OFF >/dev/null || exit 1

failed=0
if ninja -C "$build" layer_probe_control >/dev/null 2>&1; then
  echo "ok    layer_probe_control builds"
else
  echo "FAIL  layer_probe_control does not build"; failed=1
fi
for probe in $(cat "$build/layer_probes/targets.txt"); do
  if output=$(ninja -C "$build" "$probe" 2>&1); then
    echo "FAIL  $probe builds although it includes an upper folder"; failed=1
  else
    echo "ok    $probe fails: $(grep -m1 -o 'fatal error: .*' <<<"$output")"
  fi
done
exit $failed
