#!/bin/sh
# Stands in for an outside program run to its end: prints its working folder and then each
# argument on a line of its own, says something on standard error and exits with the code
# given as the first argument.
code=$1
shift
pwd
for arg in "$@"; do
    printf '%s\n' "$arg"
done
echo "fake program: exit $code" >&2
exit "$code"
