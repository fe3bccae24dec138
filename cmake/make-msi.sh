#!/bin/sh
# Builds the Windows Installer package from cmake/echo-host.wxs and the win32 build's files:
#   make-msi.sh BUILD_DIR VERSION OUTPUT
# The msi target runs it; the tests run it again for a newer version of the same package.
set -eu
wxs=$(cd "$(dirname "$0")" && pwd)/echo-host.wxs
output=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
version=$2
# wixl finds the files named in the package relative to the current directory.
cd "$1"
wixl -a x86 -D "Version=$version" -o "$output" "$wxs"
# wixl writes HKMU as root 4, which Windows Installer does not know; its Registry table has -1
# for it (HKCU per user, HKLM per machine).
msibuild "$output" -q 'UPDATE Registry SET Root = -1 WHERE Root = 4'
