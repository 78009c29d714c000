#!/usr/bin/env bash
# The Windows archive as a user receives it: built by CPack from the Windows
# build, holding exactly strovane.exe, README.txt and COPYRIGHT.txt in one
# folder named after the release, the texts with Windows line ends, and the
# program in it starting under wine, with no library in its import table
# that a planted copy beside it could stand in for.
#   zip_test.sh BUILD_DIR WORK_DIR VERSION WINE_RUNNER
set -euo pipefail
build_dir=$1 work=$2 version=$3 runner=$4
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cpack -G ZIP --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
folder=strovane-$version-win64
archive=$work/out/$folder.zip
[[ -f $archive ]] || fail "no $archive"

unzip -l "$archive"
diff -u <(printf '%s\n' "$folder/COPYRIGHT.txt" "$folder/README.txt" "$folder/strovane.exe") \
  <(unzip -Z1 "$archive" | grep -v '/$' | sort) || fail "the archive's files differ from the list"

unzip -q "$archive" -d "$work/unpacked"
unpacked=$work/unpacked/$folder
for text in README.txt COPYRIGHT.txt; do
  [[ $(grep -c $'\r$' "$unpacked/$text") -eq $(wc -l <"$unpacked/$text") ]] || fail "$text has lines without CR LF"
done
grep -q '^# Strovane' "$unpacked/README.txt" || fail "README.txt is not the README"
grep -q 'All rights reserved' "$unpacked/COPYRIGHT.txt" || fail "COPYRIGHT.txt is not the copyright file"

# Libraries that Windows does not always take from its own folder are not
# in the import table: they load on first use, after the program has limited
# the search to the system's folder, so none planted beside it is loaded.
imports=$(x86_64-w64-mingw32-objdump -p "$unpacked/strovane.exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z')
for library in oleacc.dll bcrypt.dll; do
  ! grep -qx "$library" <<<"$imports" || fail "strovane.exe imports $library at start"
done

"$runner" "$unpacked/strovane.exe" --help >"$work/help.txt" 2>&1 || fail "strovane.exe --help: status $?"
grep -q '^usage: strovane' <(tr -d '\r' <"$work/help.txt") || { cat "$work/help.txt"; fail "strovane.exe --help printed no usage"; }
echo "1 passed, 0 failed"
