#!/usr/bin/env bash
# Several machines sharing one host directory, on a real distributed file
# system: sets up a GlusterFS volume on this machine with two clients that
# stand for two machines, runs the load run and a turns race of one player with
# the nodes split across the two clients, checks every record and turn on the
# brick itself, has 32 doors wait for one held file there (and leave the
# wait), prints the figures and tears everything down again.
#
#   tools/gluster_run.sh                full run: 64-node load run, 5 race rounds
#   tools/gluster_run.sh --short        short run for the test command
#   tools/gluster_run.sh -- CMD ARGS    set up, run CMD, tear down; CMD finds the
#                                       volume through KELPO_GL_MNT (both clients'
#                                       path), KELPO_GL_BRICK and KELPO_GL_SECOND
#                                       (the words that run a program on client two)
#
# Needs root, Linux with FUSE, glusterd, nsenter, unshare and ip. glusterd
# listens on every address, so it runs in a network namespace of its own; the
# brick is on 127.0.0.2 (127.0.0.1 is refused); client two has its own mount
# namespace at the same path. Nothing is left behind, even on failure: the
# trap unmounts, stops and deletes the volume, ends the daemons it started by
# their process ids and deletes the namespaces and folders.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KELPO_BUILD:-$root/build}

mode=full
cmd=()
case "${1:-}" in
  --short) mode=short ;;
  --) shift; mode=exec; cmd=("$@") ;;
  "") ;;
  *) echo "usage: $0 [--short | -- COMMAND...]" >&2; exit 2 ;;
esac

why_not() {
  [ "$(uname -s)" = Linux ] || { echo "not Linux"; return; }
  [ "$(id -u)" = 0 ] || { echo "not root"; return; }
  [ -c /dev/fuse ] || { echo "no /dev/fuse"; return; }
  # In a chroot / is no mount point of its own: the second client's mount
  # namespace cannot be made private there, and entering it would leave the
  # chroot.
  if ! awk '$5 == "/" { found = 1 } END { exit !found }' /proc/self/mountinfo 2>/dev/null; then
    echo "in a chroot (/ is no mount point, which the second client's mount namespace needs)"
    return
  fi
  for c in glusterd gluster mount.glusterfs nsenter unshare ip flock; do
    command -v $c >/dev/null || { echo "$c is missing"; return; }
  done
}
reason=$(why_not)
if [ -n "$reason" ]; then
  echo "gluster run skipped: $reason"
  exit 0
fi

# One run at a time on a machine: a second glusterd fails to start while
# another run's is up, so a run waits for the one before it to end. The
# daemons do not inherit the lock, so it goes with this script.
exec 9>"/tmp/kelpo-gluster.lock"
if ! flock -n 9; then
  echo "gluster run: waiting for another run on this machine to end"
  flock 9
fi

state=$(mktemp -d /tmp/kelpo-gluster.XXXXXX)
ns=kelpo-gl-$$
vol=kelpo$$
mnt=$state/mnt
brick=$state/brick/b
nsdir=$state/ns
mntns=$nsdir/client2
gd_pid=""
brick_pid=""
child=""
client_pids=()
netns_made=0
vol_made=0
one_mounted=0
two_mounted=0
ns_bound=0

gl() { nsenter --net=/run/netns/$ns gluster --mode=script "$@"; }

# The glusterfs processes that serve our two mounts: found by this run's own
# volume name and mount point among their arguments, so that only what this
# run started is ended.
client_pids_of() {
  local p args
  for p in /proc/[0-9]*; do
    args=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline") || continue
    case "$args" in
      *glusterfs*--volfile-id=/$vol\ *$mnt\ ) echo "${p#/proc/}" ;;
    esac
  done
}

end_pid() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

teardown() {
  set +e
  # A run that is still going (the script was stopped) ends first.
  end_pid "$child"
  # Detached at once, without waiting for the clients; ending the client
  # processes then fails every request still pending on the mounts, so that
  # nothing is left waiting on them.
  [ $two_mounted = 1 ] && nsenter --mount="$mntns" umount -l "$mnt"
  [ $one_mounted = 1 ] && umount -l "$mnt"
  local p
  for p in "${client_pids[@]}"; do end_pid "$p"; done
  if [ $ns_bound = 1 ]; then
    umount "$mntns" 2>/dev/null
    umount "$nsdir" 2>/dev/null || umount -l "$nsdir"
  fi
  if [ $vol_made = 1 ]; then
    gl volume stop $vol force >/dev/null 2>&1
    gl volume delete $vol >/dev/null 2>&1
  fi
  end_pid "$brick_pid"
  end_pid "$gd_pid"
  [ $netns_made = 1 ] && ip netns delete $ns
  rm -rf "$state"
}
trap teardown EXIT
trap 'exit 130' INT TERM

