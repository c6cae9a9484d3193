#!/usr/bin/env bash
# A second start with a vesket:// address must hand it to the running instance and return
# at once, and app.quit over the bus must end the running instance cleanly.
#   launch-test.sh <vesket binary> <application id>
set -u
binary=$1
app_id=$2

"$binary" &
primary=$!
trap 'kill "$primary" 2>/dev/null' EXIT

owned=0
for _ in $(seq 1 100); do
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
       --method org.freedesktop.DBus.NameHasOwner "$app_id" 2>/dev/null | grep -q true; then
    owned=1
    break
  fi
  kill -0 "$primary" 2>/dev/null || { echo "the first instance ended early"; exit 1; }
  sleep 0.2
done
[ "$owned" = 1 ] || { echo "the first instance never took its bus name"; exit 1; }

if ! timeout 30 "$binary" 'vesket://signin?code=c0de&state=5ta7e'; then
  echo "the second start did not hand over its address"
  exit 1
fi
kill -0 "$primary" 2>/dev/null || { echo "the first instance ended after the hand-over"; exit 1; }

gapplication action "$app_id" quit || { echo "app.quit could not be sent"; exit 1; }
for _ in $(seq 1 100); do
  if ! kill -0 "$primary" 2>/dev/null; then
    wait "$primary"
    status=$?
    trap - EXIT
    [ "$status" = 0 ] || { echo "the first instance ended with status $status"; exit 1; }
    exit 0
  fi
  sleep 0.2
done
echo "the first instance did not quit"
exit 1
