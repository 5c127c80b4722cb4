#!/usr/bin/env bash
# Signing with a time stamp: scripts/sign.sh given ORVALEN_SIGN_TIMESTAMP_URL
# asks that RFC 3161 server (a throwaway one on 127.0.0.1, answered by
# openssl) and the programs and the custom action's DLL verify with the
# time stamp's own certificate;
# SIGNATURE.txt names the server. A server that does not answer fails the
# signing rather than giving programs without the time stamp.
# Usage: check_timestamp.sh SOURCE_DIR BIN_DIR
set -u
. "$(dirname "$0")/lib.sh"
source_dir=${1:?usage: check_timestamp.sh SOURCE_DIR BIN_DIR}
bin=${2:?usage: check_timestamp.sh SOURCE_DIR BIN_DIR}
make_scratch
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$scratch"' EXIT

password=stamp
make_cert "$scratch" signer "$password" || { fail "openssl could not make the signing certificate"; finish "time stamp"; }
openssl req -x509 -newkey rsa:2048 -days 2 -nodes -subj "/CN=Orvalen test time stamps" \
  -addext "extendedKeyUsage=critical,timeStamping" -addext keyUsage=digitalSignature \
  -keyout "$scratch/tsa.key" -out "$scratch/tsa.pem" >/dev/null 2>&1 ||
  { fail "openssl could not make the time-stamp certificate"; finish "time stamp"; }
cat >"$scratch/tsa.cnf" <<CNF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $scratch/tsa.serial
crypto_device = builtin
signer_cert = $scratch/tsa.pem
signer_key = $scratch/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CNF
echo 01 >"$scratch/tsa.serial"

python3 "$(dirname "$0")/tsa_server.py" "$scratch/tsa.cnf" "$scratch/port" &
server=$!
for _ in $(seq 100); do [ -s "$scratch/port" ] && break; sleep 0.1; done
[ -s "$scratch/port" ] || { fail "the time-stamp server did not start"; finish "time stamp"; }
url=http://127.0.0.1:$(cat "$scratch/port")/

# sign_with URL: sign.sh on fresh copies of the files signed, in $folder.
sign_with() {
  folder=$(mktemp -d "$scratch/signed.XXXXXX")
  mkdir "$folder/installer"
  cp "$bin/Kelvaro.exe" "$bin/Dunmora.exe" "$folder/"
  cp "$bin/../installer/CloseLauncher.dll" "$folder/installer/"
  ORVALEN_SIGN_PKCS12=$scratch/signer.p12 ORVALEN_SIGN_PASSWORD=$password ORVALEN_SIGN_TIMESTAMP_URL=$1 \
    bash "$source_dir/scripts/sign.sh" "$folder" >"$scratch/out.log" 2>&1
}

if ! sign_with "$url"; then
  fail "signing with the time-stamp server failed: $(cat "$scratch/out.log")"
else
  for exe in Kelvaro.exe Dunmora.exe installer/CloseLauncher.dll; do
    osslsigncode verify -CAfile "$scratch/signer.pem" -TSA-CAfile "$scratch/tsa.pem" -in "$folder/$exe" \
      >"$scratch/verify.log" 2>&1 || fail "$exe does not verify with its time stamp: $(cat "$scratch/verify.log")"
    grep -q 'Orvalen test time stamps' "$scratch/verify.log" || fail "$exe carries no time stamp"
  done
  grep -qF "time-stamped by $url" "$folder/SIGNATURE.txt" || fail "SIGNATURE.txt does not name the server"
  check_sums "$folder"
fi

kill "$server"; wait "$server" 2>/dev/null; server=
if sign_with "$url"; then
  fail "signing succeeded with a time-stamp server that does not answer"
fi
[ -e "$folder/SHA256SUMS" ] && fail "SHA256SUMS written although the time stamp failed"
finish "time stamp"
