#!/bin/sh
# Rates of the board's USB functions as the guest sees them: console output and input through
# the raw prompt, and the drive read and written with dd. Prints RATE name bytes seconds lines.
. /etc/hostvm/lib.sh
. ./lib.sh
up() { cut -d' ' -f1 /proc/uptime; }
tty="$(wait_tty_acm 40)"
console_open "$tty"
printf '\003\003' > "$tty"
console_wait ">>> " 10 > /dev/null
printf '\001' > "$tty"   # raw prompt
console_wait "raw REPL" 10 > /dev/null

# Output: 1 MiB printed by the board.
: > /tmp/console
t0=$(up)
printf 'import sys\nline = "x" * 1023 + "\\n"\nfor i in range(1024):\n    sys.stdout.write(line)\n\004' > "$tty"
n=0
while [ "$(wc -c < /tmp/console)" -lt 1048576 ] && [ $n -lt 600 ]; do usleep 50000; n=$((n+1)); done
t1=$(up)
echo "RATE console_out $(wc -c < /tmp/console) $(awk -v a=$t0 -v b=$t1 'BEGIN{print b-a}')"
console_wait "$(printf '\004>')" 30 > /dev/null

# Input: 256 KiB read by the board from sys.stdin.
: > /tmp/console
printf 'import sys\nn = 0\nwhile n < 262144:\n    n += len(sys.stdin.read(1024))\nprint("got", n)\n\004' > "$tty"
console_wait "OK" 10 > /dev/null
head -c 262144 /dev/zero | tr '\0' 'a' > /tmp/in
t0=$(up)
cat /tmp/in > "$tty"
console_wait "got 262144" 120 > /dev/null
t1=$(up)
echo "RATE console_in 262144 $(awk -v a=$t0 -v b=$t1 'BEGIN{print b-a}')"
printf '\002' > "$tty"
kill "$console_reader"

# The drive: 4 MiB written to a file and read back after the page cache is dropped.
disk="$(wait_usb_disk 20)" && wait_for "${disk}1" 10 && {
    mkdir -p /mnt/drive
    mount -t vfat -o iocharset=utf8,codepage=437 "${disk}1" /mnt/drive && {
        t0=$(up)
        dd if=/dev/zero of=/mnt/drive/bench.bin bs=65536 count=64 conv=fsync 2>/dev/null
        t1=$(up)
        echo "RATE drive_write 4194304 $(awk -v a=$t0 -v b=$t1 'BEGIN{print b-a}')"
        echo 3 > /proc/sys/vm/drop_caches
        t0=$(up)
        dd if=/mnt/drive/bench.bin of=/dev/null bs=65536 2>/dev/null
        t1=$(up)
        echo "RATE drive_read 4194304 $(awk -v a=$t0 -v b=$t1 'BEGIN{print b-a}')"
        rm /mnt/drive/bench.bin
        umount /mnt/drive
    }
}
exit 0
