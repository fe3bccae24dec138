# shellcheck shell=sh
# Sourced by the scripts: installs missing Debian packages when run as root, else names them.
need_packages() {
  missing=""
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $package"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "installing:$missing"
    # Another installation may hold the package lock (a shared machine); wait for it.
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    # shellcheck disable=SC2086 # one argument per package name
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq $missing >/dev/null
  else
    echo "missing packages:$missing" >&2
    echo "install them with: sudo apt-get install$missing" >&2
    exit 1
  fi
}

# The CMake setting for nst/JSONTestSuite's cases: the copy beside this clone (as CI has it),
# else empty, so that its tests are skipped; prints why on standard error.
json_test_suite_option() {
  suite=../shared/jsontestsuite/test_parsing  # optional: its tests are skipped without it
  if [ -d "$suite" ] && [ -n "$(ls "$suite")" ]; then
    printf '%s\n' "-DJSON_TEST_SUITE_DIR=$(cd "$suite" && pwd)"
  else
    echo "JSONTestSuite: no $suite beside this clone, so its cases are skipped (to run them," \
      "clone https://github.com/nst/JSONTestSuite, commit 1ef36fa, and configure with" \
      "-DJSON_TEST_SUITE_DIR=<clone>/test_parsing)" >&2
    printf '%s\n' "-DJSON_TEST_SUITE_DIR="
  fi
}

# A locale the tests need, listed in /etc/locale.gen and built by locale-gen, so that the next
# package installation that regenerates the locale archive keeps it. NAME as in de_DE.UTF-8.
need_locale() {
  name=$1
  line="$name ${name#*.}"
  listed=false
  grep -qx "$line" /etc/locale.gen 2>/dev/null && listed=true
  built=false
  locale -a 2>/dev/null | grep -qix "${name%.*}\.utf-\?8" && built=true
  $listed && $built && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "the $name locale is missing: add the line '$line' to /etc/locale.gen and run" \
      "'sudo locale-gen'" >&2
    exit 1
  fi
  if ! $listed; then
    if grep -q "^# *$line\$" /etc/locale.gen 2>/dev/null; then
      sed -i "s/^# *$line\$/$line/" /etc/locale.gen
    else
      printf '%s\n' "$line" >>/etc/locale.gen
    fi
  fi
  echo "generating the $name locale"
  locale-gen >/dev/null
}
