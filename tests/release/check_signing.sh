#!/usr/bin/env bash
# Signs copies of the deliverables (both programs and the custom action's
# DLL) with scripts/sign.sh and a throwaway self-signed certificate made
# here: they verify against it (and not against another), keep their
# version resource, and a byte changed after signing fails the check. The password never shows on osslsigncode's
# command line, in its environment or in the output. Bad settings fail
# without signing anything. Last, the package target with a certificate in
# the environment gives a package whose signed files verify and whose checksums
# match, while the build's own files stay unsigned; with a wrong password
# it fails and leaves no archive.
# Usage: check_signing.sh SOURCE_DIR BUILD_DIR
set -u
. "$(dirname "$0")/lib.sh"
source_dir=${1:?usage: check_signing.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: check_signing.sh SOURCE_DIR BUILD_DIR}
sign=$source_dir/scripts/sign.sh
# The files signed, as the package holds them, and where the build makes them.
signed=(Kelvaro.exe Dunmora.exe installer/CloseLauncher.dll)
built=("$build/bin/Kelvaro.exe" "$build/bin/Dunmora.exe" "$build/installer/CloseLauncher.dll")
signed_note='Kelvaro.exe, Dunmora.exe and installer\CloseLauncher.dll are signed with Authenticode (SHA-256)'
make_scratch

password='horse, battery & "staple"'
make_cert "$scratch" signer "$password" && make_cert "$scratch" other "another one" ||
  { fail "openssl could not make the test certificates"; finish signing; }
printf '%s' "$password" >"$scratch/password"
# The same key without a password.
ORVALEN_CERT_PASSWORD=$password openssl pkey -in "$scratch/signer.key" \
  -passin env:ORVALEN_CERT_PASSWORD -out "$scratch/plain.key" ||
  { fail "openssl could not write the key without a password"; finish signing; }

# osslsigncode as `ps e` would show it: each command line and its
# environment are logged.
mkdir "$scratch/shim"
cat >"$scratch/shim/osslsigncode" <<SHIM
#!/usr/bin/env bash
{ printf '%s\n' "\$*"; env; } >>"$scratch/argv.log"
exec $(command -v osslsigncode) "\$@"
SHIM
chmod +x "$scratch/shim/osslsigncode"

# sums_of FOLDER: the checksums of the signed files in FOLDER.
sums_of() { (cd "$1" && sha256sum "${signed[@]}" | cut -c1-64); }
built_sums=$(sha256sum "${built[@]}" | cut -c1-64)
version_of() { wrestool -x --raw --type=16 "$1" 2>/dev/null | sha256sum; }

# A folder as the package stages it: copies of the files signed and a
# read-me.
stage() {
  local folder=$scratch/$1 i
  mkdir -p "$folder/installer"
  for i in "${!signed[@]}"; do cp "${built[i]}" "$folder/${signed[i]}"; done
  cp "$build/package/README.txt" "$folder/"
  echo "$folder"
}

# run_sign FOLDER VAR=VALUE...: sign.sh on FOLDER with only those settings.
run_sign() {
  local folder=$1; shift
  env "$@" PATH="$scratch/shim:$PATH" bash "$sign" "$folder" >"$scratch/out.log" 2>&1
}

# run_case CASE: CASE is "label|VAR=VALUE|..."; runs sign.sh with those
# settings on a fresh staged folder, sets $label and $folder.
run_case() {
  local settings
  IFS='|' read -r -a settings <<<"$1"
  label=${settings[0]}
  folder=$(stage "$label")
  rm -f "$scratch/argv.log"
  run_sign "$folder" "${settings[@]:1}"
}

password_leaked() {
  grep -qF "$password" "$scratch/out.log" "$scratch/argv.log" 2>/dev/null
}

