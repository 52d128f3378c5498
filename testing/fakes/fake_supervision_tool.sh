#!/bin/sh
# Stands in for the supervision platform's client tool: writes its arguments to "started" in
# its working folder (whole, through a rename, so a reader never sees half).
{
    for arg in "$@"; do
        printf '%s\n' "$arg"
    done
} > started.part
mv started.part started
