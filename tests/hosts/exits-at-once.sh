#!/bin/sh
# A wrapper whose real host is not where it points (moved, or never built): the shell says so on
# standard error and exits before reading anything.
exec "$(dirname "$0")/not-installed/host" "$@"
