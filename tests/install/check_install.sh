#!/usr/bin/env bash
# Installs the build into a temporary prefix as a user would, checks the
# desktop entry and the icon, and starts the installed program: without a
# display for --version, and from another folder for a screenshot, so that
# it must find its native libraries where it was installed.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

entry="$prefix/share/applications/ostrel.desktop"
desktop-file-validate "$entry"
grep -qx "Exec=$prefix/bin/ostrel %F" "$entry"
# File managers offer "Open with Ostrel" for the types it can share.
for type in image/png image/jpeg text/plain application/pdf application/octet-stream; do
  grep -q "^MimeType=.*$type;" "$entry"
done
test -f "$prefix/share/icons/hicolor/scalable/apps/ostrel.svg"
for lib in "$build"/bin/lib*.so; do
  test -f "$prefix/lib/ostrel/$(basename "$lib")"
done

version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/ostrel" --version)
[ "$version" = "Ostrel $(sed -n 's/^project(Ostrel VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")" ]

home=$(mktemp -d -p "$prefix")
(cd / && HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  "$prefix/bin/ostrel" --screenshot "$prefix/shot.png" --size 800x600)
[ "$(stat -c %s "$prefix/shot.png")" -gt 5000 ]
echo "installed and started from $prefix"
