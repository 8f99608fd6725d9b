# Sourced by the .ci/check-* scripts: what they all do alike.
set -euo pipefail
# A failure inside $(...) stops the script as anywhere else.
shopt -s inherit_errexit
# The tools whose output the checks read (readelf, dpkg, lintian, gdb, git,
# apt) translate it; the checks read it in the C locale.
export LC_ALL=C
unset LANGUAGE
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
check=${0##*/}

# sbuild's and autopkgtest's unshare modes map the caller's subordinate
# ids, of which root has none by default: the command runs in namespaces of
# its own (.ci/isolate), whose /etc/subuid and /etc/subgid give root a
# range. The host's files are never written.
with_subordinate_ids() {
  printf 'root:2147483648:65536\n' >"$work/subordinate-ids"
  (
    standard_streams_only
    exec "$top/.ci/isolate" bash -c 'mount --bind "$1" /etc/subuid && mount --bind "$1" /etc/subgid && shift && exec "$@"' \
      bash "$work/subordinate-ids" "$@"
  )
}

# Closes every descriptor of this shell but the standard streams, before
# it execs a tool that should get only those: the caller's (CTest's log,
# .ci/run's lock) are not the tool's, and mmdebstrap names its pipe to apt
# by number in a command for /bin/sh, which dash reads only up to 9. With
# 3 to 12 taken, as in a fresh root's own run, every download fails with
# "Bad fd number". Run in a subshell; bash's own 255 closes on exec.
standard_streams_only() {
  local fd
  for fd in /proc/self/fd/*; do
    fd=${fd##*/}
    ((fd < 3 || fd == 255)) || exec {fd}>&-
  done
}

# What a check must undo, run newest first when it ends, however it ends; a
# signal that comes again while they run does not cut them short.
cleanups=()
at_exit() { cleanups+=("$1"); }
run_cleanups() {
  local i
  trap '' HUP INT TERM
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do
    eval "${cleanups[i]}" || true
  done
}
trap run_cleanups EXIT
# The run that stops a check may signal it more than once; the first counts.
trap 'trap "" HUP INT TERM; exit 129' HUP
trap 'trap "" HUP INT TERM; exit 130' INT
trap 'trap "" HUP INT TERM; exit 143' TERM

# A check's --inside step runs only as the first process of the namespaces
# .ci/isolate made: anywhere else its mounts would land in the caller's.
first_process_only() {
  (($$ == 1)) || { echo "$check --inside: an internal step, run only by $check in namespaces of its own" >&2; exit 2; }
}

# Removes a folder the check made; --one-file-system, so that a mount left
# inside it never leads rm into the host's own files. rm runs twice, as the
# first may have been killed with the check.
remove_tree() {
  rm -rf --one-file-system "$1" 2>/dev/null || rm -rf --one-file-system "$1"
}

# Unmounts, innermost first, whatever is mounted below a folder. findmnt
# writes a space as \x20; printf %b reads it back. The folder is matched as
# it is spelt, never as a pattern.
unmount_under() {
  local mounts target
  mounts=$(findmnt -rn -o TARGET)
  while read -r target; do
    target=$(printf '%b' "$target")
    [[ $target == "$1"/* ]] && umount --lazy "$target"
  done < <(sort -r <<<"$mounts")
  return 0
}

# A scratch folder for the check, removed when it ends, and the TMPDIR of
# all it runs, so that what they leave behind goes with it. Under a gate,
# /var/tmp is the run's own build/ci/tmp/GATE, so that what a killed check
# leaves is removed by the next run.
scratch_folder() {
  work=$(mktemp -d "${TMPDIR:-/var/tmp}/marvolen-$check.XXXXXX")
  at_exit 'unmount_under "$work"; remove_tree "$work"'
  export TMPDIR=$work
}

# The minimal root of a release that .ci/make-roots made in a folder, as
# root_tarball FOLDER RELEASE, in $root_tarball.
root_tarball() {
  root_tarball=$(realpath -m "$1/$2.tar")
  [[ -f $root_tarball ]] || fail "no $root_tarball; make it with: .ci/make-roots $1 $2"
}

# A check that compares the working tree's build with a build of the last
# commit must see both made of the same files.
require_committed() {
  local changes
  changes=$(git -C "$top" status --porcelain --untracked-files=no)
  if [[ -n $changes ]]; then
    echo "$check: the working tree has uncommitted changes; this check compares builds of it with builds of the last commit, so commit or stash them first:" >&2
    printf '  %s\n' "$changes" >&2
    exit 1
  fi
}

fail() {
  echo "$check: $*" >&2
  exit 1
}

# The mirror and suite of this machine's own release, as apt parsed its
# sources: "URI SUITE".
apt_source() {
  local release targets
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  targets=$(apt-get indextargets --format '$(CODENAME) $(REPO_URI) $(SUITE)' 'Identifier: Packages')
  awk -v release="$release" '$1 == release { print $2, $3; found = 1; exit } END { exit !found }' <<<"$targets" ||
    fail "the apt sources of this machine name no mirror of ${release:-its release}; set one there"
}

# Whether lintian's tags, one a line, are none but what a lintian that
# predates them says of what dpkg and Policy define: Static-Built-Using,
# which dpkg has known since 1.21.3, Debian 12's included, and Policy
# 4.7.2, Debian 13's, both unknown to Debian 12's lintian alone. Matched
# whole, so that any other unknown field or version still fails.
lintian_clean_of() {
  ! grep -Evx 'W: marvolen(-dbgsym)?: unknown-field Static-Built-Using|W: marvolen source: newer-standards-version 4\.7\.2 \(current is 4\.6\.2\)' <<<"$1" |
    grep -q .
}

# A mirror's copy of testing can carry a Release file past its Valid-Until
# date, which apt refuses; for testing alone, that date is not checked:
#     valid_until_unchecked MIRROR RELEASE
# succeeds when the Release file of RELEASE there names the suite testing.
valid_until_unchecked() {
  local file status=1
  file=$(mktemp)
  if /usr/lib/apt/apt-helper download-file "${1%/}/dists/$2/Release" "$file" >/dev/null 2>&1; then
    grep -qx 'Suite: testing' "$file" && status=0
  fi
  rm -f "$file"
  return "$status"
}

# Makes a root of a release with mmdebstrap, in its root mode, which needs
# no user namespace:
#     minimal_root VARIANT MIRROR RELEASE TARGET
# VARIANT is mmdebstrap's: minbase, or buildd for a build chroot. TARGET is
# a folder or a .tar. The root's apt sources are MIRROR's RELEASE main, its
# source packages too, as autopkgtest wants them.
minimal_root() {
  local variant=$1 mirror=$2 release=$3 target=$4 sources options=()
  sources=("deb $mirror $release main" "deb-src $mirror $release main")
  # Written into the root, for its own apt too. dpkg need not sync each
  # file of a root that a run throws away.
  ! valid_until_unchecked "$mirror" "$release" || options+=(--aptopt='Acquire::Check-Valid-Until "false"')
  (
    standard_streams_only
    exec mmdebstrap --quiet --variant="$variant" --mode=root --dpkgopt=force-unsafe-io "${options[@]}" "$release" "$target" "${sources[@]}"
  )
}
