#!/usr/bin/env bash
# liblzma, libzstd and libbz2 as static libraries for the Windows program
# (Debian's mingw-w64 packages carry only zlib), so that strovane.exe stays
# one file. They are built with the same cross compiler from Debian's own
# source packages, fetched by apt-get source through a deb-src list of this
# script's own (the system's apt configuration is left alone), from the
# Debian archives the system already uses. Built once: the headers and
# libraries stay in build-win/libraries/prefix and are reused while there.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD/build-win/libraries
prefix=$top/prefix
[[ -f $prefix/versions.txt ]] && exit 0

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
echo "Fetching the source packages of liblzma, libzstd and libbz2 from Debian's archive"
apt-get "${apt_options[@]}" update

# The newest version the archive still serves: a mirror may list a version
# in its index whose files are not (yet) there.
fetch() {
  local package=$1 version
  for version in $(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -urV); do
    if (cd "$top/src" && apt-get "${apt_options[@]}" source "$package=$version" >/dev/null 2>&1); then
      echo "$package $version" >>"$prefix/versions.txt.part"
      return 0
    fi
  done
  echo "cannot fetch the source package $package" >&2
  exit 1
}
fetch xz-utils
fetch libzstd
fetch bzip2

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

rm -rf "$top/obj" "$top/xz-build" "$top/src" "$apt_dir"
mv "$prefix/versions.txt.part" "$prefix/versions.txt"
cat "$prefix/versions.txt"