# Good settings: a PKCS#12 file with the password in a variable, a
# certificate and key in PEM with the password in a file, and a key without
# a password, where an empty password variable counts as none given.
good=(
  "pkcs12|ORVALEN_SIGN_PKCS12=$scratch/signer.p12|ORVALEN_SIGN_PASSWORD=$password"
  "pem|ORVALEN_SIGN_CERT=$scratch/signer.pem|ORVALEN_SIGN_KEY=$scratch/signer.key|ORVALEN_SIGN_PASSWORD_FILE=$scratch/password"
  "no password|ORVALEN_SIGN_CERT=$scratch/signer.pem|ORVALEN_SIGN_KEY=$scratch/plain.key|ORVALEN_SIGN_PASSWORD="
  "empty password with file|ORVALEN_SIGN_CERT=$scratch/signer.pem|ORVALEN_SIGN_KEY=$scratch/signer.key|ORVALEN_SIGN_PASSWORD_FILE=$scratch/password|ORVALEN_SIGN_PASSWORD="
)
for case in "${good[@]}"; do
  run_case "$case" || { fail "$label: sign.sh failed: $(cat "$scratch/out.log")"; continue; }
  [ -s "$scratch/argv.log" ] || fail "$label: osslsigncode was not run"
  password_leaked && fail "$label: the password shows on a command line, in an environment or in the output"
  for i in "${!signed[@]}"; do
    file=${signed[i]}
    verifies "$folder/$file" "$scratch/signer.pem" || fail "$label: $file does not verify"
    verifies "$folder/$file" "$scratch/other.pem" && fail "$label: $file verifies against another certificate"
    [ "$(version_of "$folder/$file")" = "$(version_of "${built[i]}")" ] ||
      fail "$label: $file's version resource changed"
  done
  grep -qF "$signed_note, not time-stamped." "$folder/SIGNATURE.txt" ||
    fail "$label: SIGNATURE.txt does not say that the three files are signed: $(cat "$folder/SIGNATURE.txt")"
  check_sums "$folder"
done

# One byte changed anywhere the signature covers: the DOS stub, the code.
for altered in Kelvaro.exe:64 Kelvaro.exe:1100 Kelvaro.exe:40000 \
               installer/CloseLauncher.dll:64 installer/CloseLauncher.dll:1100 \
               installer/CloseLauncher.dll:5000; do
  file=${altered%:*}
  offset=${altered#*:}
  cp "$scratch/pkcs12/$file" "$scratch/altered"
  python3 - "$scratch/altered" "$offset" <<'PY'
import sys
path, offset = sys.argv[1], int(sys.argv[2])
with open(path, "r+b") as f:
    f.seek(offset)
    byte = f.read(1)[0]
    f.seek(offset)
    f.write(bytes([byte ^ 0x01]))
PY
  verifies "$scratch/altered" "$scratch/signer.pem" &&
    fail "$file with byte $offset changed still verifies"
done

# Bad settings: sign.sh fails and leaves the files as they were.
bad=(
  "wrong password|ORVALEN_SIGN_PKCS12=$scratch/signer.p12|ORVALEN_SIGN_PASSWORD=$password!"
  "no such file|ORVALEN_SIGN_PKCS12=$scratch/missing.p12|ORVALEN_SIGN_PASSWORD=$password"
  "certificate without key|ORVALEN_SIGN_CERT=$scratch/signer.pem|ORVALEN_SIGN_PASSWORD=$password"
  "both kinds|ORVALEN_SIGN_PKCS12=$scratch/signer.p12|ORVALEN_SIGN_CERT=$scratch/signer.pem|ORVALEN_SIGN_KEY=$scratch/signer.key"
  "password without certificate|ORVALEN_SIGN_PASSWORD=$password"
)
for case in "${bad[@]}"; do
  run_case "$case" && fail "$label: sign.sh succeeded"
  password_leaked && fail "$label: the password shows on a command line, in an environment or in the output"
  [ "$(sums_of "$folder")" = "$built_sums" ] || fail "$label: a file was changed"
  [ -e "$folder/SHA256SUMS" ] && fail "$label: SHA256SUMS was written all the same"
done

# The package target with a certificate: the release as it is made.
if ! env ORVALEN_SIGN_PKCS12="$scratch/signer.p12" ORVALEN_SIGN_PASSWORD="$password" \
     cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/out.log" 2>&1; then
  fail "the package with a certificate failed: $(cat "$scratch/out.log")"
else
  password_leaked && fail "the package step shows the password"
  zip=$(find "$scratch/package" -maxdepth 1 -name '*.zip')
  unzip -q "$zip" -d "$scratch/unpacked"
  folder=$scratch/unpacked/$(basename "$zip" .zip)
  for file in "${signed[@]}"; do
    verifies "$folder/$file" "$scratch/signer.pem" || fail "$file in the signed package does not verify"
  done
  grep -qF "$signed_note" "$folder/SIGNATURE.txt" ||
    fail "the signed package's SIGNATURE.txt does not say so: $(cat "$folder/SIGNATURE.txt")"
  check_sums "$folder"
  # A failed signing fails the package step and leaves no archive.
  env ORVALEN_SIGN_PKCS12="$scratch/signer.p12" ORVALEN_SIGN_PASSWORD="wrong" \
    cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/out.log" 2>&1 &&
    fail "the package step succeeded with a wrong password"
  [ -e "$zip" ] && fail "a failed package step left $(basename "$zip") behind"
fi
[ "$(sha256sum "${built[@]}" | cut -c1-64)" = "$built_sums" ] || fail "the build's own files changed"
finish signing
