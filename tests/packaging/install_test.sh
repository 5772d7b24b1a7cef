#!/usr/bin/env bash
# Installs the build into a temporary root as a package would and checks what a desktop
# expects of it: the two programs, the desktop entry, the icon in every size, the
# AppStream file, the manual pages and the completion; and that the installed programs
# need nothing from the build folder.
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
id=io.github.folvio.Folvio
status=0
expect() { [ -e "$root/usr/$1" ] || { echo "missing: /usr/$1"; status=1; }; }
expect bin/folvio
expect bin/folvio-cli
expect share/applications/$id.desktop
expect share/metainfo/$id.metainfo.xml
expect share/icons/hicolor/scalable/apps/$id.svg
for size in 16 22 24 32 48 64 128 256 512; do
  expect share/icons/hicolor/${size}x${size}/apps/$id.png
done
expect share/man/man1/folvio.1.gz
expect share/man/man1/folvio-cli.1.gz
expect share/doc/folvio/copyright
expect share/doc/folvio/changelog.gz
expect share/bash-completion/completions/folvio-cli
[ "$status" -eq 0 ] || exit 1

desktop-file-validate "$root/usr/share/applications/$id.desktop"
grep -qx 'MimeType=application/pdf;' "$root/usr/share/applications/$id.desktop"
grep -qx 'Exec=folvio %F' "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null
for page in folvio folvio-cli; do
  warnings="$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
done

# The installed programs name no path of the build folder, and work from elsewhere.
if grep -q -F "$build" "$root/usr/bin/folvio" "$root/usr/bin/folvio-cli"; then
  echo "an installed program refers to the build folder $build"
  exit 1
fi
# folvio-cli runs the PDF commands itself and hands the others (and the list of commands) to
# the window program.
(cd / && "$root/usr/bin/folvio-cli" --help | grep -q '^  rotate ')
(cd / && "$root/usr/bin/folvio-cli" render --help | grep -q '^Usage: folvio-cli render ')
(cd / && "$root/usr/bin/folvio-cli" rotate --help | grep -q '^Usage: folvio-cli rotate ')
# Both programs name their licence; the window program answers without a display.
for program in folvio folvio-cli; do
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/$program" --version | grep -q 'AGPL-3.0-or-later' ||
    { echo "$program --version does not name the licence"; exit 1; }
done
grep -q '^License: AGPL-3+' "$root/usr/share/doc/folvio/copyright"
echo "install tree ok"
