#!/usr/bin/env bash
# CI stage: every fuzz target for a fixed number of executions from its seed
# corpus (KBL_FUZZ_RUNS, default 100000), under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash scripts/fuzz.sh --runs "${KBL_FUZZ_RUNS:-100000}"
