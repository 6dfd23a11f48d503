#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tesselin's dialog
# (or, where the dialog is not built, the command-line tool's help).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

if [[ -x build/default/ui/tesselin ]]; then
    exec build/default/ui/tesselin
fi
exec build/default/cli/tesselin-cli --help
