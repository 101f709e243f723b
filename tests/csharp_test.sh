#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compiles the C# declarations and their test with Mono's mcs and runs the
# test against the shared library:
#   csharp_test.sh DECLARATIONS.cs TEST.cs LIBRARY_DIR SCRATCH_DIR
# Exits 77 (a skip) when mcs or mono is not installed.
set -euo pipefail
declarations=$1 test=$2 library_dir=$3 scratch=$4
if ! command -v mcs >/dev/null || ! command -v mono >/dev/null; then
  echo "mcs or mono is not installed (mono-mcs, mono-runtime): skipped"
  exit 77
fi
rm -rf "$scratch"
mkdir -p "$scratch/framework"
mcs -nologo -warnaserror -out:"$scratch/csharp_test.exe" "$declarations" "$test"
VXIPNPPATH="$scratch/framework" LD_LIBRARY_PATH="$library_dir" \
  mono "$scratch/csharp_test.exe" "$scratch/framework/win95/Ambrel/wrenfold.ini"
