#!/bin/sh
# With the data port switched on in boot.py: two serial ports, and a program that echoes on the
# data port while the console carries its output.
. /etc/hostvm/lib.sh
. ./lib.sh
wait_tty_acm 40 > /dev/null
n=0; while [ ! -c /dev/ttyACM1 ] && [ $n -lt 50 ]; do usleep 100000; n=$((n+1)); done
check two_ports test -c /dev/ttyACM0 -a -c /dev/ttyACM1
lsusb -v -d 1209:000c > /tmp/lsusb-v 2>/dev/null
check data_interface_name grep -q "iInterface *[0-9]* Kelpie Data" /tmp/lsusb-v
check console_interface_name grep -q "iInterface *[0-9]* Kelpie Console" /tmp/lsusb-v

console_open /dev/ttyACM0
check program_runs console_wait "echo ready" 20
stty -F /dev/ttyACM1 raw -echo 115200
cat /dev/ttyACM1 > /tmp/rx &
rdr=$!
usleep 300000
# Ctrl-C and every other byte value are data on this port.
printf '\003\003hello\003' > /dev/ttyACM1
dd if=/dev/urandom of=/tmp/tx bs=1024 count=8 2>/dev/null

( printf '\003\003hello\003'; cat /tmp/tx ) > /tmp/expect
cat /tmp/tx > /dev/ttyACM1
n=0; while [ "$(wc -c < /tmp/rx)" -lt "$(wc -c < /tmp/expect)" ] && [ $n -lt 100 ]; do usleep 100000; n=$((n+1)); done
kill $rdr
check data_echo cmp /tmp/expect /tmp/rx
check no_interrupt sh -c '! grep -q KeyboardInterrupt /tmp/console'
printf '\003' > /dev/ttyACM0
check console_interrupts console_wait "KeyboardInterrupt" 10
kill "$console_reader"
exit 0
