#!/usr/bin/env bash
# Installs the commands a bench script needs where they are missing and it may (root on Debian);
# otherwise says how, and fails. Each argument is COMMAND:PACKAGE; the first names the script.
#
# install_tools.sh SCRIPT COMMAND:PACKAGE...
set -euo pipefail
script=${1:?usage: install_tools.sh SCRIPT COMMAND:PACKAGE...}
shift
missing=()
for pair in "$@"; do
  command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
done
[ "${#missing[@]}" -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "$script needs ${missing[*]}: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