fail() {
  echo "gluster run: $*" >&2
  [ -f "$state/log/glusterd.log" ] && tail -5 "$state/log/glusterd.log" >&2
  exit 1
}

mkdir -p "$mnt" "$state/brick" "$state/glusterd" "$state/log" "$nsdir"
ip netns add $ns
netns_made=1
# Entered with nsenter rather than "ip -n", which also remounts /.
nsenter --net=/run/netns/$ns ip link set lo up
nsenter --net=/run/netns/$ns ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true

# glusterd with its own working directory, socket and logs, so that nothing of
# this run is kept in the system's glusterd state.
sed -e "s|option working-directory .*|option working-directory $state/glusterd|" \
  /etc/glusterfs/glusterd.vol >"$state/glusterd.vol"
nsenter --net=/run/netns/$ns glusterd -f "$state/glusterd.vol" -p "$state/glusterd.pid" \
  -S "$state/glusterd.socket" -l "$state/log/glusterd.log" 9>&- ||
  fail "glusterd did not start"
for i in $(seq 100); do [ -s "$state/glusterd.pid" ] && break; sleep 0.1; done
gd_pid=$(cat "$state/glusterd.pid")
for i in $(seq 100); do gl volume list >/dev/null 2>&1 && break; sleep 0.1; done

gl volume create $vol 127.0.0.2:"$brick" force >/dev/null || fail "volume create"
vol_made=1
gl volume start $vol >/dev/null 9>&- || fail "volume start"
brick_pid=$(gl volume status $vol 2>/dev/null | awk '/^Brick/ {print $NF}' | head -1)
[ "$brick_pid" = N/A ] && brick_pid=""

# Client one, in this mount namespace.
nsenter --net=/run/netns/$ns mount -t glusterfs -o log-file="$state/log/client1.log" \
  127.0.0.2:/$vol "$mnt" 9>&- || fail "client one did not mount"
one_mounted=1
# Client two: a mount namespace of its own, kept alive by a bind mount of a
# file, in which client one's mount is taken away and the volume mounted again.
mount --bind "$nsdir" "$nsdir"
mount --make-private "$nsdir"
ns_bound=1
touch "$mntns"
unshare --mount="$mntns" --propagation private umount -l "$mnt"
nsenter --mount="$mntns" --net=/run/netns/$ns mount -t glusterfs \
  -o log-file="$state/log/client2.log" 127.0.0.2:/$vol "$mnt" 9>&- || fail "client two did not mount"
two_mounted=1
mapfile -t client_pids < <(client_pids_of)
[ ${#client_pids[@]} = 2 ] || echo "gluster run: found ${#client_pids[@]} client processes" >&2

second=("$(command -v nsenter)" --mount="$mntns" --net=/run/netns/$ns)
export KELPO_GL_MNT=$mnt KELPO_GL_BRICK=$brick KELPO_GL_SECOND="${second[*]}"

# Runs a command in the background and waits for it, so that a stop (INT,
# TERM) is acted on at once and the trap can end the command by its pid.
run_child() {
  "$@" &
  child=$!
  local rc=0
  wait $child || rc=$?
  child=""
  return $rc
}

if [ $mode = exec ]; then
  rc=0
  run_child "${cmd[@]}" || rc=$?
  exit $rc
fi

# The runs: the door's folder and the host directory on the volume, odd nodes
# through client two; the files are read back from the brick.
cmake --build "$build" --target kelpo_exe standin_host load_run bench_waiters >/dev/null
if [ $mode = short ]; then
  nodes=16 rounds=2
else
  nodes=64 rounds=5
fi
run=(
  "$build/tools/load_run" "$build/door/KELPO.EXE" "$build/tools/standin_host"
  "$mnt/run" --second "${second[*]}" --check "$brick/run"
)
status=0
echo "== GlusterFS volume $vol, brick 127.0.0.2:$brick, two clients at $mnt"
run_child "${run[@]}" 24 --race 4 --rounds $rounds || status=1
run_child "${run[@]}" $nodes 2 || status=1
# 32 doors waiting for one held file on the volume: what they cost its
# daemons, and that doors leaving such a wait (a hang-up) all end and leave
# the file free once its holder lets go.
echo "== 32 doors waiting for one held file"
run_child "$build/bench/bench_waiters" 32 1 "$mnt" || status=1
exit $status
