#!/usr/bin/perl
# Writes an 8-bit RGB PNG picture (sprite layer 2 and the models read PNG): of one colour, with
# an optional frame of another colour one pixel wide around it, or a pattern of two colours in
# cells of CELL pixels (a checker board, or stripes across the picture's width):
#   png.pl OUTPUT WIDTH HEIGHT RRGGBB [FRAME_RRGGBB]
#   png.pl OUTPUT WIDTH HEIGHT checker|stripes CELL RRGGBB RRGGBB
use strict;
use warnings;
use Compress::Zlib qw(compress crc32);

my $usage = "usage: png.pl OUTPUT WIDTH HEIGHT RRGGBB [FRAME_RRGGBB]\n" .
            "       png.pl OUTPUT WIDTH HEIGHT checker|stripes CELL RRGGBB RRGGBB\n";
my ($out, $width, $height, @rest) = @ARGV;
die $usage unless @rest && $width =~ /^\d+$/ && $height =~ /^\d+$/ && $width > 0 && $height > 0;
my $pixel;
if ($rest[0] eq 'checker' || $rest[0] eq 'stripes') {
  my ($pattern, $cell, $one, $two) = @rest;
  die $usage unless defined $two && $cell =~ /^\d+$/ && $cell > 0;
  my @colours = map { pack('H6', $_) } ($one, $two);
  $pixel = sub {
    my ($x, $y) = @_;
    my $n = int($x / $cell) + ($pattern eq 'checker' ? int($y / $cell) : 0);
    return $colours[$n % 2];
  };
} else {
  my ($fill, $frame) = @rest;
  $frame = $fill unless defined $frame;
  my ($inner, $edge) = map { pack('H6', $_) } ($fill, $frame);
  $pixel = sub {
    my ($x, $y) = @_;
    return $x == 0 || $y == 0 || $x == $width - 1 || $y == $height - 1 ? $edge : $inner;
  };
}
my $raw = '';
for my $y (0 .. $height - 1) {
  $raw .= "\0";    # no filter
  $raw .= $pixel->($_, $y) for 0 .. $width - 1;
}
sub chunk {
  my ($type, $data) = @_;
  return pack('N', length $data) . $type . $data . pack('N', crc32($type . $data));
}
my $png = "\x89PNG\r\n\x1a\n" . chunk('IHDR', pack('NNCCCCC', $width, $height, 8, 2, 0, 0, 0)) .
          chunk('IDAT', compress($raw)) . chunk('IEND', '');
open(my $fh, '>:raw', "$out.tmp") or die "png.pl: cannot write $out.tmp\n";
print $fh $png;
close($fh) or die "png.pl: cannot write $out.tmp\n";
rename("$out.tmp", $out) or die "png.pl: cannot write $out\n";
