# The code of a source file as the checks in scripts/ read it (C++, QML, JavaScript).
package CodeText;
use strict;
use warnings;
use Exporter 'import';
our @EXPORT_OK = qw(read_code);

# Answers the file's text without its comments, and that text with its strings and characters
# emptied too. Each comment keeps its line breaks, so line numbers stay; strings are read in the
# same pass, so a "//" inside one starts no comment.
sub read_code {
  my ($file) = @_;
  open(my $in, "<", $file) or die "$file: $!\n";
  local $/;
  my $text = <$in>;
  close($in);
  $text =~ s{(//[^\n]*)|(/\*.*?\*/)|(R"([^(\s]{0,16})\(.*?\)\4")|("(?:\\.|[^"\\\n])*")|(\x27(?:\\.|[^\x27\\\n])*\x27)}
            { defined $1 ? "" : defined $2 ? "\n" x ($2 =~ tr/\n//) : $& }gse;
  (my $code = $text) =~ s{(R"([^(\s]{0,16})\(.*?\)\2")|("(?:\\.|[^"\\\n])*")|(\x27(?:\\.|[^\x27\\\n])*\x27)}
                       { "\"\"" . "\n" x ($& =~ tr/\n//) }gse;
  return ($text, $code);
}

1;
