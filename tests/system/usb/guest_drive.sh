#!/bin/sh
# The board's drive as the guest's kernel sees it: a vfat disk with the default files, files
# saved on it run on the board, data written reads back intact, the file system stays clean, and
# the drive turns write-protected while Python owns it.
. /etc/hostvm/lib.sh
. ./lib.sh
disk="$(wait_usb_disk 40)"
check disk_appears test -n "$disk"
part="${disk}1"
wait_for "$part" 10
check partition test -b "$part"
mkdir -p /mnt/drive
check mount_vfat mount -t vfat -o iocharset=utf8,codepage=437 "$part" /mnt/drive
check label sh -c 'dmesg | grep -q "Zephyr *FlashDisk" || cat /sys/block/'"$(basename "$disk")"'/device/model | grep -q FlashDisk'
check default_files sh -c 'ls /mnt/drive > /tmp/ls && grep -q "^code.py$" /tmp/ls && grep -q "^settings.toml$" /tmp/ls && grep -q "^lib$" /tmp/ls && grep -q "^boot_out.txt$" /tmp/ls'
check boot_out_readable grep -q "Board ID:" /mnt/drive/boot_out.txt

tty="$(wait_tty_acm 20)"
console_open "$tty"
# Saving code.py makes the board reload and run it; its output arrives on the console.
printf 'print("saved from the guest", 6 * 7)\n' > /mnt/drive/code.py
sync
check reload_runs_saved_code console_wait "saved from the guest 42" 30

# 1 MiB of random data, read back after a remount; the host reads it too (with mtools).
dd if=/dev/urandom of="$HOSTVM_SHARE/random.bin" bs=65536 count=16 2>/dev/null
check write_1mib cp "$HOSTVM_SHARE/random.bin" /mnt/drive/random.bin
sync
umount /mnt/drive
echo 3 > /proc/sys/vm/drop_caches
check fsck_clean fsck.fat -n "$part"

check remount mount -t vfat -o iocharset=utf8,codepage=437 "$part" /mnt/drive
check read_back sh -c 'grep -q " /mnt/drive " /proc/mounts && cmp "$HOSTVM_SHARE/random.bin" /mnt/drive/random.bin'
umount /mnt/drive

# Python takes the drive: the host sees it write-protected once it looks again.
printf '\003' > "$tty"
console_wait "Press any key" 10 > /dev/null
printf '\r' > "$tty"
console_wait ">>> " 10 > /dev/null
printf 'import storage; storage.remount("/", readonly=False); print("py", "owns")\r' > "$tty"
check python_owns console_wait "py owns" 10
# The host has not looked again and still takes the drive as writable: the board refuses the
# write itself.
head -c 512 /dev/zero | tr '\0' '\245' > /tmp/pattern
check host_write_refused sh -c "! dd if=/tmp/pattern of=$part bs=512 seek=10000 count=1 oflag=direct conv=fsync 2>/dev/null"
dev="$(basename "$disk")"
echo 1 > "/sys/block/$dev/device/rescan"
usleep 500000
check write_protected_for_host sh -c "[ \"\$(cat /sys/block/$dev/ro)\" = 1 ] || { cat /sys/block/$dev/ro; dmesg | tail -5; false; }"
kill "$console_reader"
exit 0
