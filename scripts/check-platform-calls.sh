#!/usr/bin/env bash
# Linux-only calls live in platform/ and app/platform/ alone: everywhere else the engine, the app,
# the shared modules and the deliverables reach the system through those services. Fails on such a
# call in code (comments aside) and names each place; tests/ and bench/ build their fixtures freely.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" || exit 1

folders=()
for folder in engine app shared helper purge widgets safari; do
  [ -d "$folder" ] && folders+=("$folder")
done

find "${folders[@]}" -path app/platform -prune -o -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.mm' \
  -o -name '*.qml' -o -name '*.js' \) -print0 | sort -z | xargs -0 -r perl -I"$root/scripts" -MCodeText=read_code -e '
  my $found = 0;
  for my $file (@ARGV) {
    # Comments go, strings and characters stay; a rename is looked for in the code alone, strings
    # emptied too: a text may say "rename(".
    my ($text, $code) = read_code($file);
    my @code = split /\n/, $code, -1;
    my $line = 0;
    for (split /\n/, $text, -1) {
      ++$line;
      # Every rename goes through the two of platform/: the one that never replaces and the one
      # that replaces atomically. Names that only begin with "rename" are no call of it.
      my $rename = $code[$line - 1] =~ /\b(?:rename|renameat|renameat2)\s*\(|::rename(?:at2?)?\b|\b(?:SYS|__NR)_rename\w*/;
      if ($rename
          || /\b(?:renameat2|ioctl|sysconf|getrandom|O_PATH)\b
           |\b(?:secure_getenv|getenv|qgetenv|qEnvironmentVariable\w*)\s*\(\s*"(?:HOME|TMPDIR|XDG_\w*)"
           |\/(?:proc|sys|dev\/disk)\b/x) {
        s/^\s+|\s+$//g;
        print "$file:$line: $_\n";
        $found = 1;
      }
    }
  }
  exit($found ? 1 : 0);
'
if [ $? -ne 0 ]; then
  echo "Linux-only calls outside platform/ and app/platform/ (above): move them behind a platform service." >&2
  exit 1
fi
