#!/usr/bin/env bash
# Signed programs still run. 32-bit code cannot run on this machine, so this
# signs, with scripts/sign.sh and a throwaway certificate, copies of the
# x86_64 build of the same programs and runs the Wine tests' own launcher
# start and cleanup table against them: the test executables take the
# programs from their own folder, so they are copied beside the signed ones.
# Wine comes from tests/wine/emulator.sh (the test command's session, or a
# display and prefix of its own).
# Usage: check_signed_wine.sh SOURCE_DIR WIN64_BIN_DIR
set -u
. "$(dirname "$0")/lib.sh"
source_dir=${1:?usage: check_signed_wine.sh SOURCE_DIR WIN64_BIN_DIR}
bin=${2:?usage: check_signed_wine.sh SOURCE_DIR WIN64_BIN_DIR}
make_scratch

# test executable | tests to run | how many at least
runs=(
  "launcher_e2e_test.exe|LauncherTest.StartsTheProgramBesideItOnceWithItsQuotedPath|1"
  "cleanup_e2e_test.exe|Markers/MarkerE2ETest.*|5"
)
folder=$scratch/bin
mkdir "$folder"
for file in Kelvaro.exe Dunmora.exe fake_target.exe launcher_e2e_test.exe cleanup_e2e_test.exe \
            ../installer/CloseLauncher.dll; do
  cp "$bin/$file" "$folder/" || { fail "$bin/$file is missing (build the win64 preset)"; finish "signed programs under Wine"; }
done
# sign.sh signs the custom action's DLL too, where the package keeps it.
mkdir "$folder/installer" && mv "$folder/CloseLauncher.dll" "$folder/installer/"

password=wine-run
make_cert "$scratch" signer "$password" || { fail "openssl could not make the test certificate"; finish "signed programs under Wine"; }
ORVALEN_SIGN_PKCS12=$scratch/signer.p12 ORVALEN_SIGN_PASSWORD=$password \
  bash "$source_dir/scripts/sign.sh" "$folder" || { fail "sign.sh failed"; finish "signed programs under Wine"; }
for exe in Kelvaro.exe Dunmora.exe installer/CloseLauncher.dll; do
  verifies "$folder/$exe" "$scratch/signer.pem" || fail "$exe does not verify"
  cmp -s "$folder/$exe" "$bin/${exe/#installer/../installer}" && fail "$exe was not signed"
done

for run in "${runs[@]}"; do
  IFS='|' read -r exe filter least <<<"$run"
  log=$scratch/$exe.log
  bash "$source_dir/tests/wine/emulator.sh" "$folder/$exe" --gtest_filter="$filter" >"$log" 2>&1
  status=$?
  passed=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log")
  if [ "$status" -ne 0 ] || [ "${passed:-0}" -lt "$least" ]; then
    fail "$exe $filter: status $status, ${passed:-0} passed (at least $least expected)"
    cat "$log"
  else
    echo "$exe: $passed passed with the signed programs"
  fi
done
finish "signed programs under Wine"
