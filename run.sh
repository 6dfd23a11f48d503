#!/usr/bin/env bash
# Installs what building and running need (no test tools), builds the programs alone in
# build/run, and starts Tesselin's dialog (or, where the dialog is not built, the command-line
# tool's help). ./test.sh installs and builds the rest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh run
cmake --preset run >/dev/null
cmake --build --preset run -j "$(nproc)"

if [[ -x build/run/ui/tesselin ]]; then
    exec build/run/ui/tesselin
fi
exec build/run/cli/tesselin-cli --help
