#!/usr/bin/env bash
# Fetches Debian's libmodbus 3.1.6 source package into the folder given (the
# build folder's cache) and unpacks it there with Debian's own patches, once:
# libmodbus's own test suite as Debian ships it, used as an independent peer
# (Debian's patches change the library and its tests alike, and the library
# installed here is Debian's). The system's apt set-up is left as it
# is: a private deb-src list, lists folder and cache live in the same folder.
# A fetch that fails ends this script with a non-zero status and says why.
set -euo pipefail
out=${1:?usage: fetch.sh FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)
src="$out/libmodbus-3.1.6"
if [[ -f "$src/.debian-patches-applied" ]]; then
    exit 0
fi

# The URIs the machine's own Debian lists use, else Debian's main mirror.
uri=""
for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    uri=$(awk '/^URIs:/ {u=$2} /^Suites:/ && / bookworm( |$)/ {print u; exit}' "$f")
    [[ -n $uri ]] && break
done
uri=${uri:-http://deb.debian.org/debian}

apt_dir="$out/apt"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources/libmodbus-src.sources" <<SOURCES
Types: deb-src
URIs: $uri
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
opts=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$apt_dir/sources"
      -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
      -o Debug::NoLocking=1 -o APT::Sandbox::User=root -qq)

fetch_failed() {
    echo "libmodbus test suite: could not fetch Debian's libmodbus 3.1.6 source package ($1)." >&2
    echo "The suite needs the network once; the download is kept in $out." >&2
    exit 2
}
apt-get "${opts[@]}" update >"$out/fetch.log" 2>&1 || fetch_failed "apt-get update failed, see $out/fetch.log"
work=$(mktemp -d "$out/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get "${opts[@]}" source --download-only libmodbus) >>"$out/fetch.log" 2>&1 ||
    fetch_failed "apt-get source failed, see $out/fetch.log"
tarball="$work/libmodbus_3.1.6.orig.tar.gz"
[[ -f $tarball ]] || fetch_failed "the source package is not version 3.1.6: $(ls "$work" | tr '\n' ' ')"
tar -xzf "$tarball" -C "$work"
[[ -f "$work/libmodbus-3.1.6/tests/unit-test-client.c" ]] || fetch_failed "the tarball has no tests/unit-test-client.c"
debian=$(ls "$work"/libmodbus_3.1.6-*.debian.tar.* 2>/dev/null | head -n 1)
[[ -n $debian ]] || fetch_failed "the source package has no Debian patches"
tar -xf "$debian" -C "$work/libmodbus-3.1.6"
if [[ -f "$work/libmodbus-3.1.6/debian/patches/series" ]]; then
    while read -r name _; do
        [[ -z $name || $name == \#* ]] && continue
        patch -d "$work/libmodbus-3.1.6" -p1 -s <"$work/libmodbus-3.1.6/debian/patches/$name" ||
            fetch_failed "Debian's patch $name does not apply"
    done <"$work/libmodbus-3.1.6/debian/patches/series"
fi
touch "$work/libmodbus-3.1.6/.debian-patches-applied"
rm -rf "$src"
mv "$work/libmodbus-3.1.6" "$src"
mv "$tarball" "$debian" "$out/"
