#!/usr/bin/env bash
# Shows that the build keeps the layers of the engine and of the app: every probe that includes an
# upper folder from a lower one fails to compile, and control probes that include downward compile;
# every header's and source's includes are read against what its library links.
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
build="$(cd "$build" && pwd)"

# Every header's and source's includes, read against the link graph: a file of a layer may include
# its own folder and the folders of the layers its library links, however deep. The compiler shows
# this only for what a file of that folder compiles; a header that none of them includes is only
# ever compiled above, where more is seen. One line per layer: library, its folder, the folders it
# sees (its own among them), from the include folders CMake gave it and their layer roots, and the
# sources it compiles.
graph=$(for list in "$build"/layer_probes/sees/*.txt; do
  [ -e "$list" ] || continue
  library=$(basename "$list" .txt)
  own=$(cd "$build/layers/$library" && find . -type l | sed 's#^\./##' | head -n 1)
  seen=$(grep "^$build/layers/" "$list" | while read -r dir; do (cd "$dir" && find . -type l | sed 's#^\./##'); done | sort -u | tr '\n' ' ')
  printf '%s\t%s\t%s\t%s\n' "$library" "$own" "$seen" "$(tr '\n' ' ' <"$build/layer_probes/sources/$library.txt")"
done)
# Prints "file:line: include (library does not link its folder)" for each include of a layer the
# file's library does not see and exits 1 if there was one. Arguments are files relative to the
# source root, or "shown=actual" to read a file's text from elsewhere (the probes below).
unseen_includes() {
  (cd "$root" && perl -e '
    my %folderOf; my %sees; my %compiledBy;
    for (split /\n/, shift @ARGV) {
      my ($library, $own, $seen, $sources) = split /\t/;
      $folderOf{$library} = $own;
      $sees{$library}{$_} = 1 for split " ", $seen;
      $compiledBy{$_} = $library for split " ", $sources // "";
    }
    my %libraryOf = reverse %folderOf;
    # The library of a path: the one whose folder is its longest leading part.
    sub owner { my ($path) = @_; my $best = "";
      for my $folder (keys %libraryOf) {
        $best = $folder if index($path, "$folder/") == 0 && length($folder) > length($best);
      }
      return $best eq "" ? undef : $libraryOf{$best}; }
    my $found = 0;
    for my $arg (@ARGV) {
      my ($shown, $actual) = $arg =~ /^(.*?)=(.*)$/ ? ($1, $2) : ($arg, $arg);
      # A source no layer compiles (a program of its own beside a layer) is not judged here.
      my $library = $shown =~ /\.(?:c|cc|cpp|mm)$/ ? $compiledBy{$shown} : owner($shown);
      next unless defined $library;
      open(my $in, "<", $actual) or die "$actual: $!\n";
      while (<$in>) {
        next unless /^\s*#\s*(?:include|include_next|import)\s*[<"]([^">]+)[">]/;
        my $included = $1;
        next unless -f $included;
        my $target = owner($included);
        next if defined $target && $sees{$library}{$folderOf{$target}};
        # The duplicates engine loads the image codec at run time rather than linking it: it sees
        # the codec'"'"'s plain C boundary alone.
        next if $library eq "KestraneEngineDuplicates" && $included eq "engine/duplicates/imagecodec/ImageCodec.h";
        print "$shown:$.: $included ($library does not link ", defined $target ? $folderOf{$target} : "it", ")\n";
        $found = 1;
      }
      close($in);
    }
    exit($found ? 1 : 0);
  ' "$graph" "$@")
}
sources=$(cd "$root" && find engine platform shared app helper purge widgets safari -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.mm' \) | sort)
# shellcheck disable=SC2086
if unseen=$(unseen_includes $sources); then
  echo "ok    every header and source includes only its own folder and the folders its library links"
else
  echo "FAIL  includes of a folder that the including file's library does not link:"
  sed 's/^/      /' <<<"$unseen"
  failed=1
fi
# The text check's own probes: a header of the base that reaches up into the developer clean-up
# (a header no file of the base includes, so no compiler run of the base sees it) must be found, and
# the same header including downward must not.
planted=$(mktemp)
trap 'rm -f "$planted"' EXIT
probe() {
  local expect="$1" include="$2" why
  { cat "$root/engine/foundation/SaturatingSum.h"; echo "#include \"$include\""; } >"$planted"
  why=$(unseen_includes "engine/foundation/SaturatingSum.h=$planted")
  if [ "$expect" = fail ] && [ -n "$why" ]; then
    echo "ok    a header of engine/foundation including $include fails: ${why#*: }"
  elif [ "$expect" = pass ] && [ -z "$why" ]; then
    echo "ok    a header of engine/foundation including $include passes"
  else
    echo "FAIL  a header of engine/foundation including $include should $expect: ${why:-nothing was found}"
    failed=1
  fi
}
probe fail engine/developer/DeveloperCatalog.h
probe fail app/core/AreaInfo.h
probe pass platform/Trash.h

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
