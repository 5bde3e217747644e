#!/usr/bin/env bash
# Prints and checks the sizes a maintainer can carry, in the product's own code (tests/ and bench/
# aside): no source file over 800 lines, no function over 120 (lengths from universal-ctags), the
# scan context's header reaching at most 25 product sources through its includes, and no thread
# made outside platform/ and app/platform/ (std::thread, std::jthread, QThread, QThreadPool; comments
# aside): work runs on the platform's worker pool or on a dedicated thread that says why; no
# write-all loop, digest call, UUID checker, temporary-name maker or atomic file writer outside the
# one place each is made; no struct outside platform/ that holds a device and an inode of its own; no
# view outside app/kit with a literal font size, margin, spacing, padding or radius.
# `--report` prints the same and always succeeds.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" || exit 1

report=0
case "${1:-}" in
  --report) report=1 ;;
  "") ;;
  *) echo "usage: $0 [--report]" >&2; exit 2 ;;
esac

largestFile=800
largestFunction=120
largestReach=25
failed=0
folders=()
for folder in engine platform app shared helper purge widgets safari; do
  [ -d "$folder" ] && folders+=("$folder")
done
# Prints the findings under a heading, or that there are none.
verdict() {
  local findings="$1" good="$2" bad="$3"
  if [ -z "$findings" ]; then
    echo "ok    $good"
  else
    echo "FAIL  $bad:"
    sed 's/^/      /' <<<"$findings"
    failed=1
  fi
}

files=$(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
  -o -name '*.mm' -o -name '*.qml' -o -name '*.js' \) | sort)
long=$(xargs -r wc -l <<<"$files" | awk -v most=$largestFile '$2 != "total" && $1 > most { print $2 ": " $1 " lines" }')
verdict "$long" "no source file over $largestFile lines" "source files over $largestFile lines"

# Each function definition's first and last line (the end field), members defined in a class too.
functions=$(grep -E '\.(h|hpp|c|cc|cpp|mm)$' <<<"$files" | ctags -L - --languages=C,C++ --map-C++=+.h --map-C++=+.mm \
  --kinds-C=f --kinds-C++=f --fields=+ne -o - 2>/dev/null | awk -F'\t' -v most=$largestFunction '{
    line = ""; end = ""
    for (i = 4; i <= NF; ++i) {
      if ($i ~ /^line:/) line = substr($i, 6)
      if ($i ~ /^end:/) end = substr($i, 5)
    }
    if (line != "" && end != "" && end - line + 1 > most) print $2 ":" line ": " $1 ", " end - line + 1 " lines"
  }')
verdict "$functions" "no function over $largestFunction lines" "functions over $largestFunction lines"

# How many product sources the scan context's header reaches, through every header on the way.
reach="$root/scripts/include-reach.sh"
header=engine/cleanup/ScanContext.h
if [ -x "$reach" ]; then
  reached=$("$reach" "$header" | tail -n 1 | grep -oE '[0-9]+' | head -n 1)
  if [ -z "$reached" ]; then
    echo "FAIL  $header: $reach gave no count"; failed=1
  elif [ "$reached" -gt $largestReach ]; then
    echo "FAIL  $header reaches $reached product sources, more than $largestReach"; failed=1
  else
    echo "ok    $header reaches $reached product sources, at most $largestReach"
  fi
else
  echo "FAIL  $header: its reach is not measured ($reach is missing)"; failed=1
fi

