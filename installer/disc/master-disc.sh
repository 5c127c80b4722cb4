#!/usr/bin/env bash
# Masters the disc's folder into an ISO 9660 image with Joliet names, with
# xorriso:   master-disc.sh FOLDER OUT.iso
# FOLDER holds the disc's layout (see autorun.inf). Every file and folder
# gets one time: SOURCE_DATE_EPOCH when set (a reproducible image), else
# now, but never before 1980-01-02 UTC: a date Windows' FAT-era calls (DOS
# dates, 1980 to 2107) cannot hold may make a program count the file as
# missing, and a reproducible build's time 0 (1970) is such a date. The day
# of margin keeps it after 1980 in every time zone.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 FOLDER OUT.iso" >&2; exit 2; }
folder=$1 out=$2
earliest=315619200  # 1980-01-02 00:00:00 UTC
epoch=${SOURCE_DATE_EPOCH:-$(date +%s)}
[ "$epoch" -ge "$earliest" ] || epoch=$earliest
stamp=$(date -u -d "@$epoch" +%Y%m%d%H%M%S00)
rm -f "$out"
# xorriso reads SOURCE_DATE_EPOCH itself, unclamped: the dates are given here.
env -u SOURCE_DATE_EPOCH xorriso -as mkisofs -quiet -J -r -V ORVALEN \
  --modification-date="$stamp" --set_all_file_dates "$stamp" \
  -o "$out" "$folder"
