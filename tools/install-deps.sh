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
missing=""
for p in $pkgs; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -z "$missing" ] && [ $need_i386 = 0 ]; then
    exit 0
fi
if [ "$(id -u)" != 0 ]; then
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
