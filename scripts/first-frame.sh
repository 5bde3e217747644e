#!/usr/bin/env bash
# Starts the given app binary on a virtual X server of its own, with a home, settings and runtime
# folder of its own and its own D-Bus session, and waits until the scene graph reports the first
# frame it rendered. Fails when the app ends before, prints a QML warning, or draws nothing within
# the time limit. Qt's render loop reports each rendered frame in its logging category.
# With a second argument, the files the app has mapped once it drew are written there.
set -euo pipefail
app="$1"
maps="${2:-}"
limit="${KESTRANE_FIRST_FRAME_SECONDS:-120}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
home="$scratch/home"
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.local/state" "$scratch/runtime"
chmod 700 "$scratch/runtime"
log="$scratch/app.log"

started=$(date +%s%N)
env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$scratch/runtime" \
  LANG=C.UTF-8 QT_QPA_PLATFORMTHEME= QT_LOGGING_RULES="qt.scenegraph.time.renderloop.debug=true" \
  setsid xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- "$app" >"$log" 2>&1 &
runner=$!

status=1
for _ in $(seq 1 $((limit * 10))); do
  if grep -q -i "frame rendered" "$log" 2>/dev/null; then
    status=0
    break
  fi
  if ! kill -0 "$runner" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
if [ -n "$maps" ]; then
  : >"$maps"
  for pid in $(ps -o pid= -g "$runner"); do
    if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$app")" ]; then
      awk '$6 ~ /^\// { print $6 }' "/proc/$pid/maps" | sort -u >"$maps"
    fi
  done
fi

# Ends the app, its X server and its bus (one process group of their own) whether or not it drew.
kill -TERM -- "-$runner" 2>/dev/null || true
for _ in $(seq 1 100); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
kill -KILL -- "-$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true

warnings="$(grep -v "^qt.scenegraph" "$log" | grep -E "qrc:/|QML|TypeError|ReferenceError" || true)"
if [ -n "$warnings" ]; then
  echo "Die App meldete beim Start Warnungen ihrer Ansichten:" >&2
  printf '%s\n' "$warnings" >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "Die App hat binnen ${limit} s kein erstes Bild gezeichnet. Das Ende ihrer Ausgabe:" >&2
  grep -v "^qt.scenegraph" "$log" | tail -n 60 >&2
  exit 1
fi
echo "Kestrane hat sein erstes Bild gezeichnet (nach ${elapsed_ms} ms)."
