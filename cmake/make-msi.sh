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
# Tables that wixl writes otherwise than needed are exported, mended and imported again
# (msibuild's UPDATE changes nothing).
mend() {
  table=$1
  shift
  msiinfo export "$output" "$table" | sed "$@" >"$table.idt"
  msibuild "$output" -i "$table.idt"
  rm "$table.idt"
}
# A rebuild of the same version replaces the installed one, as a newer version does
# (msidbUpgradeAttributesVersionMaxInclusive, 0x200, beside MigrateFeatures, 1).
mend Upgrade 's/^\([^\t]*\t\t[^\t]*\t[^\t]*\t\)1\t/\1513\t/'
# wixl's sequence puts RemoveExistingProducts after InstallFinalize, where the older package,
# removing what it took for its own, would take the newer one's registrations with it: the
# older one goes first, after InstallValidate.
mend InstallExecuteSequence 's/^RemoveExistingProducts\t\t[0-9]*/RemoveExistingProducts\t\t1401/'
# wixl reads a custom action's Execute and Impersonate wrongly: the types, as Windows Installer
# has them, are msidbCustomActionTypeDll (1) with Continue (0x40: its return is not checked),
# Rollback (0x100), InScript (0x400: deferred) and NoImpersonate (0x800: elevated, for HKLM).
types=""
for action in CheckRegistrations:1 PlanRegistrations:1 UntapUser:1089 UntapMachine:3137 UndoUser:1345 \
  UndoMachine:3393 ApplyUser:1025 ApplyMachine:3073; do
  types="$types -e s/^${action%:*}\t[0-9]*\t/${action%:*}\t${action#*:}\t/"
done
# shellcheck disable=SC2086
mend CustomAction $types
