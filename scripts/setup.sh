#!/usr/bin/env bash
# Installs what building and testing need, skipping what is already there.
set -euo pipefail

# Qt 6 Widgets and QtTest; GoogleTest (its sources build the Windows tests
# too); the resource compiler (x86_64-w64-mingw32-windres); the dialog font
# (DejaVu Sans Condensed has the dialog base units); losetup, partx and
# mkfs.ext2 for the loop-device tests; python3 for the icon. The system's
# disk service and what it needs (a system bus, udev, polkit), which the
# desktop-user tests start for themselves. For the Windows program: the
# mingw-w64 cross compilers, and wine to run its tests. For the
# packages (scripts/package.sh) and their tests: help2man for the manual
# page, dpkg-shlibdeps, lintian, the menu-entry and AppStream validators,
# man, bash completion, file and unzip. For the test of the dialog through
# the accessibility interface: a virtual X screen, a session bus, the AT-SPI
# bus and its Python client, and xdotool for keys; a real window manager
# (openbox) for the tests driven by real keys and clicks; a Wayland
# compositor without a screen (weston) and Qt's Wayland platform for the
# Wayland start. For the tests of image files that fail to read: FUSE and
# its Python binding, which serve a file whose reads fail as a bad
# medium's do. For compressed images: the libraries that unpack them,
# zlib for the Windows program (the other three are built for it from
# Debian's source packages by scripts/build-windows.sh), and the compressors the tests make
# their images with. For the card station: the JSON library of the
# per-card record, SHA-256 from libcrypto, and libudev's monitor of device
# events. For the disk service (UDisks2): sd-bus, from libsystemd. For maps
# of root file-system images: pugixml for bmap files, libext2fs for the
# block bitmaps of ext images; bmaptool and img2simg make the tests' bmap
# files and Android sparse images (and bmaptool is what bench/sparse.sh
# measures against). For board files: toml++.
packages=(
  cmake make g++ pkg-config
  qt6-base-dev libgtest-dev binutils-mingw-w64-x86-64
  fonts-dejavu-core fonts-dejavu-extra util-linux e2fsprogs python3
  udisks2 policykit-1 dbus udev
  g++-mingw-w64-x86-64 wine wine64
  help2man dpkg-dev lintian desktop-file-utils appstream man-db bash-completion file unzip
  xvfb at-spi2-core python3-pyatspi xdotool openbox x11-utils
  weston qt6-wayland
  fuse3 python3-fusepy
  zlib1g-dev liblzma-dev libzstd-dev libbz2-dev libz-mingw-w64-dev gzip xz-utils zstd bzip2
  nlohmann-json3-dev libssl-dev libudev-dev libsystemd-dev
  libpugixml-dev libext2fs-dev android-sdk-libsparse-utils bmap-tools libtomlplusplus-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${sudo_cmd[@]}" apt-get update
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi
