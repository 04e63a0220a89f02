#!/usr/bin/perl
use strict; use warnings;
# comment
my @list = (1, 2, 3);
my %h = (a => 'x', b => "y $list[0]");
sub greet { my ($n) = @_; return "hi $n\n"; }
if ($h{a} =~ /^x+$/) { print greet("w"); }
