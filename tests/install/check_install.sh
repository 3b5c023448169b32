#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a small consumer against
# it twice: through find_package(morvalden) and through pkg-config.
#   check_install.sh <build dir> <consumer source dir>
set -euo pipefail
build=$1
consumer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/morvalden" version

cmake -S "$consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer"

pc_dir=$(dirname "$(find "$prefix" -name morvalden-capi.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs morvalden-capi morvalden-terminal)
cc -std=c11 "$consumer/main.c" $flags -o "$work/pc-consumer"
LD_LIBRARY_PATH=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir morvalden-capi) "$work/pc-consumer"
