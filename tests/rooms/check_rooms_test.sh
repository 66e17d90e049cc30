#!/usr/bin/env bash
# scripts/check-rooms on copies of the four rooms, each with one include planted: an
# include against the rooms fails the check, naming its file and line; one the rooms allow
# passes. The repository root is the first argument.
set -uo pipefail
root="${1:?the repository root}"
check="$root/scripts/check-rooms"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

# Each case: what it plants, the file the line goes at the end of (made when missing), the
# line, whether the check passes or fails, and the start of what it says (LINE: the
# planted line's number).
cases=(
  "none|ui/close_request.cpp||pass|"
  "ui includes app|ui/close_request.cpp|#include \"app/app_globals.h\"|fail|ui/close_request.cpp:LINE: ui/ may not include app/app_globals.h"
  "shell includes ui|shell/launch.cpp|#include \"ui/control_ids.h\"|fail|shell/launch.cpp:LINE: shell/ may not include ui/control_ids.h"
  "engine includes shell|engine/update.cpp|#include \"shell/shortcuts.h\"|fail|engine/update.cpp:LINE: engine/ may not include shell/shortcuts.h"
  "engine header includes app in brackets|engine/setup_engine.h|#include <app/product_profile.h>|fail|engine/setup_engine.h:LINE: engine/ may not include app/product_profile.h"
  "spaced directive|engine/record.cpp|  #  include \"ui/main_dialog.h\"|fail|engine/record.cpp:LINE: engine/ may not include ui/main_dialog.h"
  "a new file|ui/planted.h|#include \"app/startup.h\"|fail|ui/planted.h:LINE: ui/ may not include app/startup.h"
  "the known exception from another file|engine/copy_worker.cpp|#include \"ui/control_ids.h\"|fail|engine/copy_worker.cpp:LINE: engine/ may not include ui/control_ids.h"
  "a path around the rooms|ui/dialog_layout.cpp|#include \"../app/app_globals.h\"|fail|ui/dialog_layout.cpp:LINE: ../app/app_globals.h names no room"
  "a room's path back out|ui/dialog_layout.cpp|#include \"ui/../app/app_globals.h\"|fail|ui/dialog_layout.cpp:LINE: ui/../app/app_globals.h leaves its room by .."
  "a name beside the file|ui/dialog_layout.cpp|#include \"dialog_layout.h\"|fail|ui/dialog_layout.cpp:LINE: dialog_layout.h names no room"
  "a system header|engine/update.cpp|#include <windows.h>|pass|"
  "ui includes shell|ui/close_request.cpp|#include \"shell/launch.h\"|pass|"
  "app includes ui|app/startup.cpp|#include \"ui/selection_dialog.h\"|pass|"
  "a commented include|engine/update.cpp|// #include \"app/app_globals.h\"|pass|"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r what file line expected message <<< "$entry"
  copy="$scratch/copy"
  rm -rf "$copy"
  mkdir -p "$copy"
  cp -a "$root/app" "$root/ui" "$root/shell" "$root/engine" "$copy/"
  planted=""
  if [ -n "$line" ]; then
    touch "$copy/$file"
    printf '%s\n' "$line" >> "$copy/$file"
    planted="$(wc -l < "$copy/$file")"
  fi
  output="$("$check" "$copy" 2>&1)"
  status=$?
  message="${message//LINE/$planted}"
  if [ "$expected" = pass ] && [ "$status" -ne 0 ]; then
    echo "FAIL ($what): the check failed (status $status):"; echo "$output"; failures=$((failures + 1))
  elif [ "$expected" = fail ] && [ "$status" -ne 1 ]; then
    echo "FAIL ($what): the check gave status $status, not 1:"; echo "$output"; failures=$((failures + 1))
  elif [ "$expected" = fail ] && ! awk -v m="$message" 'index($0, m) == 1 { found = 1 } END { exit !found }' <<< "$output"; then
    echo "FAIL ($what): no line \"$message ...\" in:"; echo "$output"; failures=$((failures + 1))
  elif [ "$expected" = fail ] && [ "$(grep -cE '^[^ :]+:[0-9]+: ' <<< "$output")" -ne 1 ]; then
    echo "FAIL ($what): more than the planted include named:"; echo "$output"; failures=$((failures + 1))
  else
    echo "ok ($what)"
  fi
done

# A folder that is not there is an error of its own, never a pass.
mkdir -p "$scratch/empty"
"$check" "$scratch/empty" > /dev/null 2>&1
status=$?
if [ "$status" -ne 2 ]; then echo "FAIL (no rooms): status $status, not 2"; failures=$((failures + 1)); else echo "ok (no rooms)"; fi

[ "$failures" -eq 0 ]
