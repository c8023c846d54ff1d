#!/bin/sh
# A second guest boot against the same board: the host went away and came back (a replug).
. /etc/hostvm/lib.sh
. ./lib.sh
tty="$(wait_tty_acm 40)"
check reconnect_tty test -n "$tty"
console_open "$tty"
printf '\r' > "$tty"
console_wait ">>> " 10 > /dev/null
printf 'print(3 * 3)\r' > "$tty"
check reconnect_prompt console_wait "$(printf '9\r\n>>> ')" 10
kill "$console_reader"
exit 0
