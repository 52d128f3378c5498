#!/bin/sh
# Stands in for a pg_restore that fails after it has written into its target: lists a dump as
# the real one does, restores it with the real one and then reports an error.
case " $* " in
    *" --list "*) exec pg_restore "$@" ;;
esac
pg_restore "$@"
echo "pg_restore: error: could not read from input file: end of file" >&2
exit 1
