#!/usr/bin/env bash
# Signs the package's copies of Kelvaro.exe, Dunmora.exe and
# installer/CloseLauncher.dll with Authenticode (SHA-256) when a certificate
# is configured, writes SIGNATURE.txt saying whether they are signed, then
# rebuilds SHA256SUMS over the folder's other files. The package step runs
# it on CPack's staged copies; it is never run on the build's own files,
# which must stay reproducible. The custom action's DLL is signed with the
# programs: Windows Installer loads it into its own process, where Smart
# App Control (Windows 11) blocks a file that is not properly signed.
#
# Usage: sign.sh FOLDER
#
# Environment; with no certificate nothing is signed:
#   ORVALEN_SIGN_PKCS12          a PKCS#12 file (.pfx, .p12) with the key and certificates
#   ORVALEN_SIGN_CERT and
#   ORVALEN_SIGN_KEY             or the certificate chain and the private key (PEM or DER)
#   ORVALEN_SIGN_PASSWORD_FILE   a file holding the password of either, or
#   ORVALEN_SIGN_PASSWORD        the password itself
#   ORVALEN_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (optional)
#
# The password reaches osslsigncode through a file or a pipe, never on its
# command line, where ps would show it; nothing here prints it.
set -euo pipefail
folder=${1:?usage: sign.sh FOLDER}
# The files signed, in the folder, and the description each signature
# carries (shown by Windows when it asks about the file).
files=(Kelvaro.exe Dunmora.exe installer/CloseLauncher.dll)
descriptions=("Orvalen launcher" "Orvalen uninstall cleanup" "Orvalen installer custom action")
# As SIGNATURE.txt names them, for a reader on Windows.
named="Kelvaro.exe, Dunmora.exe and installer\CloseLauncher.dll"

die() { echo "sign.sh: $*" >&2; exit 1; }

for file in "${files[@]}"; do
  [ -f "$folder/$file" ] || die "$folder/$file is missing"
done

pkcs12=${ORVALEN_SIGN_PKCS12:-}
cert=${ORVALEN_SIGN_CERT:-}
key=${ORVALEN_SIGN_KEY:-}
password_file=${ORVALEN_SIGN_PASSWORD_FILE:-}
timestamp_url=${ORVALEN_SIGN_TIMESTAMP_URL:-}
# Kept in an unexported variable: the programs run from here do not inherit it.
# An empty one counts as none given, as for every other setting here: a key
# without a password then signs whether the variable is unset or empty.
password=${ORVALEN_SIGN_PASSWORD:-}
password_given=${ORVALEN_SIGN_PASSWORD:+set}
unset ORVALEN_SIGN_PASSWORD

signing=()
if [ -n "$pkcs12" ]; then
  [ -z "$cert$key" ] || die "give either ORVALEN_SIGN_PKCS12 or ORVALEN_SIGN_CERT and ORVALEN_SIGN_KEY, not both"
  [ -r "$pkcs12" ] || die "cannot read ORVALEN_SIGN_PKCS12 ($pkcs12)"
  signing=(-pkcs12 "$pkcs12")
elif [ -n "$cert$key" ]; then
  [ -n "$cert" ] && [ -n "$key" ] || die "ORVALEN_SIGN_CERT and ORVALEN_SIGN_KEY go together"
  [ -r "$cert" ] || die "cannot read ORVALEN_SIGN_CERT ($cert)"
  [ -r "$key" ] || die "cannot read ORVALEN_SIGN_KEY ($key)"
  signing=(-certs "$cert" -key "$key")
fi
if [ -n "$password_file" ]; then
  [ ${#signing[@]} -gt 0 ] || die "ORVALEN_SIGN_PASSWORD_FILE is set but no certificate is"
  [ -z "$password_given" ] || die "give either ORVALEN_SIGN_PASSWORD_FILE or ORVALEN_SIGN_PASSWORD, not both"
  [ -r "$password_file" ] || die "cannot read ORVALEN_SIGN_PASSWORD_FILE ($password_file)"
fi
if [ ${#signing[@]} -eq 0 ] && [ -n "$timestamp_url$password_given" ]; then
  die "a password or time-stamp server is set but no certificate is"
fi

# Signs $1 in place: osslsigncode writes a signed copy beside it.
sign_one() {
  local file=$1 description=$2
  local options=("${signing[@]}" -h sha256 -n "$description")
  [ -z "$timestamp_url" ] || options+=(-ts "$timestamp_url")
  rm -f "$file.signed"
  if [ -n "$password_file" ]; then
    osslsigncode sign "${options[@]}" -readpass "$password_file" -in "$file" -out "$file.signed" >/dev/null
  elif [ -n "$password_given" ]; then
    osslsigncode sign "${options[@]}" -readpass /dev/fd/3 -in "$file" -out "$file.signed" \
      3< <(printf '%s' "$password") >/dev/null
  else
    osslsigncode sign "${options[@]}" -in "$file" -out "$file.signed" </dev/null >/dev/null
  fi || { rm -f "$file.signed"; die "could not sign $file"; }
  mv -f "$file.signed" "$file"
}

if [ ${#signing[@]} -gt 0 ]; then
  command -v osslsigncode >/dev/null || die "osslsigncode is missing (scripts/install-deps.sh installs it)"
  for i in "${!files[@]}"; do
    sign_one "$folder/${files[i]}" "${descriptions[i]}"
  done
  if [ -n "$timestamp_url" ]; then stamped="time-stamped by $timestamp_url"; else stamped="not time-stamped"; fi
  note="$named are signed with Authenticode (SHA-256), $stamped.
The signer is shown in each file's Properties, Digital Signatures tab."
  echo "sign.sh: $named signed, $stamped"
else
  note="$named are NOT signed."
  echo "sign.sh: no certificate given: $named are not signed"
fi
# CRLF, like the read-me: it is read on Windows.
printf '%s\n' "$note" | sed 's/$/\r/' >"$folder/SIGNATURE.txt"

# Every file but the list itself, in a fixed order.
(
  cd "$folder"
  mapfile -t files < <(find . -type f ! -path ./SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
  sums=$(sha256sum -- "${files[@]}")
  printf '%s\n' "$sums" >SHA256SUMS
)
