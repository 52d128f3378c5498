#!/bin/sh
# Stands in for a pg_dump that fails half-way: notes its arguments and the PGPASSWORD it was
# given in the file $FAKE_PG_LOG (when set), writes the start of a dump into its --file and
# exits 1.
if [ -n "$FAKE_PG_LOG" ]; then
    { printf '%s\n' "$@"; printf 'PGPASSWORD=%s\n' "$PGPASSWORD"; } > "$FAKE_PG_LOG"
fi
for arg in "$@"; do
    case "$arg" in
        --file=*) printf 'PGDMP half a dump' > "${arg#--file=}" ;;
    esac
done
echo "pg_dump: error: connection to server lost" >&2
exit 1
