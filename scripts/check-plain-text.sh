#!/usr/bin/env bash
# Names and texts from outside (an app's name, a path, a network's name, a tool's output) are shown as
# written: a toolkit text that guesses its format draws "<b>…" in bold and loads the picture of an
# "<img src=…>", from the network too. Fails, in every view outside app/kit, on a `Text` or `Label`
# whose text is bound to anything but a literal and that does not set `textFormat: Text.PlainText`,
# and on a toolkit control (menu item, button, check box, tooltip, picker, tab, …) showing a text that
# is not a literal: the kit's controls show it plainly. `qsTr("…")` counts as a literal,
# `qsTr("…").arg(x)` does not. A text set from script counts the same as a bound one: an assignment
# `label.text = …` (or `text = …` in a handler of the object itself, `Qt.binding(…)` included), the
# attached tooltip's `ToolTip.show(…)`, and a `property alias` that hands such a text to whoever
# uses the view. Names each place. Checks this checkout, or the tree given.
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
  # The value that starts a text: up to the end of its statement, or of the list or call it is in.
  my $statement = sub {
    my ($rest) = @_;
    my $value = "";
    my ($depth, $i) = (0, 0);
    while ($i < length($rest)) {
      my $d = substr($rest, $i, 1);
      if ($d =~ /["\x27`]/) { substr($rest, $i) =~ /^($string)/; $value .= $1; $i += length($1); next; }
      if ($d =~ /[({\[]/) { ++$depth; } elsif ($d =~ /[)}\]]/) { last if $depth == 0; --$depth; }
      elsif ($depth == 0 && ($d eq ";" || $d eq ",")) { last if $d eq ";" || $_[1]; }
      elsif ($depth == 0 && $d eq "\n") {
        # A statement goes on where the next line starts with an operator or this one ends in one.
        last unless substr($rest, $i + 1) =~ /^\s*(?:[-+*\/?:.|&%<>=!]|\binstanceof\b)/
                    || $value =~ /(?:[-+*\/?:|&%<>=!,(]|&&|\|\|)\s*$/;
      }
      $value .= $d;
      ++$i;
    }
    return ($value, $i);
  };
  my $found = 0;
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!\n";
    local $/;
    my $src = <$in>;
    close($in);
    # Comments go, each keeping its line breaks so line numbers stay; strings stay.
    $src =~ s{(//[^\n]*)|(/\*.*?\*/)|($string)}
             { defined $1 ? "" : defined $2 ? "\n" x ($2 =~ tr/\n//) : $3 }gse;
    # Objects found: type, first line, their own bindings (name => [value, line]), where they start
    # and end in the source.
    my @objects;
    # `property alias name: target.text` declarations.
    my @aliases;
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
      if ($inObject && $start && @braces
          && substr($src, $pos) =~ /^(?:readonly\s+)?property\s+alias\s+(\w+)\s*:\s*(\w+)\.(text|title)\b/) {
        # The text of an inner object handed out: whoever uses the view sets it, to anything.
        push @aliases, { name => $1, target => $2, property => $3, line => $line };
        $pos += length($&);
        $start = 0;
        next;
      }
      if ($inObject && $start && substr($src, $pos) =~ /^([A-Za-z_][\w.]*)\s*:(?!:)/) {
        # A binding of the innermost object: its value runs to the end of the statement.
        my ($name, $at) = ($1, $line);
        my $rest = substr($src, $pos + length($&));
        if (@braces && $rest =~ /^\s*[A-Z][\w.]*\s*\{/) { $pos += length($&); $start = 0; next; }
        my ($value, $i) = $statement->($rest);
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
          push @objects, { type => $1, line => $line, bindings => {}, from => $pos, to => $len };
          push @braces, $#objects;
        } else {
          push @braces, -1;
        }
        ++$pos;
        $start = 1;
        next;
      }
      if ($c eq "}") {
        my $closed = pop @braces;
        $objects[$closed]{to} = $pos if defined $closed && $closed >= 0;
        ++$pos;
        $start = 1 if !@braces || $braces[-1] >= 0;
        next;
      }
      if ($c eq ";") { $start = 1 if $paren == 0; ++$pos; next; }
      $start = 0 unless $c =~ /\s/;
      ++$pos;
    }
    # What is wrong when `$value` is shown as `$name` of `$object`; nothing when it is shown plainly.
    my $guessed = sub {
      my ($object, $name, $value, $how) = @_;
      return undef if $value =~ $literal;
      my $type = $object->{type};
      $type =~ s/^.*\.//;
      my $b = $object->{bindings};
      my $plain = grep { $_->[0] =~ /^\s*Text\.PlainText\s*$/ } @{$b->{textFormat} // []};
      return "$type shows a $how text without textFormat: Text.PlainText" if $text{$type} && $name eq "text" && !$plain;
      return "toolkit $type shows a $how $name: use the kit'\''s control" if $control{$type} && $shown{$name};
      return "toolkit ComboBox shows its entries with the format guessed: use the kit'\''s picker"
        if $type eq "ComboBox" && $name eq "model" && $value !~ $literals;
      return "the attached ToolTip shows a $how text: use PlainToolTip" if $name eq "ToolTip.text";
      return undef;
    };
    my $report = sub {
      my ($at, $what, $shown) = @_;
      $shown =~ s/\s+/ /g;
      $shown =~ s/^ | $//g;
      print "$file:$at: $what ($shown)\n";
      $found = 1;
    };
    for my $object (@objects) {
      my $b = $object->{bindings};
      for my $name (sort keys %$b) {
        for my $binding (@{$b->{$name}}) {
          my ($value, $at) = @$binding;
          my $what = $guessed->($object, $name, $value, "bound");
          $report->($at, $what, "$name: $value") if defined $what;
        }
      }
    }

    # Texts set from script. The objects by id; a name no object of this file carries is left alone.
    my %byId;
    for my $object (@objects) {
      my ($id) = map { $_->[0] =~ /^\s*(\w+)\s*$/ ? $1 : () } @{$object->{bindings}{id} // []};
      $byId{$id} = $object if defined $id;
    }
    # The innermost object around a place in the source.
    my $around = sub {
      my ($at) = @_;
      my $inner;
      for my $object (@objects) {
        $inner = $object if $object->{from} < $at && $at < $object->{to}
                            && (!defined $inner || $object->{from} > $inner->{from});
      }
      return $inner;
    };
    my $lineAt = sub { return 1 + (substr($src, 0, $_[0]) =~ tr/\n//); };
    # The source with the letters of its strings hidden, so that nothing is found inside one.
    (my $code = $src) =~ s{($string)}{ (my $s = $1) =~ s/(?<=.)[^\n](?=.)/x/gs; $s }ge;
    while ($code =~ /(?<![\w.\$])(?:(\w+)\.)?((?:ToolTip\.)?(?:text|title))\s*=(?![=>])/g) {
      my ($target, $name, $after) = ($1, $2, pos($code));
      my $at = $-[0];
      ($target, $name) = (undef, "ToolTip.$name") if defined $target && $target eq "ToolTip";
      # A variable of that name, declared here, is no text.
      next if !defined $target && substr($code, 0, $at) =~ /\b(?:let|var|const)\s+$/;
      my ($value) = $statement->(substr($src, $after));
      my $object = defined $target ? $byId{$target} : $around->($at);
      next unless defined $object;
      my $what = $guessed->($object, $name, $value, "script-set");
      $report->($lineAt->($at), $what, ($target ? "$target." : "") . "$name = $value") if defined $what;
    }
    while ($code =~ /(?<![\w.\$])(?:(\w+)\.)?(ToolTip\.show|show)\s*\(/g) {
      my ($target, $call, $after) = ($1, $2, pos($code));
      my $at = $-[0];
      ($target, $call) = (undef, "ToolTip.show") if defined $target && $target eq "ToolTip";
      if ($call eq "show") {
        next unless defined $target && $byId{$target};
        (my $type = $byId{$target}{type}) =~ s/^.*\.//;
        next unless $type eq "ToolTip";
      }
      my ($value) = $statement->(substr($src, $after), 1);
      next if $value =~ $literal;
      $report->($lineAt->($at), "the toolkit'\''s ToolTip shows a script-set text: use PlainToolTip",
                ($target ? "$target." : "") . "$call($value)");
    }
    for my $alias (@aliases) {
      my $object = $byId{$alias->{target}};
      next unless defined $object;
      # Whatever the user of the view sets: no literal.
      my $what = $guessed->($object, $alias->{property}, "\$$alias->{name}", "handed-out");
      $report->($alias->{line}, $what, "property alias $alias->{name}: $alias->{target}.$alias->{property}")
        if defined $what;
    }
  }
  exit($found ? 1 : 0);
'
