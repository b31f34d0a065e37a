#!/bin/sh
# answers_without_display.sh PATTERN PROGRAM ARGS...
# Runs PROGRAM with no display to open and passes when it exits with 0 and a line of its
# standard output matches the extended regular expression PATTERN.
pattern=$1
shift
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$@") || {
  echo "exit status $?, output:" >&2
  printf '%s\n' "$out" >&2
  exit 1
}
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -Eq -- "$pattern" || {
  echo "no line matches: $pattern" >&2
  exit 1
}
