#!/bin/sh
# The board over USB/IP: the guest's vhci-hcd imports it with `usbip attach`. The guest has no
# network, so a relay on its loopback carries the connection to a virtio-serial port, which QEMU
# connects to the simulator's USB/IP port on the host.
. /etc/hostvm/lib.sh
. ./lib.sh
ip link set lo up
mkdir -p /var/run/vhci_hcd  # where usbip records its imports
port=/dev/virtio-ports/usbip
wait_for "$port" 20
nc -l -p 3240 -e nc -f "$port" &
relay=$!
usleep 300000
check usbip_attach usbip attach -r 127.0.0.1 -b 1-1
tty="$(wait_tty_acm 40)"
check tty_acm test -n "$tty"
lsusb > /tmp/lsusb
check lsusb_identity grep -q "ID 1209:000c Quillon Industries LLC Sprig RP2040" /tmp/lsusb
lsusb -v -d 1209:000c > /tmp/lsusb-v 2>/dev/null
check device_class grep -q "bDeviceClass *239" /tmp/lsusb-v
check data_interface_name grep -q "iInterface *[0-9]* Kelpie Data" /tmp/lsusb-v
n=0; while [ ! -c /dev/ttyACM1 ] && [ $n -lt 50 ]; do usleep 100000; n=$((n+1)); done
stty -F /dev/ttyACM1 raw -echo 115200
cat /dev/ttyACM1 > /tmp/rx &
rdr=$!
usleep 300000
dd if=/dev/urandom of=/tmp/tx bs=1024 count=8 2>/dev/null
cat /tmp/tx > /dev/ttyACM1
n=0; while [ "$(wc -c < /tmp/rx)" -lt 8192 ] && [ $n -lt 100 ]; do usleep 100000; n=$((n+1)); done
kill $rdr
check data_echo cmp /tmp/tx /tmp/rx
console_open /dev/ttyACM0
printf '\003' > /dev/ttyACM0   # stops the echo program
console_wait "Press any key" 10 >/dev/null
printf '\r' > /dev/ttyACM0
console_wait ">>> " 10 >/dev/null
printf 'print(6*7)\r' > /dev/ttyACM0
check prompt_answers console_wait "$(printf '42\r\n>>> ')" 10
kill "$console_reader"
echo 0 > /sys/devices/platform/vhci_hcd.0/detach
kill $relay 2>/dev/null
exit 0
