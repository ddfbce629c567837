# Sourced by release/portable.sh: a Debian root made with debootstrap, entered with chroot.
#
# A root holds absolute links (/usr/lib/ssl/certs points to /etc/ssl/certs, say), so a path
# inside it is never followed from the host: files go in through the root's own tar and sh,
# run under chroot, and mount points are checked to be plain folders inside the root first.
# Every mount is recorded and undone by root_unmount_all, which the caller traps on exit.

# Sourced more than once (release/sources.sh sources it too): the mounts made so far stay listed.
[ -n "${ROOT_MOUNTS+set}" ] || ROOT_MOUNTS=()

# The host's Debian archive and security archive, as apt is set up here.
host_archive() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
    awk '$2 !~ /-(security|updates|backports)$/ { print $1; exit }'
}
host_security_archive() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
    awk '$2 ~ /-security$/ { print $1; exit }'
}

# Runs a command in the root with a clean environment: nothing of the host's leaks in. It
# runs as a waited-for job, so a signal to the script is handled at once, not after it.
root_run() {
  local root="$1"; shift
  env -i HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin chroot "$root" "$@" <&0 &
  wait "$!"
}

# Writes standard input to PATH inside the root (made with its folders, mode MODE).
root_write() {
  local root="$1" path="$2" mode="${3:-644}"
  root_run "$root" sh -c 'mkdir -p "$(dirname "$1")" && cat >"$1" && chmod "$2" "$1"' sh "$path" "$mode"
}

# A mount point must be a plain folder whose real path is the path asked for: no link in it
# may lead out of the root.
root_mount_point() {
  local root="$1" rel="$2" target="$1/$2"
  if [ -L "$target" ] || [ ! -d "$target" ] || [ "$(realpath -e "$target")" != "$target" ]; then
    echo "portable: $target is not a plain folder inside the root; not mounting" >&2
    return 1
  fi
  printf '%s\n' "$target"
}

# /proc, /sys, /dev and /dev/pts for programs in the root (PostgreSQL, compilers, pip), and a
# /dev/shm of the root's own. The binds are made private, so nothing mounted under them
# reaches the host's folders.
root_mount_system() {
  local root="$1" t
  t="$(root_mount_point "$root" proc)" && mount -t proc proc "$t" && ROOT_MOUNTS+=("$t") || return 1
  t="$(root_mount_point "$root" sys)" && mount --bind /sys "$t" && ROOT_MOUNTS+=("$t") &&
    mount --make-private "$t" && mount -o remount,bind,ro "$t" || return 1
  t="$(root_mount_point "$root" dev)" && mount --bind /dev "$t" && ROOT_MOUNTS+=("$t") &&
    mount --make-private "$t" || return 1
  t="$(root_mount_point "$root" dev/pts)" && mount --bind /dev/pts "$t" && ROOT_MOUNTS+=("$t") &&
    mount --make-private "$t" || return 1
  t="$(root_mount_point "$root" dev/shm)" && mount -t tmpfs -o mode=1777,size=2g shm "$t" &&
    ROOT_MOUNTS+=("$t") || return 1
}

# Unmounts what root_mount_system mounted, the last first; a mount still busy is detached.
root_unmount_all() {
  local i t
  for ((i = ${#ROOT_MOUNTS[@]} - 1; i >= 0; i--)); do
    t="${ROOT_MOUNTS[i]}"
    umount "$t" 2>/dev/null || umount -l "$t" || echo "portable: could not unmount $t" >&2
  done
  ROOT_MOUNTS=()
}

# Ends what is still running inside the root (a server a failed test left behind, say), by
# process id: TERM, then KILL to what has not ended within five seconds.
root_stop_processes() {
  local root="$1" signal p pids i alive
  for signal in TERM KILL; do
    pids=()
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && pids+=("${p#/proc/}")
    done
    [ "${#pids[@]}" -gt 0 ] || return 0
    echo "portable: ending ${#pids[@]} processes left in $root ($signal)" >&2
    kill "-$signal" "${pids[@]}" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      alive=0
      for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
      [ "$alive" = 1 ] || break
      sleep 0.1
    done
  done
}

# The mount points below a root, the deepest first.
root_mounts_below() {
  findmnt -rn -o TARGET | awk -v r="$1/" 'index($0 "/", r) == 1' | sort -r
}

# Removes a root. What a crashed run or a failed debootstrap left mounted below it is
# unmounted first; while anything stays mounted there, nothing is removed.
root_remove() {
  local root="$1" t
  [ -e "$root" ] || return 0
  for t in $(root_mounts_below "$root"); do umount "$t" 2>/dev/null || umount -l "$t" || true; done
  if [ -n "$(root_mounts_below "$root")" ]; then
    echo "portable: $root still has mounts below it; not removing" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
