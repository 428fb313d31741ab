#!/usr/bin/perl
# Writes an 8-bit RGB PNG picture of one colour, with an optional frame of another colour one
# pixel wide around it (sprite layer 2 reads PNG, not BMP):
#   png.pl OUTPUT WIDTH HEIGHT RRGGBB [FRAME_RRGGBB]
use strict;
use warnings;
use Compress::Zlib qw(compress crc32);

my ($out, $width, $height, $fill, $frame) = @ARGV;
die "usage: png.pl OUTPUT WIDTH HEIGHT RRGGBB [FRAME_RRGGBB]\n"
  unless defined $fill && $width =~ /^\d+$/ && $height =~ /^\d+$/ && $width > 0 && $height > 0;
$frame = $fill unless defined $frame;
my ($inner, $edge) = map { pack('H6', $_) } ($fill, $frame);
my $raw = '';
for my $y (0 .. $height - 1) {
  $raw .= "\0";    # no filter
  for my $x (0 .. $width - 1) {
    my $border = $x == 0 || $y == 0 || $x == $width - 1 || $y == $height - 1;
    $raw .= $border ? $edge : $inner;
  }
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
