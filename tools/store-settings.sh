#!/usr/bin/env bash
# Sets text values of Qevtrak's key in a settings file and keeps everything
# else in it (the other values, other keys, comments), so that what the user
# changed in the program is still there:
#
#   bash tools/store-settings.sh <file> <name> <value> [<name> <value> ...]
#
# The file's format is platform/SettingsStore.h's; the key is
# SOFTWARE\qev\qevtrak. Names are compared without regard to case, as the
# program does. The file is changed under the program's lock on <file>.lock
# and put in place whole, readable by its owner only.
set -euo pipefail

if [ $# -lt 3 ] || [ $(($# % 2)) -ne 1 ]; then
  echo "usage: store-settings.sh <file> <name> <value> [<name> <value> ...]" >&2
  exit 2
fi
store="$1"
shift

quoted() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }
names="" lines=""
while [ $# -gt 0 ]; do
  names="$names $(printf '%s' "$1" | tr '[:upper:]' '[:lower:]')"
  lines="$lines$1=$(quoted "$2")"$'\n'
  shift 2
done

mkdir -p "$(dirname "$store")"
exec 9>>"$store.lock"
flock 9
touch "$store"
# The values set are dropped from every section of the key and written again
# in a section of its own at the end: a later value of a name wins, and the
# program writes the file back with each key in one section. A section of the
# key left empty goes, and blank lines at the end, so that runs do not pile
# them up.
awk -v names="$names" '
  BEGIN { split(names, list, " "); for (i in list) owned[list[i]] = 1 }
  function trimmed(s) { sub(/^[ \t\r]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
  # Blank lines, and a header of the key with the blank lines before it,
  # wait for the next line kept; a header dropped takes its blank lines along.
  function keep(text) { printf "%s%s%s\n", header, held, text; header = held = "" }
  {
    line = trimmed($0)
    if (line == "") { held = held $0 "\n"; next }
    if (line ~ /^\[.*\]$/) {
      key = tolower(substr(line, 2, length(line) - 2))
      gsub(/\\+/, "\\", key); sub(/^\\/, "", key); sub(/\\$/, "", key)
      ours = key == "software\\qev\\qevtrak"
      header = ""
      if (ours) { header = held $0 "\n"; held = ""; next }
    } else if (ours && line !~ /^[#;]/ && index(line, "=") > 0) {
      name = trimmed(substr(line, 1, index(line, "=") - 1))
      if (name ~ /^".*"$/) name = substr(name, 2, length(name) - 2)
      if (tolower(name) in owned) next
    }
    keep($0)
  }
' "$store" >"$store.tmp"
printf '\n[SOFTWARE\\qev\\qevtrak]\n%s' "$lines" >>"$store.tmp"
chmod 600 "$store.tmp"
mv "$store.tmp" "$store"
