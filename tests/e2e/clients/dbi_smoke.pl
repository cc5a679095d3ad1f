#!/usr/bin/perl
# dbi_smoke.pl <data source>
#
# Perl DBI through DBD::ODBC (a narrow client, UTF-8 bytes): prepare,
# execute with bind values, fetch, and compare.
use strict;
use warnings;
use DBI;

my $dsn = shift or die "usage: dbi_smoke.pl <data source>\n";
my $dbh = DBI->connect("dbi:ODBC:DSN=$dsn", undef, undef, { RaiseError => 1, PrintError => 0, AutoCommit => 1 });
eval { $dbh->do("drop table dbi_smoke") };
$dbh->do("create table dbi_smoke (id int primary key, name varchar(40))");
my $ins = $dbh->prepare("insert into dbi_smoke (id, name) values (?, ?)");
$ins->execute(1, "alpha");
$ins->execute(2, "caf\xc3\xa9");
$ins->execute(3, undef);
my $sel = $dbh->prepare("select id, name from dbi_smoke where id > ? order by id");
$sel->execute(0);
my @got;
while (my @row = $sel->fetchrow_array) {
  push @got, join("=", $row[0], defined $row[1] ? $row[1] : "NULL");
}
$dbh->do("drop table dbi_smoke");
$dbh->disconnect;
my $got = join(",", @got);
print "$got\n";
my $want = "1=alpha,2=caf\xc3\xa9,3=NULL";
if ($got ne $want) {
  print "FAIL: expected $want\n";
  exit 1;
}
print "dbi smoke: ok\n";
