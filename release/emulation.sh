# Sourced by release/portable.sh: running arm64 roots on this x86-64 machine with qemu-user.
#
# The kernel's binfmt_misc hands every aarch64 program to qemu-aarch64-static. The entry is
# registered with flag F (the emulator is opened once, from the host), so nothing of qemu is put
# into a root. It is registered only for the run and removed again by emulation_end; an entry
# that was there before (the system's own) is used and left alone.

BINFMT=/proc/sys/fs/binfmt_misc
BINFMT_NAME=vaskor-qemu-aarch64
BINFMT_OURS=0
BINFMT_MOUNTED=0
EMULATION_WHY=""
# Runs at once (CI's roots, a second clone) share the entry: each holds this lock shared while
# it may run aarch64 programs, and the entry is removed only by a run that ends alone.
BINFMT_LOCK="$([ -d /run/lock ] && echo /run/lock || echo /tmp)/$BINFMT_NAME.lock"
BINFMT_LOCK_FD=""

# The ELF header of a 64-bit little-endian aarch64 executable, and the bytes that matter, as
# the escapes that the kernel decodes itself.
BINFMT_MAGIC='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
BINFMT_MASK='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# Makes aarch64 programs runnable; on failure returns 1 with the reason in EMULATION_WHY.
emulation_begin() {
  local qemu entry
  if [ -z "$BINFMT_LOCK_FD" ]; then
    exec {BINFMT_LOCK_FD}>>"$BINFMT_LOCK"
    flock -s "$BINFMT_LOCK_FD"
  fi
  if ! qemu="$(command -v qemu-aarch64-static)"; then
    echo "portable: installing qemu-user-static" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null 2>&1 ||
      { EMULATION_WHY="qemu-user-static could not be installed"; return 1; }
    qemu="$(command -v qemu-aarch64-static)" || { EMULATION_WHY="no qemu-aarch64-static"; return 1; }
  fi
  if [ ! -e "$BINFMT/register" ]; then
    mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null ||
      { EMULATION_WHY="binfmt_misc cannot be mounted here (no kernel support, or no right to mount)"; return 1; }
    BINFMT_MOUNTED=1
  fi
  for entry in "$BINFMT"/*; do
    case "$(basename "$entry")" in register | status) continue ;; esac
    if grep -q '^enabled' "$entry" 2>/dev/null && grep -q '^magic 7f454c460201010000000000000000000200b700' "$entry"; then
      echo "portable: aarch64 programs already run through $(sed -n 's/^interpreter //p' "$entry")" >&2
      # Another run's entry becomes this run's to remove should that run end first.
      [ "$(basename "$entry")" = "$BINFMT_NAME" ] && BINFMT_OURS=1
      return 0
    fi
  done
  printf ':%s:M::%s:%s:%s:F\n' "$BINFMT_NAME" "$BINFMT_MAGIC" "$BINFMT_MASK" "$qemu" >"$BINFMT/register" 2>/dev/null ||
    { EMULATION_WHY="binfmt_misc refused the qemu-aarch64 entry"; return 1; }
  BINFMT_OURS=1
}

# Removes what emulation_begin registered or mounted, unless another run still uses it.
emulation_end() {
  [ -n "$BINFMT_LOCK_FD" ] || return 0
  if ! flock -n -x "$BINFMT_LOCK_FD"; then
    exec {BINFMT_LOCK_FD}>&-
    BINFMT_LOCK_FD="" BINFMT_OURS=0 BINFMT_MOUNTED=0
    return 0
  fi
  if [ "$BINFMT_OURS" = 1 ] && [ -e "$BINFMT/$BINFMT_NAME" ]; then
    echo -1 >"$BINFMT/$BINFMT_NAME" || echo "portable: could not remove $BINFMT/$BINFMT_NAME" >&2
  fi
  BINFMT_OURS=0
  if [ "$BINFMT_MOUNTED" = 1 ]; then
    umount "$BINFMT" 2>/dev/null || true
    BINFMT_MOUNTED=0
  fi
  exec {BINFMT_LOCK_FD}>&-
  BINFMT_LOCK_FD=""
}
