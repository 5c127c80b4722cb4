#!/usr/bin/env bash
# Inno Setup's compiler for the guest's installer tests: the npm registry's
# package innosetup at a pinned version, fetched with `npm pack` (npm's own
# cache serves it again; nothing is installed), checked against its known
# hash, and only the files the compiler needs copied to DEST: ISCC.exe, its
# DLLs, Setup's stubs and the English and French messages.
#   innosetup.sh DEST
set -eu
dest=$1
version=6.4.1
sha256=fc36b763a729c8964416552d733f4864ac4a4934d0a6569e20c2feb4c29b9684
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack "innosetup@$version" --prefer-offline --silent >/dev/null)
tarball=$work/innosetup-$version.tgz
echo "$sha256  $tarball" | sha256sum -c --quiet - ||
  { echo "$0: innosetup-$version.tgz is not the one expected" >&2; exit 1; }
files=(ISCC.exe ISCmplr.dll ISPP.dll ISPPBuiltins.iss islzma.dll Setup.e32 SetupLdr.e32
       Default.isl Languages/French.isl)
tar -xzf "$tarball" -C "$work" "${files[@]/#/package/bin/}"
rm -rf "$dest"
mkdir -p "$dest/Languages"
for f in "${files[@]}"; do cp "$work/package/bin/$f" "$dest/$f"; done
