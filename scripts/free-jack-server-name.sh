#!/usr/bin/env bash
# Prints the first of a few JACK server names PREFIX-1 ... PREFIX-8 with no server running.
# JACK keeps a table of eight servers for the whole machine, and a server that died uncleanly keeps
# its row until a server of the same name starts: reusing names takes the rows of earlier runs
# back, where a new name each run would fill the table and stop every later server from starting.
#   scripts/free-jack-server-name.sh PREFIX
set -euo pipefail

for slot in 1 2 3 4 5 6 7 8; do
    name="$1-$slot"
    JACK_DEFAULT_SERVER=$name jack_wait -c 2>/dev/null | grep -qx "not running" && break
done
echo "$name"
