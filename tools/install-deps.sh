#!/bin/sh
# Installs every Debian package the builds and tests need (tools/packages.txt).
# As root it installs what is missing with apt-get; otherwise it prints the one command to run.
set -e
here=$(cd "$(dirname "$0")" && pwd)
pkgs=$(grep -v '^#' "$here/packages.txt" | grep -v '^$')
need_i386=0
if ! dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386; then
    need_i386=1
fi
# The USB tests boot a Linux guest with ../shared/tools/hostvm (QEMU, a Debian kernel, busybox):
# its own script installs what it needs (about 80 MB).
hostvm=""
for d in "$here/../../shared/tools/hostvm" "$here/../../../shared/tools/hostvm"; do
    [ -f "$d/install-deps.sh" ] && { hostvm="$d"; break; }
done
need_hostvm=0
if [ -n "$hostvm" ] && ! command -v qemu-system-x86_64 >/dev/null 2>&1; then
    need_hostvm=1
fi
missing=""
for p in $pkgs; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
# npm installs the emulator's package; some builds of nodejs bring it (and conflict with
# Debian's npm package), Debian's own does not.
if ! command -v npm >/dev/null 2>&1; then
    missing="$missing npm"
fi
if [ -z "$missing" ] && [ $need_i386 = 0 ] && [ $need_hostvm = 0 ]; then
    exit 0
fi
if [ "$(id -u)" != 0 ]; then
    [ $need_hostvm = 1 ] && echo "Missing: the USB test guest's packages ($hostvm)" >&2
    echo "Missing packages:$missing" >&2
    echo "Run as root: sh tools/install-deps.sh" >&2
    exit 1
fi
echo "Installing:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
[ $need_i386 = 1 ] && dpkg --add-architecture i386
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
if [ $need_hostvm = 1 ]; then
    echo "Installing the USB test guest's packages" >&2
    bash "$hostvm/install-deps.sh" >/dev/null
fi
