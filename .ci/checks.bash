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

# The unprivileged user that builds and tests the packages, as Debian's
# build daemons do, made if missing. A user made by useradd gets the
# subordinate ids that user namespaces (autopkgtest's unshare runner) need.
build_user() {
  build_user=marvolen-build
  id -u "$build_user" >/dev/null 2>&1 ||
    useradd --home-dir /nonexistent --no-create-home --shell /usr/sbin/nologin "$build_user" ||
    id -u "$build_user" >/dev/null
}
# mmdebstrap's and autopkgtest's unshare modes run in a user namespace of
# the build user's. Inside a chroot the kernel refuses one, and unshare
# --map-auto may hang rather than fail, so root's own try comes first; CI
# skips these gates there (.ci/user-namespace).
user_namespace_or_fail() {
  unshare --user --map-root-user true 2>/dev/null &&
    as_build_user timeout 60 unshare --map-auto --map-root-user true >/dev/null 2>&1 ||
    fail "the build user can make no user namespace here (a chroot?)"
}

# Runs a command as that user, with a home and TMPDIR of its own in the
# check's scratch folder. Its output goes through a pipe of that user's, as
# tools that open /dev/stderr anew (autopkgtest) may not open root's.
as_build_user() {
  if [[ ! -d $work/home ]]; then
    chmod 755 "$work"
    mkdir "$work/home"
    chown "$build_user:" "$work/home"
  fi
  (
    standard_streams_only
    exec setpriv --reuid="$build_user" --regid="$build_user" --clear-groups \
      env HOME="$work/home" TMPDIR="$work/home" bash -o pipefail -c '"$@" 2>&1 | cat' bash "$@"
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

# lintian -I --pedantic, clean but for the package's own overrides, on the
# files named. dpkg has defined Static-Built-Using since 1.21.3, Debian 12's
# included; Debian 12's lintian alone does not know it, and its unknown-field
# for it is not shown.
lintian_clean() {
  local suppress=()
  if ! grep -qx 'Static-Built-Using' /usr/share/lintian/data/fields/binary-fields; then
    echo "(lintian $(lintian --print-version) does not know Static-Built-Using: its unknown-field is not shown)"
    suppress=(--suppress-tags unknown-field)
  fi
  lintian --fail-on error,warning,info,pedantic --display-info --pedantic --info "${suppress[@]}" "$@"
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

# Makes a minimal root of a release with mmdebstrap, in its root mode, which
# needs no user namespace:
#     minimal_root MIRROR RELEASE TARGET [deb-src]
# TARGET is a folder or a .tar. The root's apt sources are MIRROR's RELEASE
# main, and with deb-src its source packages too.
minimal_root() {
  local mirror=$1 release=$2 target=$3 sources options=()
  sources=("deb $mirror $release main")
  [[ ${4:-} != deb-src ]] || sources+=("deb-src $mirror $release main")
  # Written into the root, for its own apt too.
  ! valid_until_unchecked "$mirror" "$release" || options+=(--aptopt='Acquire::Check-Valid-Until "false"')
  (
    standard_streams_only
    exec mmdebstrap --quiet --variant=minbase --mode=root "${options[@]}" "$release" "$target" "${sources[@]}"
  )
}
