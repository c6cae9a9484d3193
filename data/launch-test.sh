#!/usr/bin/env bash
# A second start with a vesket:// address must hand it to the running instance and return
# at once, the running instance must receive it, and app.quit over the bus must end the
# running instance cleanly. Runs under an application id and XDG folders of its own, so it
# never meets a real Vesket of the same session.
#   launch-test.sh <vesket binary> <application id>
set -u
binary=$1
app_id="$2.LaunchTest$$"

home=$(mktemp -d "${TMPDIR:-/tmp}/vesket-launch.XXXXXX")
export XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
log="$home/primary.log"

G_MESSAGES_DEBUG=Vesket "$binary" --gapplication-app-id="$app_id" >"$log" 2>&1 &
primary=$!
trap 'kill "$primary" 2>/dev/null; rm -rf "$home"' EXIT

owned=0
for _ in $(seq 1 100); do
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
       --method org.freedesktop.DBus.NameHasOwner "$app_id" 2>/dev/null | grep -q true; then
    owned=1
    break
  fi
  kill -0 "$primary" 2>/dev/null || { echo "the first instance ended early"; cat "$log"; exit 1; }
  sleep 0.2
done
[ "$owned" = 1 ] || { echo "the first instance never took its bus name"; exit 1; }

if ! timeout 30 "$binary" --gapplication-app-id="$app_id" 'vesket://signin?code=c0de&state=5ta7e'; then
  echo "the second start did not hand over its address"
  exit 1
fi
kill -0 "$primary" 2>/dev/null || { echo "the first instance ended after the hand-over"; exit 1; }
received=0
for _ in $(seq 1 50); do
  if grep -q "received vesket://signin" "$log"; then
    received=1
    break
  fi
  sleep 0.2
done
[ "$received" = 1 ] || { echo "the running instance did not receive the address"; cat "$log"; exit 1; }
! grep -q "c0de" "$log" || { echo "the sign-in code reached the log"; exit 1; }

gapplication action "$app_id" quit || { echo "app.quit could not be sent"; exit 1; }
for _ in $(seq 1 100); do
  if ! kill -0 "$primary" 2>/dev/null; then
    wait "$primary"
    status=$?
    trap 'rm -rf "$home"' EXIT
    [ "$status" = 0 ] || { echo "the first instance ended with status $status"; cat "$log"; exit 1; }
    exit 0
  fi
  sleep 0.2
done
echo "the first instance did not quit"
exit 1
