#!/bin/sh
# The board as the guest's kernel sees it: identity, the console port and the prompt.
. /etc/hostvm/lib.sh
. ./lib.sh
tty="$(wait_tty_acm 40)"
check tty_acm test -n "$tty"
lsusb > /tmp/lsusb
check lsusb_identity grep -q "ID 1209:000c Quillon Industries LLC Sprig RP2040" /tmp/lsusb
lsusb -v -d 1209:000c > /tmp/lsusb-v 2>/dev/null
check device_class grep -q "bDeviceClass *239" /tmp/lsusb-v
check device_subclass_protocol sh -c 'grep -q "bDeviceSubClass *2" /tmp/lsusb-v && grep -q "bDeviceProtocol *1" /tmp/lsusb-v'
check console_interface_name grep -q "iInterface *[0-9]* Kelpie Console" /tmp/lsusb-v
check configuration_name grep -q "iConfiguration *[0-9]* FS Configuration" /tmp/lsusb-v
check no_data_port sh -c '! grep -q "Kelpie Data" /tmp/lsusb-v && [ ! -e /dev/ttyACM1 ]'
check storage_interface grep -q -E "bInterfaceClass +8( |$)" /tmp/lsusb-v

console_open "$tty"
printf '\003' > "$tty"
console_wait ">>> " 10
printf 'print(1+1)\r' > "$tty"
check prompt_answers console_wait "$(printf 'print(1+1)\r\n2\r\n>>> ')" 10
# A burst larger than the console's queue arrives whole: a full queue holds the host back.
printf 'x = "' > "$tty"
head -c 3000 /dev/zero | tr '\0' 'a' > "$tty"
printf '"\rprint(len(x))\r' > "$tty"
check long_line_whole console_wait "$(printf '3000\r\n')" 30
kill "$console_reader"
exit 0
