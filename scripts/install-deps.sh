#!/usr/bin/env bash
# Installs every Debian package Kestrane needs to build, test and run, when it is missing, and the
# packages named as arguments (CI's desktop programs, which Kestrane itself does not need).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libsimdjson-dev libicu-dev libfmt-dev libplist-dev libssl-dev libpugixml-dev libsystemd-dev
  libyara-dev libxxhash-dev zlib1g-dev libcurl4-openssl-dev shared-mime-info libsqlite3-dev sqlite3 procps libvips-dev
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-websockets-dev libqt6svg6 qt6-image-formats-plugins
  # qmllint, which checks the views (scripts/check-qml.sh), comes with the QML tools.
  qt6-declarative-dev-tools
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qt5compat-graphicaleffects qml6-module-qttest qml6-module-qtcharts
  # Shaders of the kit's effects are baked when the app is built, not when it starts.
  qt6-shadertools-dev
  # The toolkit's own texts in German.
  qt6-translations-l10n
  # The kit's own folder chooser lists folders with the folder-list module.
  qml6-module-qt-labs-folderlistmodel
  # Pictures of folders and file types where the desktop names no icon theme of its own.
  adwaita-icon-theme
  # The Wi-Fi tests ask a mock NetworkManager on a bus of their own.
  python3-dbusmock
  xvfb xauth libgl1-mesa-dri dbus xdotool pkexec
  # The overview's tiles are read in faces of other line heights than the default one.
  fonts-urw-base35
  # The live app tests read the real app's window through the accessibility bus.
  at-spi2-core
  # The island's live test watches from outside which system files the app opens.
  strace
  # The disk-image test makes an ext4 file system in a file and attaches it to a loop device.
  e2fsprogs mount
  gdu ncdu coreutils trash-cli jdupes rmlint fdupes findimagedupes libvips-tools lsof
  # The malware benchmark scans beside the command-line scanner of the same library.
  yara
  # The readings benchmark measures the disk speed test beside fio's direct transfers.
  fio
  # Keep-awake and screen cleaning on X11: idle time, the pointer nudge, the input lock, the
  # sounds; the covers' tests type into an xterm and split the screen with xrandr.
  libxcb1-dev libxcb-xtest0-dev libxcb-screensaver0-dev qt6-multimedia-dev xterm x11-xserver-utils
  # They ask the server for its cursor and close windows as a window manager does, from Python.
  libx11-6 libxfixes3
  # The browser-care tests and the peer-check benchmark list listening sockets with ss.
  iproute2
  # The notch island: its panel's input shape; its tests run under a window manager, and its
  # window-list benchmark measures beside wmctrl.
  libxcb-shape0-dev openbox wmctrl
  # The widget tests hand a click's link to a handler registered by desktop file (xdg-open); the
  # widget benchmark runs beside xclock.
  xdg-utils x11-apps
  # The app as a native Wayland client; its live test runs weston nested in the test's X server.
  qt6-wayland weston
  git zip unzip ccache clang-format lld
  # The structure check reads each function's first and last line from ctags.
  universal-ctags
  # The installation: the logo drawn as the icon sizes, and the checks CI runs on the installed
  # package (its desktop entries, link handler, units and polkit action).
  librsvg2-bin desktop-file-utils systemd pkexec polkitd
  # cpack reads the package's dependencies from the programs with dpkg-shlibdeps and file.
  dpkg-dev file
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
