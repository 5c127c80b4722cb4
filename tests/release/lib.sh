# Sourced by the release checks: failure counting, a throwaway signing
# certificate and checks of a package folder.

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  if [ "$failures" -eq 0 ]; then echo "$1 OK"; fi
  exit $((failures > 0))
}

# A fresh scratch folder, removed on exit; its path in $scratch.
make_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-release.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
}

# make_cert DIR NAME PASSWORD: a self-signed code-signing certificate,
# made for this run only: DIR/NAME.pem (certificate), DIR/NAME.key (key,
# encrypted with PASSWORD) and DIR/NAME.p12 (both, same password).
make_cert() {
  local dir=$1 name=$2
  ORVALEN_CERT_PASSWORD=$3 openssl req -x509 -newkey rsa:2048 -days 2 \
    -subj "/CN=Orvalen test signer $name" \
    -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
    -keyout "$dir/$name.key" -out "$dir/$name.pem" -passout env:ORVALEN_CERT_PASSWORD \
    >/dev/null 2>&1 &&
  ORVALEN_CERT_PASSWORD=$3 openssl pkcs12 -export -inkey "$dir/$name.key" -in "$dir/$name.pem" \
    -passin env:ORVALEN_CERT_PASSWORD -passout env:ORVALEN_CERT_PASSWORD -out "$dir/$name.p12"
}

# verifies FILE CERT: FILE's Authenticode signature checks out against CERT.
verifies() { osslsigncode verify -CAfile "$2" -in "$1" >/dev/null 2>&1; }

# check_sums FOLDER: SHA256SUMS lists every other file of FOLDER, each
# with its right checksum.
check_sums() {
  local folder=$1
  [ -f "$folder/SHA256SUMS" ] || { fail "$folder has no SHA256SUMS"; return; }
  (cd "$folder" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
  local listed present
  listed=$(sed -E 's/^[0-9a-f]{64}  //' "$folder/SHA256SUMS" | LC_ALL=C sort)
  present=$(find "$folder" -type f ! -path "$folder/SHA256SUMS" -printf '%P\n' | LC_ALL=C sort)
  [ "$listed" = "$present" ] || fail "SHA256SUMS lists '$(echo $listed)', the folder holds '$(echo $present)'"
}

# The release checks make unsigned packages, whatever the caller's
# environment holds.
unset ORVALEN_SIGN_PKCS12 ORVALEN_SIGN_CERT ORVALEN_SIGN_KEY ORVALEN_SIGN_PASSWORD \
      ORVALEN_SIGN_PASSWORD_FILE ORVALEN_SIGN_TIMESTAMP_URL
