#!/usr/bin/env bash
# Shows that the build keeps the layers of the engine and of the app: every probe that includes an
# upper folder from a lower one fails to compile, and control probes that include downward compile.
# An include by a path that leaves its folder ("../cleanup/ScanJob.h", "a/../b.h") or by an
# absolute path would find its file beside the including one and bypass the include roots: it is
# refused everywhere.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-layers}"

failed=0
relative=$(cd "$root" && grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' \
  --include='*.cpp' --include='*.mm' '^[[:space:]]*#[[:space:]]*(include|include_next|import)[[:space:]]*[<"](([^">]*/)?\.\.([/">])|/)' \
  engine platform shared app helper purge widgets safari tests bench 2>/dev/null)
if [ -n "$relative" ]; then
  echo "FAIL  includes by a path that leaves their folder (include from the source root instead):"
  sed 's/^/      /' <<<"$relative"
  failed=1
else
  echo "ok    no include leaves its folder by a relative or absolute path"
fi

cmake -S "$root" -B "$build" -G Ninja -DKESTRANE_LAYER_PROBES=ON -DKESTRANE_BUILD_TESTS=OFF >/dev/null || exit 1

# An include of an app module that the including module's library does not link, named by file:
# the build refuses it too, this says where. Each module's library sees the app folders held by the
# layer roots among its include folders.
upward=0
for list in "$build"/layer_probes/app/*.txt; do
  [ -e "$list" ] || continue
  library=$(basename "$list" .txt)
  folder=$(ls "$build/layers/$library/app")
  seen=" $(grep '/layers/' "$list" | while read -r dir; do ls "$dir/app" 2>/dev/null; done | tr '\n' ' ')"
  while IFS=: read -r file line include; do
    module=$(sed -E 's#.*[<"]app/([^/">]+)/.*#\1#' <<<"$include")
    if [[ "$seen" != *" $module "* ]]; then
      echo "FAIL  ${file#"$root"/}:$line includes app/$module, which $library does not link"
      upward=1
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]app/[^/">]+/' \
    "$root/app/$folder")
done
if [ $upward -eq 0 ]; then
  echo "ok    every app module includes only the modules its library links"
else
  failed=1
fi

targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(layer_probe_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
# All probes in one run (most fail, so it keeps going); a probe built when its object file exists.
# shellcheck disable=SC2086
output=$(ninja -C "$build" -k 0 $targets 2>&1)
built() { [ -n "$(find "$build/CMakeFiles/$1.dir" -name '*.o' 2>/dev/null)" ]; }
# The first error of a probe's compiler run, from the block ninja printed for it.
reason() {
  awk -v object="CMakeFiles/$1.dir/" '/^FAILED: / { inside = index($0, object) > 0; next }
    inside && /(fatal )?error: / { sub(/^.*(fatal )?error: /, ""); print; exit }' <<<"$output"
}
for control in $(grep '^layer_probe_control' <<<"$targets"); do
  if built "$control"; then
    echo "ok    $control builds"
  else
    echo "FAIL  $control does not build: $(reason "$control")"; failed=1
  fi
done
for probe in $(grep -v '^layer_probe_control' <<<"$targets"); do
  why=$(reason "$probe")
  if built "$probe"; then
    echo "FAIL  $probe builds although it includes an upper folder"; failed=1
  elif [[ "$why" == *"No such file or directory"* ]]; then
    echo "ok    $probe fails: $why"
  else
    echo "FAIL  $probe fails for another reason than the unseen header: $why"; failed=1
  fi
done
exit $failed
