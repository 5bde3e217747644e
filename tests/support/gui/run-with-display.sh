#!/usr/bin/env bash
# Runs a view test with its own X server (Mesa's software OpenGL) and its own D-Bus session,
# so tests running side by side never share a display, a bus or a single-instance socket.
set -euo pipefail
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 5 -screen 0 1920x1200x24 -nolisten tcp 5>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r number <"$fifo"
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
# The app draws its own dark look; the desktop's theme plugins must not add theirs.
export QT_QPA_PLATFORMTHEME=""
# Many German users run an English session: the views are read under one, and must still show
# German dates, times, durations and percentages.
unset LC_ALL LC_TIME LC_NUMERIC LC_MONETARY LC_MESSAGES
export LANG=en_US.UTF-8
# The OpenGL driver is unloaded at exit, so what it keeps cannot be told from a leak of ours; the
# engine's own tests keep leak checking.
# xkbcommon copies X atom names with strndup from buffers without a terminator, which the strict
# string check reports although strndup stops at its length.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:strict_string_checks=0"
dbus-run-session -- "$@"
