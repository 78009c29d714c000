#!/usr/bin/env bash
# The Debian package as a user receives it, one check per call:
#   deb_checks.sh build     BUILD_DIR WORK_DIR VERSION  builds it into WORK_DIR/out and unpacks
#                                                    it into WORK_DIR/root (dpkg-deb -x)
#   deb_checks.sh CHECK     WORK_DIR APP_ID             files, menu, manual, completion,
#                                                    lintian or program, on that package
set -euo pipefail

fail() { echo "FAIL: $*"; exit 1; }

build() {
  local build_dir=$1 work=$2 version=$3
  rm -rf "$work"
  mkdir -p "$work"
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" ||
    { cat "$work/cpack.log"; fail "cpack"; }
  local deb=$work/out/strovane_${version}_amd64.deb
  [[ -f $deb ]] || fail "no $deb"
  ln -sf "$deb" "$work/strovane.deb"
  dpkg-deb -x "$deb" "$work/root"

  # The dependencies come from the program's libraries; the recommendations
  # are ours.
  local field expected
  while read -r field expected; do
    dpkg-deb -f "$deb" "$field" | grep -q -- "$expected" || fail "$field lacks $expected: $(dpkg-deb -f "$deb" "$field")"
  done <<TABLE
Package strovane
Version $version
Architecture amd64
Depends libqt6widgets6
Depends libc6
Depends qt6-wayland
Recommends udisks2
TABLE
}

