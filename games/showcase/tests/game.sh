#!/usr/bin/env bash
# The runtime executable plays the whole showcase headless with the scripted keyboard, as
# tools/run.sh does: title, menu, match and field follow one another and the game exits with
# code 0 after the field's 480 frames, with no error in its log; the parameter file it saves
# holds the field's frame count, and the decals and shots the keyboard made the field's player
# leave (Z twice, C held for 50 frames), and that it walked with its model's walk cycle.
#   game.sh GAME GAME_FOLDER CHECK
set -euo pipefail
game=$1 folder=$2 check=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
run=$(mktemp -d "${TMPDIR:-/tmp}/showcase-game.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$run"' EXIT
# The device checks every draw but rasterises nothing (frames cost little on a busy machine).
play_game "$game" "$folder" 0 "$run" D3D9_PROFILE=noraster GAME_INPUT=scripted \
  GAME_INPUT_SCRIPT="$(showcase_input)"
[ "$status" = 0 ] || fail "the game exited with $status: $(cat "$run/out.txt"; tail -5 "$log" 2>/dev/null)"
check_log_clean
for event in "title music 0" "title se 110 start" "title se 135 start" "menu music 40" "menu stop 150" "match music" \
             "match end 479" "field music 0" "field end"; do
  grep -q "^showcase $event" "$notes" || fail "no note \"showcase $event\": $(tail -3 "$notes")"
done
# The scenes come in order.
order=$(grep -o '^showcase [a-z]* music' "$notes" | awk '{ print $2 }' | tr '\n' ' ')
[ "$order" = "title menu match field " ] || fail "the scenes came as: $order"
# Integer parameters: 4 of them, [1] the field's 480 frames, [2] decals (2), [3] shots (> 0).
prm=$(od -An -tx1 -N20 "$run/data/showcase/game.prm" | tr -d ' \n')
[ "${prm:0:8}" = 00000004 ] && [ "${prm:16:8}" = 000001e0 ] && [ "${prm:24:8}" = 00000002 ] &&
  [ "${prm:32:8}" != 00000000 ] || fail "the field did not end as the keyboard played it: $prm"
# The player walks with its model's walk cycle (as long as its "anim walk" line says) while
# the keyboard moves it.
walk=$(awk '$1 == "anim" && $2 == "walk" { print $3 }' "$here/../models/field/object/player/player.mdl")
read -r walked_end walked <<< "$(sed -n 's/^showcase field end .* walk \([0-9]*\) walked \([0-9]*\)$/\1 \2/p' "$notes")"
[ -n "$walk" ] && [ "${walked_end:-}" = "$walk" ] && [ "${walked:-0}" -gt 0 ] ||
  fail "the field's player did not walk with its $walk-frame walk cycle: $(grep '^showcase field end' "$notes")"
echo "the runtime played the whole showcase to its end"
