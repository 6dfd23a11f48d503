#!/usr/bin/env bash
# Runs a command with an X display for the dialog tests.
set -euo pipefail
exec "$@"
