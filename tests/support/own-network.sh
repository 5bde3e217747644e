#!/usr/bin/env bash
# Runs a test in a network namespace of its own with only its loopback up: the fixed browser-care
# ports it opens are its own there, whether the user's app or another test holds them outside.
# Root keeps its identity (tests drop from it to other users); anyone else becomes root of a user
# namespace of their own, which any user may make.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  own=(unshare --net)
else
  own=(unshare --map-root-user --net)
fi
exec "${own[@]}" -- sh -c '/usr/sbin/ip link set lo up && exec "$@"' sh "$@"
