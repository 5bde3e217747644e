#!/usr/bin/env bash
# Builds Kestrane and starts the app; without a display it runs under a virtual X server.
# With --first-frame as the first argument it builds the same way, starts the app headless under
# its own virtual X server and with its own home, and ends once the app has drawn its first frame
# of the main window (the proof that a newcomer's start command gets a window).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

first_frame=0
if [ "${1:-}" = "--first-frame" ]; then
  first_frame=1
  shift
fi

build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  echo "Kestrane wird zum ersten Mal gebaut (in $build). Das dauert einige Minuten; spätere Starts bauen nur, was sich geändert hat."
fi
# The release build keeps the warnings of the test build as errors.
# The package is made from this build, so its paths are the system's (also in an older build folder).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANE_WERROR=ON \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
# The app with the suite's other programs and its icons, all that the package installs.
cmake --build "$build" --parallel "$(nproc)" --target Kestrane KestraneHelper KestraneSafari KestraneWidget \
  KestranePurge KestraneIcons

if [ "$first_frame" -eq 1 ]; then
  exec "$root/scripts/first-frame.sh" "$build/app/Kestrane"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<'TEXT'
Kein Bildschirm gefunden (weder DISPLAY noch WAYLAND_DISPLAY gesetzt): Kestrane läuft jetzt auf
einem virtuellen Bildschirm (Xvfb) und ist hier nicht zu sehen. Um das Fenster zu sehen, starte
dieses Skript in einer grafischen Sitzung oder über "ssh -X".
Beenden: Strg+C in diesem Terminal.
TEXT
  exec xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'echo "Virtueller Bildschirm: DISPLAY=$DISPLAY"; exec "$0" "$@"' "$build/app/Kestrane" "$@"
fi
echo "Kestrane startet. Beenden: über das Menü \"Kestrane\" > \"Beenden\", Strg+Q im Fenster oder Strg+C hier."
exec "$build/app/Kestrane" "$@"
