# Helpers of the guest scripts: . ./lib.sh (after /etc/hostvm/lib.sh)

# check NAME CONDITION-COMMAND... : runs the command, prints CHECK NAME ok|FAIL
check() {
    name="$1"; shift
    if "$@" >/tmp/check.out 2>&1; then
        echo "CHECK $name ok"
    else
        echo "CHECK $name FAIL $(tr '\n' ' ' < /tmp/check.out | cut -c1-300)"
    fi
}

# console_open TTY: raw mode, and a reader that appends everything to /tmp/console
console_open() {
    stty -F "$1" raw -echo 115200
    : > /tmp/console
    cat "$1" >> /tmp/console &
    console_reader=$!
    usleep 200000
}

# console_wait TEXT SECONDS: until TEXT has arrived on the console
console_wait() {
    n=0
    while ! grep -q -F "$1" /tmp/console; do
        n=$((n + 1)); [ "$n" -gt $(($2 * 10)) ] && { echo "not seen: $1"; tail -c 300 /tmp/console | od -c | tail -8; return 1; }
        usleep 100000
    done
}
