#!/bin/sh
# Stands in for a program started detached: writes its working folder and arguments to the
# file named by the first argument (whole, through a rename, so a reader never sees half).
log=$1
shift
{
    pwd
    for arg in "$@"; do
        printf '%s\n' "$arg"
    done
} > "$log.part"
mv "$log.part" "$log"
