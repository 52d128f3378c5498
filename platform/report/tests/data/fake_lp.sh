#!/bin/sh
# Stands in for CUPS' lp: keeps its arguments and a copy of the file it was given in
# $FAKE_LP_DIR, and fails with a message when $FAKE_LP_FAIL is set.
printf '%s\n' "$@" > "$FAKE_LP_DIR/args"
for last; do :; done
cp "$last" "$FAKE_LP_DIR/data"
if [ -n "$FAKE_LP_FAIL" ]; then
    echo "lp: $FAKE_LP_FAIL" >&2
    exit 1
fi
exit 0
