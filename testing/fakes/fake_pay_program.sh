#!/bin/sh
# Stands in for the outside payment program. Run as "Ali" or "Wx", it works beside its exchange
# files as the real one does: it answers with next_reply.xml (copied to AliPayOut.xml or
# WxPayOut.xml) when the test left one, else it writes no reply at all. Each run's argument and
# request are appended to runs.log.
here=$(dirname "$0")
case "$1" in
Ali) prefix=AliPay ;;
Wx) prefix=WxPay ;;
*) exit 2 ;;
esac
echo "$1" >> "$here/runs.log"
cat "$here/${prefix}In.xml" >> "$here/runs.log"
if [ -f "$here/next_reply.xml" ]; then
    cp "$here/next_reply.xml" "$here/${prefix}Out.xml"
fi
exit 0
