#!/usr/bin/env perl
# The characters of UTF-8 texts, for the shell tests: what a text holds, and whether a result
# kept its characters in order.
#
#   characters.pl census GB2312_CHARS FILE
#       one line: "CHARACTERS NON_ASCII CJK OUTSIDE LINE COLUMN CODE_POINT": all characters,
#       those from U+0080, the CJK ones (Han, U+3000-303F, U+FF00-FFEF), those GB2312 lacks and
#       where the first of them is (line and column from 1, the column counted in characters,
#       its code point as U+XXXX; "0 0 -" when there is none)
#   characters.pl formatted IN OUT
#       exit 0 when OUT holds every character from U+0080 of IN in order, and besides them only
#       the full-width forms that Format makes of ASCII punctuation
#   characters.pl same-text IN OUT [GB2312_CHARS]
#       exit 0 when IN and OUT are the same text once spaces and LFs are removed (GB -> HZ adds
#       both); with GB2312_CHARS, IN without the characters GB2312 lacks
# GB2312_CHARS holds every character of GB2312 in UTF-8, one per line. A mismatch is shown on
# standard error with its place; a file that is no UTF-8 ends with status 2.
use strict;
use warnings;

sub slurp {
    my ($path) = @_;
    open my $fh, '<:raw', $path or die "characters.pl: $path: $!\n";
    local $/;
    my $bytes = <$fh> // '';
    utf8::decode($bytes) or do { print STDERR "characters.pl: $path is no UTF-8\n"; exit 2 };
    return $bytes;
}

sub gb2312_set {
    my ($path) = @_;
    my %set = map { $_ => 1 } grep { length == 1 } split /\n/, slurp($path);
    die "characters.pl: no characters in $path\n" unless %set;
    return \%set;
}

sub cjk { my ($c) = @_; return $c =~ /\p{Han}|[\x{3000}-\x{303F}\x{FF00}-\x{FFEF}]/ }

sub show { my ($c) = @_; return sprintf 'U+%04X (%s)', ord $c, $c }

# Where the n-th (from 0) character of `text` stands: "line L, column C".
sub place {
    my ($text, $n) = @_;
    my $before = substr $text, 0, $n;
    my $line = ($before =~ tr/\n//) + 1;
    my $column = $n - (rindex($before, "\n") + 1) + 1;
    return "line $line, column $column";
}

sub census {
    my ($set, $text) = (gb2312_set($_[0]), slurp($_[1]));
    my ($non_ascii, $cjk, $outside, $first, $i) = (0, 0, 0, -1, -1);
    for my $c (split //, $text) {
        $i++;
        next if ord $c < 0x80;
        $non_ascii++;
        $cjk++ if cjk($c);
        next if $set->{$c};
        $outside++;
        $first = $i if $first < 0;
    }
    my $where = '0 0 -';
    if ($first >= 0) {
        my ($line, $column) = place($text, $first) =~ /line (\d+), column (\d+)/;
        $where = sprintf '%d %d U+%04X', $line, $column, ord substr $text, $first, 1;
    }
    printf "%d %d %d %d %s\n", length $text, $non_ascii, $cjk, $outside, $where;
    return 0;
}

# Rule 1 of Format: the punctuation it writes as the full-width form of the byte (U+FF01 to
# U+FF5E, the byte's place past 0x20; "$" too, whose GB2312 form A1E7 is U+FF04).
my %made_by_format =
  map { chr(0xFF00 + ord($_) - 0x20) => 1 } split //, q{!,.:;?"#$%&'()*+-/<=>[]^_`{|}};

sub formatted {
    my @in = grep { ord >= 0x80 } split //, slurp($_[0]);
    my $out_text = slurp($_[1]);
    my ($i, $n) = (0, -1);
    for my $c (split //, $out_text) {
        $n++;
        next if ord $c < 0x80;
        if ($i < @in && $c eq $in[$i]) {
            $i++;
        } elsif (!$made_by_format{$c}) {
            printf STDERR "characters.pl: %s: %s at %s, where %s was due\n", $_[1], show($c),
              place($out_text, $n), $i < @in ? show($in[$i]) : 'nothing';
            return 1;
        }
    }
    if ($i < @in) {
        printf STDERR "characters.pl: %s: %d of %d characters from U+0080 lost, from %s on\n",
          $_[1], @in - $i, scalar @in, show($in[$i]);
        return 1;
    }
    return 0;
}

sub same_text {
    my ($in, $out, $chars) = (slurp($_[0]), slurp($_[1]), $_[2]);
    if (defined $chars) {
        my $set = gb2312_set($chars);
        $in = join '', grep { ord $_ < 0x80 || $set->{$_} } split //, $in;
    }
    tr/ \n//d for $in, $out;
    return 0 if $in eq $out;
    my ($a, $b) = ([split //, $in], [split //, $out]);
    my $n = 0;
    $n++ while $n < @$a && $n < @$b && $a->[$n] eq $b->[$n];
    my $got = $n < length $out ? show(substr $out, $n, 1) : 'the end';
    my $due = $n < length $in ? show(substr $in, $n, 1) : 'the end';
    printf STDERR "characters.pl: %s: %s after %d characters (spaces and LFs left out), where "
      . "%s was due; before it: \"%s\"\n", $_[1], $got, $n, $due,
      substr($in, $n < 30 ? 0 : $n - 30, $n < 30 ? $n : 30);
    return 1;
}

binmode STDOUT, ':utf8';
binmode STDERR, ':utf8';
my $command = shift @ARGV // '';
exit census(@ARGV) if $command eq 'census' && @ARGV == 2;
exit formatted(@ARGV) if $command eq 'formatted' && @ARGV == 2;
exit same_text(@ARGV) if $command eq 'same-text' && (@ARGV == 2 || @ARGV == 3);
print STDERR "usage: characters.pl census|formatted|same-text ...\n";
exit 2;
