#!/usr/bin/env bash
# PacedLane.sh LANE COMMAND [ARGUMENT...]: runs the command on a processor set whose first
# processor is the LANE-th (from 0) of those this script may use: lane 0 keeps the whole set,
# lane 1 drops its first processor. A paced game binds its game thread to the first processor
# it may use, so the games of the two lanes, which run at the same time (cmake/TestSlots.cmake),
# each have a processor of their own for it. With fewer processors than LANE + 1 the command
# runs on the whole set.
set -euo pipefail
lane=$1
shift
# The usable set as the kernel lists it ("0-3,6"), one processor number a word.
list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
processors=()
IFS=, read -ra ranges <<< "$list"
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; ++cpu)); do
    processors+=("$cpu")
  done
done
if ((lane > 0 && lane < ${#processors[@]})); then
  set=$(IFS=,; echo "${processors[*]:lane}")
  exec taskset -c "$set" "$@"
fi
exec "$@"
