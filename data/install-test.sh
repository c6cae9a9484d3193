#!/usr/bin/env bash
# A user install registers the installed program as the handler of vesket:// links: the
# desktop entry runs it by its full path and the MIME cache lists the entry.
#   install-test.sh <build folder> <application id>
set -u
build=$1
app_id=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vesket-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix/my home" --component desktop >/dev/null ||
  { echo "the install failed"; exit 1; }
applications="$prefix/my home/share/applications"
entry="$applications/$app_id.desktop"
[ -f "$entry" ] || { echo "no desktop entry at $entry"; exit 1; }
grep -qx "Exec=\"$prefix/my home/bin/vesket\" %u" "$entry" ||
  { echo "the entry does not run the installed program:"; grep '^Exec=' "$entry"; exit 1; }
desktop-file-validate "$entry" || exit 1
grep -q "^x-scheme-handler/vesket=.*$app_id.desktop" "$applications/mimeinfo.cache" ||
  { echo "the MIME cache does not list the entry"; exit 1; }

# A staged install for a package leaves the cache to the package's own triggers.
rm -rf "$prefix/stage"
DESTDIR="$prefix/stage" cmake --install "$build" --prefix /usr --component desktop >/dev/null ||
  { echo "the staged install failed"; exit 1; }
[ -f "$prefix/stage/usr/share/applications/$app_id.desktop" ] || { echo "no staged entry"; exit 1; }
[ ! -e "$prefix/stage/usr/share/applications/mimeinfo.cache" ] ||
  { echo "a staged install wrote the MIME cache"; exit 1; }
exit 0
