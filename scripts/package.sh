#!/usr/bin/env bash
# Sets up, builds and packages both programs: the Debian package
# build/strovane_VERSION_amd64.deb and the Windows archive
# build-win/strovane-VERSION-win64.zip (the version is set in
# cmake/StrovanePackage.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
(cd build && cpack -G DEB)
bash scripts/build-windows.sh
(cd build-win && cpack -G ZIP)
