#!/usr/bin/perl
# Writes the table of FileNameCase.cpp from the Unicode character database
# (as perl's Unicode::UCD has it): for the UTF-16 units U+0000..U+FFFF, the
# simple uppercase mapping, kept only where the uppercase letter's own simple
# lowercase leads back. Windows' table leaves the others alone: the micro
# sign, the final sigma, the dotless i, the long s and the title-case letters
# have no uppercase there. Written as runs {first, last, step, delta}: every
# step-th unit from first to last maps to itself plus delta.
#   perl tools/vrpack/make-upper-table.pl
use strict;
use warnings;
use Unicode::UCD qw(prop_invmap);

# Code point => simple mapping, for the BMP.
sub Mapping {
    my ($list, $map, $format) = prop_invmap(shift);
    die "unexpected format $format\n" unless $format eq 'a';
    my %to;
    for my $i (0 .. $#$list) {
        my $first = $list->[$i];
        last if $first > 0xFFFF;
        my $m = $map->[$i];
        next if ref $m || $m == 0;
        my $last = $i < $#$list ? $list->[$i + 1] - 1 : 0xFFFF;
        $last = 0xFFFF if $last > 0xFFFF;
        $to{$_} = $m + $_ - $first for $first .. $last;
    }
    return \%to;
}
my $upper = Mapping('Simple_Uppercase_Mapping');
my $lower = Mapping('Simple_Lowercase_Mapping');

my @delta = (0) x 0x10000;
for my $cp (keys %$upper) {
    my $up = $upper->{$cp};
    $delta[$cp] = $up - $cp if $up <= 0xFFFF && ($lower->{$up} // $up) == $cp;
}

my @runs;
my $cp = 0;
while ($cp <= 0xFFFF) {
    if (!$delta[$cp]) { ++$cp; next; }
    my $d = $delta[$cp];
    # The longer of a dense run and one over every other unit.
    my ($end1, $end2) = ($cp, $cp);
    $end1++ while $end1 + 1 <= 0xFFFF && $delta[$end1 + 1] == $d;
    $end2 += 2 while $end2 + 2 <= 0xFFFF && $delta[$end2 + 2] == $d && !$delta[$end2 + 1];
    if ($end2 > $end1) {
        push @runs, [$cp, $end2, 2, $d];
        $cp = $end2 + 1;
    } else {
        push @runs, [$cp, $end1, 1, $d];
        $cp = $end1 + 1;
    }
}
printf "// Unicode %s, %d runs.\n", Unicode::UCD::UnicodeVersion(), scalar @runs;
printf "    {0x%04X, 0x%04X, %d, %d},\n", @$_ for @runs;
