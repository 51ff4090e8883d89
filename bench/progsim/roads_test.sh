#!/bin/sh
# bench_progsim runs the one road it is asked for, and refuses a road it does
# not know before it runs any. $1: the benchmark.
bench=$1
fail() { echo "$1"; [ -n "$2" ] && echo "$2"; exit 1; }
for road in standard accelerated quickwave; do
  out=$("$bench" --road "$road" --blocks 1 --runs 1) || fail "--road $road: exit status $?"
  rows=$(printf '%s\n' "$out" | grep -c 'program+verify .* ratio')
  printf '%s\n' "$out" | grep -q "^$road program+verify " && [ "$rows" = 1 ] ||
    fail "--road $road did not run that road alone:" "$out"
done
out=$("$bench" --road nosuch --blocks 1 --runs 1 2>&1)
status=$?
[ $status = 2 ] || fail "--road nosuch: exit status $status, expected 2" "$out"
case $out in *"--road nosuch: not one of standard, accelerated, quickwave"*) ;; *) fail "--road nosuch:" "$out" ;; esac
case $out in *program*) fail "--road nosuch ran a road:" "$out" ;; esac
exit 0
