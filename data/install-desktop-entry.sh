#!/usr/bin/env bash
# Installs a desktop entry whose Exec runs the given program, makes it the handler of
# vesket:// links and refreshes the folder's MIME cache.
#   install-desktop-entry.sh <desktop file> <program> <applications folder> [<config folder>]
# With a config folder, its mimeapps.list names the entry as the default handler.
# SKIP_MIME_CACHE=1 leaves the cache alone (a staged install for a package).
set -euo pipefail
desktop_file=$1
program=$2
applications=$3
config=${4:-}

# Quoted as the desktop entry format asks: inside double quotes " ` $ and \ take a
# backslash, and every backslash is doubled again for the string value; % is a field code.
quoted=""
for ((i = 0; i < ${#program}; i++)); do
  c=${program:i:1}
  case $c in
    '\') quoted+='\\\\' ;;
    '"' | '`' | '$') quoted+='\\'"$c" ;;
    '%') quoted+='%%' ;;
    *) quoted+=$c ;;
  esac
done
name=$(basename "$desktop_file")
mkdir -p "$applications"
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    Exec=*) printf 'Exec="%s" %%u\n' "$quoted" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$desktop_file" >"$applications/$name.tmp"
mv "$applications/$name.tmp" "$applications/$name"

if [ "${SKIP_MIME_CACHE:-}" != 1 ] && command -v update-desktop-database >/dev/null; then
  update-desktop-database "$applications"
fi
if [ -n "$config" ]; then
  mkdir -p "$config"
  printf '[Default Applications]\nx-scheme-handler/vesket=%s\n' "$name" >"$config/mimeapps.list"
fi