# Threads made by hand, in code only: comments go, strings stay empty (a text may name a thread).
threads=$(grep -vE '^(platform|app/platform)/' <<<"$files" | grep -E '\.(h|hpp|c|cc|cpp|mm)$' | tr '\n' '\0' |
  xargs -0 -r perl -I"$root/scripts" -MCodeText=read_code -e '
    for my $file (@ARGV) {
      my (undef, $code) = read_code($file);
      my $line = 0;
      for (split /\n/, $code, -1) {
        ++$line;
        next unless /\bstd::(?:j?thread)\b|\bQThread(?:Pool)?\b/;
        s/^\s+|\s+$//g;
        print "$file:$line: $_\n";
      }
    }')
verdict "$threads" "no thread is made outside platform/ and app/platform/" \
  "threads made outside platform/ and app/platform/ (use the worker pool or a dedicated thread)"

# Pieces that have one home each, in code only (comments go, strings stay empty): a write-all loop
# (a `::write(` or `::pwrite(` inside a loop or in a loop's condition) outside platform/, whose
# writeFully serves; a SHA or EVP digest call outside engine/foundation/Digest.cpp; a UUID checker
# (a test for the dashes at 8, 13, 18 and 23) outside platform/Uuid.cpp. The
# history's packed ids read a UUID's text into its 16 bytes, which the checker does not give.
# A temporary-name maker: a random engine or the random device of the standard library outside
# platform/, where RandomBytes, Uuid and AtomicFile draw names from the kernel's source. An atomic
# file writer of its own: a rename that replaces its target (rename, renameat, renameat2 but in the
# exclusive rename, std::filesystem::rename, replaceAtomically, Qt's QSaveFile) outside
# platform/AtomicFile.cpp and platform/AtomicReplace.cpp: a file written anew goes through
# AtomicFile, and every other move in the suite renames without replacing (renameExclusively).
pieces=$(grep -E '\.(h|hpp|c|cc|cpp|mm)$' <<<"$files" | tr '\n' '\0' |
  xargs -0 -r perl -I"$root/scripts" -MCodeText=read_code -e '
    for my $file (@ARGV) {
      my (undef, $code) = read_code($file);
      my $lineAt = sub { 1 + (substr($code, 0, $_[0]) =~ tr/\n//) };
      my $say = sub { my ($at, $what) = @_; print "$file:", $lineAt->($at), ": $what\n" };
      if ($file !~ m{^platform/}) {
        # Each open brace remembers whether it opened a loop; a statement is the text since the
        # last brace or semicolon (a for header keeps its semicolons inside its parentheses).
        my @loops; my $statement = ""; my $depth = 0;
        while ($code =~ /\G(?:(\()|(\))|(\{)|(\})|(;)|([^(){};]+))/gc) {
          my ($at, $open, $close, $begin, $end, $semicolon, $other) = ($-[0], $1, $2, $3, $4, $5, $6);
          if (defined $open) { ++$depth; $statement .= "("; }
          elsif (defined $close) { --$depth if $depth > 0; $statement .= ")"; }
          elsif (defined $begin || defined $end || (defined $semicolon && $depth == 0)) {
            my $loop = $statement =~ /\b(?:for|while|do)\b/ ? 1 : 0;
            if ($statement =~ /(?<![\w>:])::p?write\s*\(/ && ($loop || grep { $_ } @loops)) {
              $say->($at, "a write-all loop (use writeFully of platform/FullRead.h)");
            }
            push @loops, $loop if defined $begin;
            pop @loops if defined $end;
            $statement = ""; $depth = 0;
          } else { $statement .= defined $semicolon ? ";" : $other; }
        }
        pos($code) = undef;
      }
      if ($file ne "engine/foundation/Digest.cpp") {
        while ($code =~ /\b(?:EVP_\w+|SHA(?:1|224|256|384|512)(?:_\w+)?)\s*\(/g) {
          $say->($-[0], "a digest call (use engine/foundation/Digest.h)");
        }
      }
      if ($file !~ m{^platform/Uuid\.(?:cpp|h)$} && $file ne "engine/history/HistoryItems.cpp") {
        while ($code =~ /\b8\b[^\n;]*\b13\b[^\n;]*\b18\b[^\n;]*\b23\b/g) {
          $say->($-[0], "a UUID checker (use Uuid::isText of platform/Uuid.h)");
        }
      }
      if ($file !~ m{^platform/}) {
        while ($code =~ /\b(?:mt19937(?:_64)?|minstd_rand0?|ranlux(?:24|48)(?:_base)?|knuth_b|default_random_engine|random_device)\b/g) {
          $say->($-[0], "a temporary-name maker (use RandomBytes, Uuid::make or AtomicFile of platform/)");
        }
      }
      if ($file !~ m{^platform/(?:AtomicFile\.cpp|AtomicReplace\.(?:cpp|h))$}) {
        while ($code =~ /(?<![\w.>:])(?:(?:std::|(?:std::)?filesystem::|fs::|::)rename|(?:::)?renameat(2?))\s*\(|\breplaceAtomically(?:At)?\s*\(|\bQSaveFile\b/g) {
          next if defined $1 && $1 ne "" && $file eq "platform/ExclusiveRename.cpp";
          $say->($-[0], "an atomic file writer of its own (use AtomicFile of platform/AtomicFile.h)");
        }
      }
    }')
verdict "$pieces" "no write-all loop, digest call, UUID checker, temporary-name maker or atomic file writer outside its one home" \
  "pieces made again outside their one home"

# Identity structs, in code only (comments go, strings stay empty): a struct or class outside
# platform/ with a device and an inode field of its own (an integer named device or dev, st_dev or a
# dev_t; one named inode or ino, st_ino or an ino_t) says again which file an entry is, where
# FileIdentity of platform/FileStatus.h serves, held by a record that holds more. The walkers'
# records of an entry, FolderEntry and WalkedFile, keep the kernel's unsigned device among their
# other facts (the duplicate finder copies them by the million into its columns) and give the
# identity through FolderEntry::identity().
identities=$(grep -vE '^platform/' <<<"$files" | grep -E '\.(h|hpp|c|cc|cpp|mm)$' | tr '\n' '\0' |
  xargs -0 -r perl -I"$root/scripts" -MCodeText=read_code -e '
    my %records = ("engine/foundation/FolderEntry.h" => "FolderEntry", "engine/storage/WalkedFile.h" => "WalkedFile");
    my $integer = qr/\b(?:(?:std::)?u?int(?:8|16|32|64)_t|unsigned|long|int|dev_t|ino_t|size_t)\b/;
    for my $file (@ARGV) {
      my (undef, $code) = read_code($file);
      while ($code =~ /(?<!\benum)\s\b(?:struct|class)\s+(\w+)[^;{}()]*\{/g) {
        my ($name, $at) = ($1, $-[0] + 1);
        pos($code) = $+[0];
        next if ($records{$file} // "") eq $name;
        # The body at its own level: a nested body is left out, and ends a statement unless an
        # initializer list goes on after it.
        my ($depth, $i, $body) = (1, $+[0], "");
        while ($i < length($code) && $depth > 0) {
          my $c = substr($code, $i++, 1);
          if ($c eq "{") { ++$depth; next }
          if ($c eq "}") { --$depth; $body .= ";" if $depth == 1 && substr($code, $i) !~ /^\s*[,;]/; next }
          $body .= $c if $depth == 1;
        }
        my ($device, $inode) = (0, 0);
        for my $statement (split /;/, $body) {
          $statement =~ s/^\s*(?:(?:public|private|protected)\s*:\s*)+//;
          next if $statement =~ /^\s*(?:using|typedef|friend|return|static_assert)\b/;
          # The type as written, template arguments too (an optional device is one).
          my $typed = ($statement =~ s/=.*//sr) =~ $integer;
          1 while $statement =~ s/<[^<>]*>//g;
          my @declarators = map { (my $d = $_) =~ s/=.*//s; $d } split /,/, $statement;
          next if !@declarators || grep { /[()]/ } @declarators;
          my ($type) = $declarators[0] =~ /^(.*?)\w+\s*(?:\[[^\]]*\])?\s*$/s or next;
          for my $declarator (@declarators) {
            my ($field) = $declarator =~ /(\w+)\s*(?:\[[^\]]*\])?\s*$/ or next;
            $device = 1 if $type =~ /\bdev_t\b/ || ($typed && $field =~ /^(?:st_dev|dev|device)_?$/i);
            $inode = 1 if $type =~ /\bino_t\b/ || ($typed && $field =~ /^(?:st_ino|ino|inode)_?$/i);
          }
        }
        print "$file:", 1 + (substr($code, 0, $at) =~ tr/\n//), ": $name\n" if $device && $inode;
      }
    }')
verdict "$identities" "no struct outside platform/ holds a device and an inode of its own" \
  "structs outside platform/ that hold a device and an inode (use or hold FileIdentity of platform/FileStatus.h)"
# The views' sizes come from the kit's Metrics (its type ramp, spacing and radius steps), so a
# restyle or a change of scale is one file: outside app/kit no view binds a font size, margin,
# spacing, padding or radius to a number other than 0 (comments aside). A number that divides
# (`height / 2`, a pill) or that a condition compares with is no size.
sizes=$(grep -E '^app/.*\.qml$' <<<"$files" | grep -v '^app/kit/' | tr '\n' '\0' |
  xargs -0 -r perl -I"$root/scripts" -MCodeText=read_code -e '
    my $property = qr/(?<![\w.])(?:[A-Za-z]\w*\.)*(?:pixelSize|pointSize|(?:left|right|top|bottom)?[mM]argins?|
      (?:row|column)?[sS]pacing|(?:left|right|top|bottom|horizontal|vertical)?[pP]adding|
      (?:corner|topLeft|topRight|bottomLeft|bottomRight)?[rR]adius)\s*:/x;
    for my $file (@ARGV) {
      my (undef, $code) = read_code($file);
      my $line = 0;
      for (split /\n/, $code, -1) {
        ++$line;
        SIZE: while (/$property([^;}\n]*)/g) {
          my $value = $1;
          while ($value =~ /(?<![\w.])(\d+(?:\.\d+)?)(?![\w.])/g) {
            my ($number, $before) = ($1, substr($value, 0, $-[0]));
            next if $number == 0 || $before =~ m{(?:/|[=!]==?|[<>]=?)\s*$};
            (my $shown = $_) =~ s/^\s+|\s+$//g;
            print "$file:$line: $shown\n";
            last SIZE;
          }
        }
      }
    }')
verdict "$sizes" "no view outside app/kit binds a literal size (font, margin, spacing, padding, radius)" \
  "literal sizes in views outside app/kit (use the kit's Metrics)"

if [ $report -eq 1 ]; then
  [ $failed -eq 0 ] || echo "(report only: the findings above do not fail the run)"
  exit 0
fi
exit $failed
