#!/usr/bin/env bash
# liblzma, libzstd and libbz2 (for compressed images) and pugixml (for bmap
# files) as static libraries for the Windows program (Debian's mingw-w64
# packages carry only zlib), so that strovane.exe stays one file. They are built with the same cross compiler from Debian's own
# source packages, fetched by apt-get source through a deb-src list of this
# script's own (the system's apt configuration is left alone), from the
# Debian archives the system already uses. The versions are pinned, each
# with the SHA-256 of its .dsc, which names the SHA-256 of every file of the
# package (dpkg-source checks them as it unpacks): two builds of one commit
# use the same sources, or the build stops and says which is gone. Built
# once: the headers and libraries stay in build-win/libraries/prefix and are
# reused while they are of the pinned versions.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD/build-win/libraries
prefix=$top/prefix
# package, version, SHA-256 of its .dsc
pinned=(
  "xz-utils 5.4.1-1+deb12u2 bffc9917562b5787661379621bb1f7510bf7271b03d8ce4181cebc84b90d3c35"
  "libzstd 1.5.4+dfsg2-5 8f602f92b575aa8b5e979196fb6ee82d78f233521dc9636526d3ecba1f63c1b1"
  "bzip2 1.0.8-5 ed9c40f4de3f9e064535e15eac1c61a0f606763db98f4579dbc04067b94a8944"
  "pugixml 1.13-0.2 f0ef481b50b6d01b04269fe109a2cace8d9dad6f6eb089f1c9aac5a0913aa7c2"
)
versions=$(printf '%s\n' "${pinned[@]}" | cut -d' ' -f1,2)
[[ -f $prefix/versions.txt && $(cat "$prefix/versions.txt") == "$versions" ]] && exit 0

cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
apt_dir=$top/apt
rm -rf "$top"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$top/src" "$prefix/include" "$prefix/lib"

# The system's Debian archives (not a third party's), as source lines.
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' | sort -u |
  awk '$1 ~ /\/debian(-security)?\/?$/ { print "deb-src " $1 " " $2 " " $3 }' >"$apt_dir/sources.list"
[[ -s $apt_dir/sources.list ]] || { echo "no Debian archive in the apt sources" >&2; exit 1; }
apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache::Archives="$apt_dir/archives"
  -o APT::Sandbox::User=root -qq)
echo "Fetching the source packages of liblzma, libzstd, libbz2 and pugixml from Debian's archive"
apt-get "${apt_options[@]}" update

# The pinned version of a source package, its .dsc checked.
fetch() {
  local package=$1 version=$2 sha256=$3 dsc
  if ! (cd "$top/src" && apt-get "${apt_options[@]}" source "$package=$version" >/dev/null 2>&1); then
    echo "windows-libraries.sh: Debian's archive no longer serves $package $version, the version this build is" \
      "pinned to: pin the version it serves now, with the SHA-256 of its .dsc, in scripts/windows-libraries.sh" >&2
    exit 1
  fi
  dsc=$top/src/${package}_${version#*:}.dsc
  if [[ $(sha256sum "$dsc" | cut -d' ' -f1) != "$sha256" ]]; then
    echo "windows-libraries.sh: $package $version from the archive is not the one pinned (the SHA-256 of its" \
      ".dsc differs)" >&2
    exit 1
  fi
  echo "$package $version" >>"$prefix/versions.txt.part"
}
for entry in "${pinned[@]}"; do
  # shellcheck disable=SC2086 # three words
  fetch $entry
done

# Compiles C files into one static library.
archive() {
  local name=$1 objects=() source object
  shift
  mkdir -p "$top/obj/$name"
  for source in "${@}"; do
    object=$top/obj/$name/$(basename "${source%.c}").o
    "$cc" -O2 "${cflags[@]}" -c "$source" -o "$object"
    objects+=("$object")
  done
  "$ar" rcs "$prefix/lib/lib$name.a" "${objects[@]}"
}

echo "Building liblzma for Windows"
xz=$(echo "$top"/src/xz-utils-*/)
cmake -S "$xz" -B "$top/xz-build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$top/xz-build" -j"$(nproc)" --target liblzma >/dev/null
cp "$top/xz-build/liblzma.a" "$prefix/lib/"
cp -r "$xz/src/liblzma/api/lzma.h" "$xz/src/liblzma/api/lzma" "$prefix/include/"

echo "Building libzstd (the decoder) for Windows"
zstd=$(echo "$top"/src/libzstd-*/)
cflags=(-DZSTD_DISABLE_ASM -DZSTD_MULTITHREAD=0 -I"$zstd/lib" -I"$zstd/lib/common")
archive zstd "$zstd"/lib/common/*.c "$zstd"/lib/decompress/*.c
cp "$zstd/lib/zstd.h" "$zstd/lib/zstd_errors.h" "$prefix/include/"

echo "Building libbz2 for Windows"
bz=$(echo "$top"/src/bzip2-*/)
cflags=(-D_FILE_OFFSET_BITS=64)
archive bz2 "$bz"/{blocksort,huffman,crctable,randtable,compress,decompress,bzlib}.c
cp "$bz/bzlib.h" "$prefix/include/"

echo "Building pugixml for Windows"
pugi=$(echo "$top"/src/pugixml-*/)
mkdir -p "$top/obj/pugixml"
x86_64-w64-mingw32-g++-posix -O2 -std=c++17 -c "$pugi/src/pugixml.cpp" -o "$top/obj/pugixml/pugixml.o"
"$ar" rcs "$prefix/lib/libpugixml.a" "$top/obj/pugixml/pugixml.o"
cp "$pugi/src/pugixml.hpp" "$pugi/src/pugiconfig.hpp" "$prefix/include/"

rm -rf "$top/obj" "$top/xz-build" "$top/src" "$apt_dir"
mv "$prefix/versions.txt.part" "$prefix/versions.txt"
cat "$prefix/versions.txt"
