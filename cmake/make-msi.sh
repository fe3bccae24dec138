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
# Another program's registration of echo_host in the scope being installed to (the default value
# of one of the four keys) is neither replaced nor, by an uninstall later, removed: the package
# refuses, saying so. Its own, on an upgrade or a repair, it replaces. (wixl's RegistrySearch
# cannot read a default value, and it has no Condition under Product: the rows are added here.)
# (RegLocator Type 2: the raw value, in the 32-bit view a 32-bit package reads; Root 1 HKCU, 2 HKLM.)
for vendor in 'CHROME:Google\Chrome' 'CHROMIUM:Chromium' 'EDGE:Microsoft\Edge' 'MOZILLA:Mozilla'; do
  for scope in 'HKCU:1' 'HKLM:2'; do
    property=${scope%:*}${vendor%%:*}
    msibuild "$output" -q "INSERT INTO \`RegLocator\` (\`Signature_\`, \`Root\`, \`Key\`, \`Type\`) VALUES ('$property', ${scope#*:}, 'Software\\${vendor#*:}\\NativeMessagingHosts\\echo_host', 2)"
    msibuild "$output" -q "INSERT INTO \`AppSearch\` (\`Property\`, \`Signature_\`) VALUES ('$property', '$property')"
  done
done
for sequence in InstallExecuteSequence InstallUISequence; do
  msibuild "$output" -q "INSERT INTO \`$sequence\` (\`Action\`, \`Sequence\`) VALUES ('AppSearch', 50)"
done
msibuild "$output" -q "INSERT INTO \`LaunchCondition\` (\`Condition\`, \`Description\`) VALUES ('Installed OR WIX_UPGRADE_DETECTED OR (ALLUSERS AND NOT (HKLMCHROME OR HKLMCHROMIUM OR HKLMEDGE OR HKLMMOZILLA)) OR (NOT ALLUSERS AND NOT (HKCUCHROME OR HKCUCHROMIUM OR HKCUEDGE OR HKCUMOZILLA))', 'Another program has registered a native messaging host named echo_host here (the default value of Software\\Google\\Chrome, Chromium, Microsoft\\Edge or Mozilla\\NativeMessagingHosts\\echo_host). echo-host does not replace it: uninstall that program, or remove its registration, first.')"
