#!/bin/sh
# Stands in for the outside fingerprint program. It works beside its exchange file
# Fingerprint.dat, as the real one does: "1" registers (the template written as the first line),
# "2" verifies the template in the file (a result whose fourth character is 1 when it matches
# the one in FAKE_FINGERPRINT_MATCH). Each run is recorded in runs.log beside it.
here=$(dirname "$0")
echo "$*" >> "$here/runs.log"
case "$1" in
1) printf '%s\r\n' "${FAKE_FINGERPRINT_TEMPLATE:-}" > "$here/Fingerprint.dat" ;;
2)
    stored=$(head -n 1 "$here/Fingerprint.dat" | tr -d '\r')
    ls -l "$here/Fingerprint.dat" | cut -c1-10 > "$here/mode.log"
    if [ "$stored" = "${FAKE_FINGERPRINT_MATCH:-}" ]; then
        printf 'OK:1\r\n' > "$here/Fingerprint.dat"
    else
        printf 'OK:0\r\n' > "$here/Fingerprint.dat"
    fi
    ;;
esac
exit 0
