#!/bin/sh
# Stands in for a pg_restore that fails after it has written into its target database: lists a
# dump and reads it into a file as the real one does, restores it with the real one and then
# reports an error.
case " $* " in
    *" --list "*|*" --file="*) exec pg_restore "$@" ;;
esac
pg_restore "$@"
echo "pg_restore: error: could not read from input file: end of file" >&2
exit 1
