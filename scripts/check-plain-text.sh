#!/usr/bin/env bash
# Names and texts from outside (an app's name, a path, a network's name, a tool's output) are shown as
# written: a toolkit text that guesses its format draws "<b>…" in bold and loads the picture of an
# "<img src=…>", from the network too. Fails, in every view outside app/kit, on a `Text` or `Label`
# whose text is bound to anything but a literal and that does not set `textFormat: Text.PlainText`,
# and on a toolkit control (menu item, button, check box, tooltip, picker, tab, …) showing a text that
# is not a literal: the kit's controls show it plainly. `qsTr("…")` counts as a literal,
# `qsTr("…").arg(x)` does not. Names each place. Checks this checkout, or the tree given.
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 1

folders=()
for folder in app widgets; do
  [ -d "$folder" ] && folders+=("$folder")
done

find "${folders[@]}" -path app/kit -prune -o -type f -name '*.qml' -print0 | sort -z | xargs -0 -r perl -e '
  use strict;
  use warnings;
  # Toolkit types that draw a text they are given with the format guessed.
  my %control = map { $_ => 1 } qw(Button RoundButton ToolButton DelayButton CheckBox RadioButton Switch
    ItemDelegate CheckDelegate RadioDelegate SwitchDelegate SwipeDelegate TabButton MenuItem MenuBarItem
    ToolTip ComboBox Action GroupBox Dialog Menu);
  my %text = map { $_ => 1 } qw(Text Label);
  # The properties whose text such a type draws.
  my %shown = (text => 1, title => 1);
  my $string = qr{"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27|`(?:\\.|[^`\\])*`};
  my $literal = qr{^\s*(?:"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27
                         |qsTr\s*\(\s*(?:"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)\s*\))\s*$}x;
  my $one = qr{(?:"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27|qsTr\s*\(\s*(?:"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)\s*\))};
  my $literals = qr{^\s*\[\s*(?:$one\s*(?:,\s*$one\s*)*,?\s*)?\]\s*$};
  my $found = 0;
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!\n";
    local $/;
    my $src = <$in>;
    close($in);
    # Comments go, each keeping its line breaks so line numbers stay; strings stay.
    $src =~ s{(//[^\n]*)|(/\*.*?\*/)|($string)}
             { defined $1 ? "" : defined $2 ? "\n" x ($2 =~ tr/\n//) : $3 }gse;
    # Objects found: type, first line, their own bindings (name => [value, line]).
    my @objects;
    # Open braces: an object (its index in @objects) or -1 for a block of code or a value.
    my @braces;
    my $paren = 0;
    my $len = length($src);
    my $pos = 0;
    my $line = 1;
    my $start = 1;    # at the start of a statement of the innermost object
    while ($pos < $len) {
      my $c = substr($src, $pos, 1);
      if ($c eq "\n") { ++$line; ++$pos; $start = 1 if $paren == 0; next; }
      if ($c =~ /["\x27`]/) {
        substr($src, $pos) =~ /^($string)/ or die "$file:$line: unclosed string\n";
        $line += ($1 =~ tr/\n//);
        $pos += length($1);
        $start = 0;
        next;
      }
      my $inObject = (!@braces || $braces[-1] >= 0) && $paren == 0;
      if ($inObject && $start && substr($src, $pos) =~ /^([A-Za-z_][\w.]*)\s*:(?!:)/) {
        # A binding of the innermost object: its value runs to the end of the statement.
        my ($name, $at) = ($1, $line);
        my $rest = substr($src, $pos + length($&));
        if (@braces && $rest =~ /^\s*[A-Z][\w.]*\s*\{/) { $pos += length($&); $start = 0; next; }
        my $value = "";
        my ($depth, $i) = (0, 0);
        while ($i < length($rest)) {
          my $d = substr($rest, $i, 1);
          if ($d =~ /["\x27`]/) { substr($rest, $i) =~ /^($string)/; $value .= $1; $i += length($1); next; }
          if ($d =~ /[({\[]/) { ++$depth; } elsif ($d =~ /[)}\]]/) { last if $depth == 0; --$depth; }
          elsif ($depth == 0 && $d eq ";") { last; }
          elsif ($depth == 0 && $d eq "\n") {
            # A statement goes on where the next line starts with an operator or this one ends in one.
            last unless substr($rest, $i + 1) =~ /^\s*(?:[-+*\/?:.|&%<>=!]|\binstanceof\b)/
                        || $value =~ /(?:[-+*\/?:|&%<>=!,(]|&&|\|\|)\s*$/;
          }
          $value .= $d;
          ++$i;
        }
        my $owner = @braces ? $braces[-1] : -1;
        push @{$objects[$owner]{bindings}{$name}}, [$value, $at] if $owner >= 0;
        $line += ($value =~ tr/\n//);
        $pos += length($&) + $i;
        $start = 0;
        next;
      }
      if ($c eq "(" || $c eq "[") { ++$paren if $c eq "("; ++$pos; $start = 0; next; }
      if ($c eq ")") { --$paren if $paren > 0; ++$pos; next; }
      if ($c eq "{") {
        my $before = substr($src, 0, $pos);
        if ($inObject && $before =~ /(?:^|[\s:;{}\[,])([A-Z][\w]*(?:\.[A-Z]\w*)*)(?:\s+on\s+[\w.]+)?\s*$/) {
          push @objects, { type => $1, line => $line, bindings => {} };
          push @braces, $#objects;
        } else {
          push @braces, -1;
        }
        ++$pos;
        $start = 1;
        next;
      }
      if ($c eq "}") { pop @braces; ++$pos; $start = 1 if !@braces || $braces[-1] >= 0; next; }
      if ($c eq ";") { $start = 1 if $paren == 0; ++$pos; next; }
      $start = 0 unless $c =~ /\s/;
      ++$pos;
    }
    for my $object (@objects) {
      my $type = $object->{type};
      $type =~ s/^.*\.//;
      my $b = $object->{bindings};
      my $plain = grep { $_->[0] =~ /^\s*Text\.PlainText\s*$/ } @{$b->{textFormat} // []};
      for my $name (sort keys %$b) {
        for my $binding (@{$b->{$name}}) {
          my ($value, $at) = @$binding;
          next if $value =~ $literal;
          my $what;
          if ($text{$type} && $name eq "text" && !$plain) {
            $what = "$type shows a bound text without textFormat: Text.PlainText";
          } elsif ($control{$type} && $shown{$name}) {
            $what = "toolkit $type shows a bound $name: use the kit'\''s control";
          } elsif ($type eq "ComboBox" && $name eq "model" && $value !~ $literals) {
            $what = "toolkit ComboBox shows its entries with the format guessed: use the kit'\''s picker";
          } elsif ($name eq "ToolTip.text") {
            $what = "the attached ToolTip shows a bound text: use PlainToolTip";
          } else {
            next;
          }
          (my $shownValue = $value) =~ s/\s+/ /g;
          $shownValue =~ s/^ | $//g;
          print "$file:$at: $what ($name: $shownValue)\n";
          $found = 1;
        }
      }
    }
  }
  exit($found ? 1 : 0);
'
