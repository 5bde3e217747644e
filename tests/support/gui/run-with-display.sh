#!/usr/bin/env bash
# Runs a view test with its own X server (Mesa's software OpenGL) and its own D-Bus session,
# so tests running side by side never share a display, a bus or a single-instance socket.
set -euo pipefail
own="$(mktemp -d)"
fifo="$own/display"
mkfifo "$fifo"
Xvfb -displayfd 5 -screen 0 1920x1200x24 -nolisten tcp 5>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$own"' EXIT
read -r number <"$fifo"
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
# Glyphs enter the text atlas in the order of Qt's hashes, whose seed is random in each process,
# and a glyph's place there moves its edge pixels by a shade: a fixed seed draws every run the same,
# so screenshots taken before and after a change compare pixel for pixel.
export QT_HASH_SEED=0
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
# The accessibility bus's launcher puts its socket in the runtime folder (in ~/.cache without one),
# named after the display. A display number freed by a test process that ended is soon another's,
# and the old launcher, ending late, then removes the new one's socket: each session gets a runtime
# folder of its own.
mkdir -m 700 "$own/runtime"
export XDG_RUNTIME_DIR="$own/runtime"
# The session bus starts only the services of the test's own folder: a file manager or a
# notification daemon installed on the machine must not answer a test. The one service it offers
# is the accessibility bus, through which the tests read the app as assistive tools do.
mkdir "$own/services"
if [ -x /usr/libexec/at-spi-bus-launcher ]; then
  printf '[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n' >"$own/services/org.a11y.Bus.service"
fi
cat >"$own/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$own/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-run-session --config-file="$own/session.conf" -- "$@"
