#!/bin/bash
# Installs what is missing, builds, and starts Nuvrel Code Tools.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "run.sh: no display available (DISPLAY is not set); cannot open the window." >&2
    exit 1
fi
exec build/bin/nuvrel-code-tools "$@"
