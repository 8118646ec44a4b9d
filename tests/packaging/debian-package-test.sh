#!/usr/bin/env bash
# Builds the Debian package from this build folder, checks what it declares and holds, unpacks it
# into a throw-away root and converts a picture with the command line it installed.
#
#   debian-package-test.sh BUILD_DIR PICTURE
set -euo pipefail
build="$1"
picture="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  echo "FAILED: cpack could not build the package" >&2
  exit 1
}
debs=("$work"/out/tovfexo_*_amd64.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAILED: no single tovfexo_*_amd64.deb" >&2; exit 1; }
deb="${debs[0]}"

# What it declares: the libraries the programs link, and the toolkit's run-time plug-ins.
depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libqt6core6 libqt6widgets6 libjpeg62-turbo libdeflate0 libheif1 libwebp7 libtiff6 \
           libavif15 libjxl0.7 libexiv2-27 qt6-qpa-plugins qt6-image-formats-plugins; do
  [[ ",$depends," == *", $dep"[\ ,]* || ",$depends," == *",$dep"[\ ,]* ]] || fail "Depends lacks $dep"
done
[[ "$(dpkg-deb -f "$deb" Package)" == tovfexo ]] || fail "the package is not named tovfexo"
[[ "$(dpkg-deb -f "$deb" Architecture)" == amd64 ]] || fail "the package is not for amd64"

# What it holds: every entry kind, the programs, the record; nothing outside /usr and its own
# place under /var/lib.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/tovFeXo /usr/bin/tovFeXo-cli /usr/lib/tovfexo/tovFeXo \
            /usr/lib/tovfexo/tovFeXo-cli /usr/share/applications/tovfexo.desktop \
            /usr/share/icons/hicolor/256x256/apps/tovfexo.png /usr/share/doc/tovfexo/copyright \
            /usr/share/man/man1/tovFeXo.1.gz /usr/share/man/man1/tovFeXo-cli.1.gz; do
  grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
for folder in /usr/share/kio/servicemenus/ /usr/share/nemo/actions/ /usr/share/file-manager/actions/ \
              /usr/share/Thunar/sendto/ /usr/share/nautilus-python/extensions/; do
  grep -q "^${folder}[^/]\+$" "$work/contents" || fail "the package has no entry under $folder"
done
grep -q '^/var/lib/tovarel/.*[^/]$' "$work/contents" || fail "the package holds no installation record"
if grep -v -e '^/usr/' -e '^/var/$' -e '^/var/lib/$' -e '^/var/lib/tovarel/' -e '^/$' \
     "$work/contents" >"$work/stray"; then
  fail "the package puts files outside /usr and /var/lib/tovarel: $(tr '\n' ' ' <"$work/stray")"
fi

# The desktop entries as the desktop's validator reads them (a service menu is KDE's own kind of
# file, which the validator does not know).
dpkg-deb -x "$deb" "$work/root"
while IFS= read -r -d '' entry; do
  desktop-file-validate "$entry" >"$work/validate" 2>&1 || fail "$(cat "$work/validate")"
done < <(find "$work/root/usr/share/applications" -name '*.desktop' -print0)

# The record names the programs where the package puts them.
grep -rq "/usr/lib/tovfexo" "$work/root/var/lib/tovarel" || fail "the record does not name /usr/lib/tovfexo"

# The unpacked command line converts a picture.
mkdir -p "$work/pictures"
cp "$picture" "$work/pictures/"
if "$work/root/usr/lib/tovfexo/tovFeXo-cli" --format png -o "$work/converted" "$work/pictures" \
     >"$work/cli.log" 2>&1; then
  converted=("$work"/converted/*.png)
  [[ -f ${converted[0]} ]] && file -b "${converted[0]}" | grep -q '^PNG image data' ||
    fail "the installed command line wrote no PNG file"
else
  fail "the installed command line failed: $(cat "$work/cli.log")"
fi

((failures == 0)) || exit 1
echo "$(basename "$deb"): $(wc -l <"$work/contents") paths, all checks passed"
