#!/usr/bin/env bash
# Installs the Debian packages that the build and the demo need (the list is
# in scripts/lib/packages.sh); scripts/test.sh installs what only the tests
# need. As root it runs apt-get; otherwise it prints the command to run.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/packages.sh
source scripts/lib/packages.sh
ensure_packages setup "${build_and_demo_packages[@]}"
