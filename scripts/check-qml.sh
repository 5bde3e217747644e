#!/usr/bin/env bash
# The views read only what exists: qmllint checks every view of the app's QML modules against the
# types the modules register (a view declares its model's own type, so a property or method it
# reads from the model is checked too) and fails on an unknown property, a missing required one, a
# type it cannot resolve or a value of the wrong type. Names each place by its source file. Reads
# the modules as built into the build folder given (the test build by default): their qmldir and
# qmltypes files lie in its qml/ folder, beside copies of the views.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
qml="$build/qml"
qmllint=/usr/lib/qt6/bin/qmllint
cd "$root" || exit 1

if [ ! -f "$qml/Kestrane/Kit/qmldir" ]; then
  echo "No QML modules in $qml: build $build first." >&2
  exit 1
fi

# The views as the build copied them, each beside its module's qmldir; a copy that differs from its
# source (app/<folder>/, the folder named as the module in lower case) is a stale build.
views=()
for folder in app/*/; do
  folder="${folder%/}"
  [ -f "$folder/CMakeLists.txt" ] || continue
  module="$(sed -n 's/^kestrane_qml_module(\([^ ]*\) .*/\1/p' "$folder/CMakeLists.txt")"
  [ -n "$module" ] || continue
  for view in "$folder"/*.qml; do
    [ -f "$view" ] || continue
    copy="$qml/$module/$(basename "$view")"
    if ! cmp -s "$view" "$copy"; then
      echo "$copy is not the build's copy of $view: build $build first." >&2
      exit 1
    fi
    views+=("$module/$(basename "$view")")
  done
done

# Levels that differ from qmllint's defaults, and why:
# - unqualified: Qt 6.4's qmllint takes an id of the enclosing file, read from a delegate, for an
#   unqualified name unless the file binds its components to their context (`pragma
#   ComponentBehavior: Bound`, which changes where a component may be made); the engine finds it.
# - import: Debian's Qt5Compat.GraphicalEffects names a qmltypes file it does not ship. A module of
#   our own that does not resolve still fails, through the types it leaves unresolved.
# - deferred-property-id: an id inside a control's deferred part (contentItem, background) only
#   has that part built at once; it says nothing about what a view reads.
# The views go by paths within the qml folder, which is the import path too: qmllint takes a view
# named by another path to its folder for a second copy of the module, whose types then go unknown.
# The report goes to a file of its own: qmllint may print more than it to its output.
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
(cd "$qml" && "$qmllint" --ignore-settings -I . --json "$json" \
  --unqualified disable --import info --deferred-property-id disable "${views[@]}" >/dev/null 2>&1)
if [ ! -s "$json" ]; then
  echo "qmllint gave no report." >&2
  exit 1
fi

QML_ROOT="$qml" perl -MJSON::PP -e '
  use strict;
  use warnings;
  my $report = decode_json(do { local $/; <STDIN> });
  # The kit names its colours Palette, as QtQuick names its palette type. The engine takes a type
  # name from the first import that has it (views import the kit first), the qmllint of Qt 6.4
  # from the last: a read of the palette is checked here against the Palette of the kit instead.
  my %palette;
  open(my $types, "<", "$ENV{QML_ROOT}/Kestrane/Kit/KestraneKit.qmltypes") or die "KestraneKit.qmltypes: $!\n";
  my $in = 0;
  while (<$types>) {
    $in = 1 if /^\s*name: "kestrane::ui::Palette"/;
    $in = 0 if $in && /^\s*Component \{/;
    $palette{$1} = 1 if $in && /^\s*(?:Property \{ )?name: "(\w+)"/;
  }
  my %array = map { $_ => 1 } qw(concat every filter find findIndex forEach includes indexOf join
    lastIndexOf map reduce slice some sort);
  my %anyItem = map { $_ => 1 } ("app/kit/FocusRing.qml visualFocus", "app/kit/FittedComboBox.qml leftPadding",
    "app/kit/FittedComboBox.qml rightPadding", "app/kit/PlainMenuItem.qml markWidth");
  my %standIn = map { $_ => 1 } qw(app/cleanup/CategoryRow.qml);
  my $found = 0;
  for my $file (@{ $report->{files} }) {
    (my $source = $file->{filename}) =~ s{^(?:.*/)?Kestrane/(\w+)/}{"app/" . lc($1) . "/"}e;
    for my $warning (@{ $file->{warnings} }) {
      next unless $warning->{type} eq "warning";
      my $message = $warning->{message};
      next if $message =~ /^Property "(\w+)" not found on type "QQuickPalette"$/ && $palette{$1};
      # The built-in types of Qt 6.4 have no 64-bit integers; the engine hands them to a view as numbers.
      next if $message =~ /^Type "q(?:u)?longlong" of property "\w+" not found/;
      # The engine turns a size with fractions (`Qt.size`) into the whole-pixel size a source size is.
      next if $message eq "Cannot assign binding of type QSizeF to QSize";
      # A script string takes any script, whatever its value.
      next if $message =~ /^Cannot assign binding of type \w+ to QQmlScriptString$/;
      # Keys of a map from C++ are known only at run time; a list from C++ is a JavaScript array there.
      next if $message =~ /^Property "\w+" not found on type "QVariantMap"$/;
      next if $message =~ /^Property "(\w+)" not found on type "Q(?:Variant|String)List"$/ && $array{$1};
      # Qt 6.4 describes `Qt.application` by its QML base, without the window system side a Quick
      # app has; and the button box roles by the box, though they are those of the dialog helper.
      next if $message =~ /^Property "(?:layoutDirection|state|font|screens|supportsMultipleWindows)" not found on type "QQmlApplication"$/;
      next if $message =~ /^Property "\w+Role" not found on type "DialogButtonBox"$/;
      # A callback a view may be given or not (Qt 6.4 has no property of a function type).
      next if $message =~ /^Property "\w+" is a variant property\. It may or may not be a method\./;
      # The kit asks whatever item or menu it is given for what only some have (the focus of a
      # control, the padding of a text field, the check-mark column of its own menus) and takes its
      # absence for none.
      next if $message =~ /^Property "(\w+)" not found on type "(?:QQuickItem|QQuickMenu)"$/ && $anyItem{"$source $1"};
      # A view shown over a stand-in model in its test declares a plain object.
      next if $message =~ /^Property "\w+" not found on type "QObject"$/ && $standIn{$source};
      printf "%s:%s:%s: %s\n", $source, $warning->{line} // 0, $warning->{column} // 0, $message;
      $found = 1;
    }
  }
  exit($found ? 1 : 0);
' <"$json"
if [ $? -ne 0 ]; then
  echo "Views that read what their types do not have (above): fix the view, or the type it declares." >&2
  exit 1
fi
