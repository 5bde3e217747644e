#!/usr/bin/env bash
# Makes the Debian package from the start command's optimised build, installs it as a user would
# (root only) and checks what the desktop, the browsers and systemd read from it, then starts the
# installed app until its first frame. The package is purged again whatever happens.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Das Paket lässt sich nur als root zur Probe installieren." >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' kestrane 2>/dev/null | grep -q "install ok installed"; then
  echo "Kestrane ist auf diesem Rechner schon installiert; die Probe würde es entfernen." >&2
  exit 1
fi

out="$(mktemp -d)"
cleanup() {
  dpkg --purge kestrane >/dev/null 2>&1 || true
  rm -rf "$out"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
# apt reads a local package only by a path it recognises as one.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$out"/kestrane_*.deb >/dev/null

fail() {
  echo "Paketprüfung: $*" >&2
  exit 1
}
programs=/usr/lib/kestrane
for program in Kestrane KestraneHelper KestraneSafari KestraneWidget KestranePurge; do
  [ -x "$programs/$program" ] || fail "$programs/$program fehlt"
done
[ "$(readlink -f /usr/bin/kestrane)" = "$programs/Kestrane" ] || fail "/usr/bin/kestrane zeigt nicht auf die App"
# The programs that link the engine load its image codec from their own folder, never from a
# folder of the machine that built them.
codec="$programs/libkestrane-imagecodec.so"
[ -f "$codec" ] || fail "$codec fehlt"
unresolved="$(ldd "$codec" | grep "not found" || true)"
[ -z "$unresolved" ] || fail "$codec findet nicht alle seine Bibliotheken: $unresolved"
# The programs ship stripped: their debug information stays in the build.
for program in Kestrane KestraneHelper KestraneSafari KestraneWidget KestranePurge libkestrane-imagecodec.so; do
  if readelf -S --wide "$programs/$program" | grep -qE ' \.(debug_[a-z_]+|symtab) '; then
    fail "$programs/$program trägt noch Symbole oder Debug-Informationen"
  fi
done
for program in Kestrane KestraneHelper KestraneSafari KestraneWidget KestranePurge; do
  runpath="$(readelf -d "$programs/$program" | sed -n 's/.*Library r[un]*path: \[\(.*\)\]/\1/p')"
  case "$runpath" in
    "" | '$ORIGIN') ;;
    *) fail "$programs/$program sucht Bibliotheken in „$runpath“" ;;
  esac
done

applications=/usr/share/applications
desktop-file-validate "$applications/app.kestrane.Kestrane.desktop" "$applications/app.kestrane.Kestrane.Widget.desktop"
grep -qx "Exec=/usr/bin/kestrane %u" "$applications/app.kestrane.Kestrane.desktop" ||
  fail "der Eintrag startet nicht das installierte Programm"
handler="$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME="$out" XDG_DATA_HOME="$out/data" \
  XDG_CONFIG_HOME="$out/config" xdg-mime query default x-scheme-handler/kestrane)"
[ "$handler" = "app.kestrane.Kestrane.desktop" ] || fail "xdg-mime nennt für kestrane: „$handler“"
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 512x512 scalable; do
  ls /usr/share/icons/hicolor/$size/apps/app.kestrane.Kestrane.* >/dev/null 2>&1 || fail "Symbol $size fehlt"
done

for folder in /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts; do
  manifest="$folder/app.kestrane.kestrane.safari.json"
  python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); sys.exit(m["path"] != sys.argv[2])' \
    "$manifest" "$programs/KestraneSafari" || fail "$manifest nennt nicht das installierte Relais"
done

# An upgrade keeps the manifests an administrator changed: dpkg knows them as configuration files.
conffiles="$(dpkg-query -W -f='${Conffiles}\n' kestrane | awk '{print $1}')"
for folder in /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts; do
  grep -qx "$folder/app.kestrane.kestrane.safari.json" <<<"$conffiles" ||
    fail "$folder/app.kestrane.kestrane.safari.json ist keine Konfigurationsdatei des Pakets"
done

# The toolkit's Wayland plugin (without it the app cannot start on a Wayland-only session) and the
# virtual file system that shows the Trash come with the package unless the administrator declines.
relations="$(dpkg-deb -f "$out"/kestrane_*.deb Depends Recommends | tr ',|' '\n\n' | sed 's/^[A-Za-z-]*: //; s/^ *//; s/ .*//')"
for package in pkexec systemd qt6-wayland gvfs; do
  grep -qx "$package" <<<"$relations" || fail "das Paket hängt nicht von $package ab und empfiehlt es nicht"
done

systemd-analyze verify /usr/lib/systemd/system/app.kestrane.Kestrane.helper.socket \
  /usr/lib/systemd/system/app.kestrane.Kestrane.helper.service
policy=/usr/share/polkit-1/actions/app.kestrane.Kestrane.helper.policy
python3 -c 'import sys, xml.etree.ElementTree as t; a = t.parse(sys.argv[1]).find("action"); sys.exit(a.find("annotate").text != sys.argv[2] or not a.find("message").text)' \
  "$policy" "$programs/KestraneHelper" || fail "$policy nennt nicht den installierten Helfer"

"$root/scripts/first-frame.sh" /usr/bin/kestrane "$out/maps"
# The toolkit's pieces the app loads by name (plugins, QML modules, its German texts), which no
# linked library names, come from packages the package depends on or recommends.
dependencies="$(apt-cache depends --recurse --installed --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances kestrane | sed -n 's/^ *|\{0,1\}\(Pre\)\{0,1\}Depends: <\{0,1\}\([^>]*\)>\{0,1\}$/\2/p')"
recommended="$(apt-cache depends --installed kestrane | sed -n 's/^ *|\{0,1\}Recommends: \(.*\)$/\1/p')"
[ -s "$out/maps" ] || fail "die Dateien der laufenden App ließen sich nicht lesen"
while read -r file; do
  owner="$(dpkg -S "$file" | cut -d: -f1)"
  grep -qx "$owner" <<<"$dependencies"$'\n'"$recommended" || fail "$file kommt aus $owner, von dem das Paket nicht abhängt"
done < <(grep -E '^/usr/(lib/[^/]+/qt6/(plugins|qml)|share/qt6/translations)/' "$out/maps" || true)

# Purging takes every file of the package, and a helper the administrator switched on goes off
# with it, also where systemd is not running (a chroot, an image being built).
installed="$(dpkg -L kestrane)"
wanted=/etc/systemd/system/sockets.target.wants/app.kestrane.Kestrane.helper.socket
wants_there="$([ -d "$(dirname "$wanted")" ] && echo yes || true)"
systemctl enable app.kestrane.Kestrane.helper.socket >/dev/null 2>&1 || fail "der Helfer ließ sich nicht einschalten"
dpkg --purge kestrane >/dev/null
[ ! -e "$wanted" ] && [ ! -L "$wanted" ] || fail "$wanted blieb nach dem Entfernen"
# The folder of the links goes again if the check made it.
[ -n "$wants_there" ] || rmdir "$(dirname "$wanted")" 2>/dev/null || true
while read -r file; do
  if [ -L "$file" ] || { [ -e "$file" ] && [ ! -d "$file" ]; }; then fail "$file blieb nach dem Entfernen"; fi
done <<<"$installed"