files() {
  local work=$1 app_id=$2
  diff -u <(sort <<LIST
usr/bin/strovane
usr/share/applications/strovane.desktop
usr/share/bash-completion/completions/strovane
usr/share/doc/strovane/changelog.gz
usr/share/doc/strovane/copyright
usr/share/icons/hicolor/16x16/apps/strovane.png
usr/share/icons/hicolor/32x32/apps/strovane.png
usr/share/icons/hicolor/48x48/apps/strovane.png
usr/share/icons/hicolor/64x64/apps/strovane.png
usr/share/icons/hicolor/128x128/apps/strovane.png
usr/share/icons/hicolor/256x256/apps/strovane.png
usr/share/man/man1/strovane.1.gz
usr/share/metainfo/$app_id.metainfo.xml
LIST
  ) <(dpkg-deb --fsys-tarfile "$work/strovane.deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort) ||
    fail "the package's files differ from the list"
  local listing
  listing=$(dpkg-deb -c "$work/strovane.deb")

  # Owned by root, the program executable and stripped, every other file
  # plain readable data; the program finds its libraries in the system,
  # not in a build tree.
  awk '$2 != "root/root" { exit 1 }' <<<"$listing" || fail "a file not owned by root"
  grep -q '^-rwxr-xr-x .* ./usr/bin/strovane$' <<<"$listing" || fail "program mode"
  awk '$1 !~ /^d/ && $NF != "./usr/bin/strovane" && $1 != "-rw-r--r--" { exit 1 }' <<<"$listing" ||
    fail "a data file that is not plain readable"
  [[ $(file "$work/root/usr/bin/strovane") == *", stripped"* ]] || fail "program not stripped"
  ! readelf -d "$work/root/usr/bin/strovane" | grep -q -E 'RPATH|RUNPATH' || fail "program carries a library path"
  local size
  for size in 16 32 48 64 128 256; do
    [[ $(file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/strovane.png") == *"$size x $size, 8-bit/color RGBA"* ]] ||
      fail "icon ${size}x${size} is not a ${size}-pixel PNG with alpha"
  done
}

menu() {
  local work=$1 app_id=$2 share=$1/root/usr/share
  local entry=$share/applications/strovane.desktop
  # Clean: not even a hint.
  local said
  said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate"
  [[ -z $said ]] || fail "desktop-file-validate says: $said"
  grep -qx 'Name=Strovane' "$entry" || fail "menu name"
  grep -qx 'Exec=strovane' "$entry" || fail "the menu starts the program without sudo or path"
  grep -qx 'Icon=strovane' "$entry" || fail "icon by name"
  grep -qx 'Categories=Utility;' "$entry" || fail "categories"
  appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
}

manual() {
  local work=$1 page=$1/root/usr/share/man/man1/strovane.1.gz
  local text
  # man -l with all of groff's warnings on: any complaint on standard error fails.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>"$work/man.err") || fail "man -l"
  [[ ! -s $work/man.err ]] || { cat "$work/man.err"; fail "man reports warnings"; }
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "FUSING FROM THE COMMAND LINE" "EXIT STATUS" FILES EXAMPLES; do
    grep -qx "$section" <<<"$text" || fail "no section $section"
  done
  # Every option that the program and fuse print in their help is in the page.
  local option
  for option in $( (installed_program --help; installed_program fuse --help) | grep -o -E '^ +--[a-z-]+' | sort -u); do
    grep -q -- "$option" <<<"$text" || fail "the page lacks $option"
  done
  grep -q 'settings file' <<<"$text" || fail "the page lacks the settings file"
}

# The program as dpkg-deb -x unpacked it.
installed_program() { "$WORK_ROOT/usr/bin/strovane" "$@"; }

completion() {
  local work=$1
  local script=$work/root/usr/share/bash-completion/completions/strovane
  local card=$work/card.img
  truncate -s 8M "$card"
  # Each line: the command line typed so far, then what the last word
  # completes to. Drive letters Q and P are far above those of any real
  # card reader here, so only the image drive on the line gives Q.
  PATH=$work/root/usr/bin:$PATH bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    fails=0
    while IFS="|" read -r line expected; do
      COMP_LINE=$line COMP_POINT=${#line}
      read -ra COMP_WORDS <<<"$line"
      [[ $line == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMPREPLY=()
      _strovane strovane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
      got="${COMPREPLY[*]}"
      if [[ $got != "$expected" ]]; then echo "[$line] completes to [$got], not [$expected]"; fails=1; fi
    done
    exit $fails' bash "$script" <<TABLE || fail "completion"
strovane --li|--list-drives
strovane --v|--version
strovane --h|--help
strovane f|fuse
strovane v|verify
strovane verify --dr|--drive --dry-run
strovane verify --sr|--sram
strovane fuse --he|--help
strovane fuse --drive Q=$card --card al|all
strovane fuse --card a|all
strovane fuse --sr|--sram
strovane fuse --bootloader-|--bootloader-part
strovane fuse --sram 1|16K
strovane fuse --efuse |1K 2K
strovane fuse --drive x|X=
strovane fuse --drive Q=$card --card Q|Q
strovane fuse --drive Q=$card --card P|
TABLE
}

lintian_check() {
  local work=$1
  # Info tags are shown; errors and warnings fail.
  lintian --display-info --fail-on error,warning "$work/strovane.deb" 2>&1 | grep -v 'running with root privileges'
  return "${PIPESTATUS[0]}"
}

program() {
  local work=$1
  local run=$work/run
  rm -rf "$run"
  mkdir -p "$run"
  [[ $(installed_program --help) == "usage: strovane "* ]] || fail "--help"
  [[ $(installed_program --version) == "strovane $(dpkg-deb -f "$work/strovane.deb" Version)" ]] ||
    fail "--version says $(installed_program --version)"
  truncate -s 64M "$run/card.img"
  head -c 300000 /dev/urandom >"$run/u-boot.bin"
  head -c 2000000 /dev/urandom >"$run/zImage"
  head -c 1048576 /dev/urandom >"$run/rootfs.img"
  local status=0
  installed_program fuse --drive "E=$run/card.img" --bootloader "$run/u-boot.bin" --kernel "$run/zImage" \
    --rootfs "$run/rootfs.img" --start-sector 2048 >"$run/out.txt" 2>"$run/err.txt" || status=$?
  [[ $status -eq 0 ]] || { cat "$run/out.txt" "$run/err.txt"; fail "fuse exit status $status"; }
  grep -qx "bootloader: 129998 to 131069 on drive E" "$run/out.txt" || fail "bootloader range"
  grep -qx "kernel: 121806 to 125712 on drive E" "$run/out.txt" || fail "kernel range"
  grep -qx "NOTICE: Fusing image done" "$run/err.txt" || fail "completion message"
  cmp -s -n 2000000 "$run/zImage" <(tail -c +$((121806 * 512 + 1)) "$run/card.img") || fail "kernel bytes"
  cmp -s -n 1048576 "$run/rootfs.img" <(tail -c +$((2048 * 512 + 1)) "$run/card.img") || fail "rootfs bytes"
}

check=$1
shift
case $check in
  build) build "$@" ;;
  files | menu | manual | completion | program)
    WORK_ROOT=$1/root
    "$check" "$@" ;;
  lintian) lintian_check "$@" ;;
  *) fail "unknown check $check" ;;
esac
echo "$check: passed"
