#!/usr/bin/env bash
# Packs the example application, lays out a fresh example device and runs the updater on it.
# Run by `make demo` after the build. Exits with the updater's status: 0 when the update
# succeeded and it asked for the device restart.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/bin
device=build/demo-device
package=build/demo-QAVApp.msk

for program in msk msk-updater; do
  [ -x "$bin/$program" ] || { echo "demo: $bin/$program is missing; run make first" >&2; exit 2; }
done

echo "== packing examples/package"
"$bin/msk" create -o "$package" examples/package
"$bin/msk" list "$package"

echo "== laying out $device"
rm -rf "$device"
cp -R examples/device "$device"
cp "$package" "$device/fs/SDMMC/QAVApp.msk"

options=(--device "$device" --window MUSIC_TEZ --window BT_TEZ --journal "$device/journal.jsonl")
hint=""
if [ -t 0 ] && [ -t 1 ]; then
  hint=": press Enter to answer the result dialog"
else
  # Nobody at a terminal to answer the result dialog, and nobody to stop a run that hangs.
  options+=(--press ok --timeout 60)
fi

echo "== running msk-updater ${options[*]}$hint"
[ -z "$hint" ] || sleep 2      # time to read it before the dialogs take the screen
status=0
"$bin/msk-updater" "${options[@]}" || status=$?

echo "== journal"
cat "$device/journal.jsonl"
echo "== installed tree"
(cd "$device/fs" && find ResidentFlash2 | sort)
echo "== registry.reg"
cat "$device/registry.reg"

case $status in
  0) echo "== done: the update succeeded and the updater asked for the device restart" ;;
  4) echo "demo: the update failed (the reason is above); the updater asked for the device restart" >&2 ;;
  *) echo "demo: msk-updater ended with status $status" >&2 ;;
esac
exit "$status"
