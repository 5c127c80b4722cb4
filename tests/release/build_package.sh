#!/usr/bin/env bash
# Makes the unsigned package in BUILD_DIR (its package target), for the
# checks that read it.
# Usage: build_package.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib.sh"
cmake --build "${1:?usage: build_package.sh BUILD_DIR}" --target package
