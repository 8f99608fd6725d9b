# Sourced by the .ci/check-* scripts: what they all do alike.
set -euo pipefail
shopt -s inherit_errexit
# The checks read the tools' output untranslated.
export LC_ALL=C
unset LANGUAGE
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
check=${0##*/}
fail() { echo "$check: $*" >&2; exit 1; }

# What a check must undo, newest first, however it ends; a signal that comes
# again meanwhile does not cut that short.
cleanups=()
at_exit() { cleanups+=("$1"); }
run_cleanups() {
  trap '' HUP INT TERM
  # The first process of its namespaces (isolated): all else there goes first.
  (($$ != 1)) || kill -KILL -1 2>/dev/null || true
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
}
trap run_cleanups EXIT
trap 'trap "" HUP INT TERM; exit 129' HUP
trap 'trap "" HUP INT TERM; exit 130' INT
trap 'trap "" HUP INT TERM; exit 143' TERM

# Runs the check again in namespaces of its own (.ci/isolate), unless it is
# their first process already: its mounts and processes go when it ends.
isolated() { (($$ == 1)) || exec "$top/.ci/isolate" "$0" "$@"; }

# A scratch folder, the TMPDIR of all the check runs, removed when it ends;
# --one-file-system, so that a mount left inside never leads rm outside.
scratch_folder() {
  work=$(mktemp -d "${TMPDIR:-/var/tmp}/marvolen-$check.XXXXXX")
  at_exit 'unmount_under "$work"; rm -rf --one-file-system "$work" 2>/dev/null || rm -rf --one-file-system "$work"'
  export TMPDIR=$work
}
# Innermost first; findmnt writes a space as \x20.
unmount_under() {
  local target
  findmnt -rn -o TARGET | sort -r | while read -r target; do
    target=$(printf '%b' "$target")
    [[ $target != "$1"/* ]] || umount --lazy "$target"
  done
}

# Closes all but the standard streams before a tool is run: mmdebstrap
# names its pipe to apt by number in a command for dash, which reads only
# up to 9. Run in a subshell.
standard_streams_only() {
  local fd
  for fd in /proc/self/fd/*; do
    fd=${fd##*/}
    ((fd < 3 || fd == 255)) || exec {fd}>&-
  done
}
# sbuild's and autopkgtest's unshare modes map the caller's subordinate
# ids, of which root has none: a private /etc/subuid and /etc/subgid give
# it a range, and the host's are never written.
with_subordinate_ids() {
  printf 'root:2147483648:65536\n' >"$work/subordinate-ids"
  (standard_streams_only && exec "$top/.ci/isolate" bash -c \
    'mount --bind "$1" /etc/subuid && mount --bind "$1" /etc/subgid && shift && exec "$@"' bash "$work/subordinate-ids" "$@")
}

# $dsc: the source package in FOLDER, its path absolute.
source_dsc() {  # source_dsc FOLDER
  dsc=$(realpath -m "$(echo "$1"/marvolen_*.dsc)")
  [[ -f $dsc ]] || fail "no .dsc in $1; make it with: packaging/source-package $1"
}
# $root_tarball: .ci/make-roots's root of RELEASE in FOLDER.
root_tarball() {  # root_tarball FOLDER RELEASE
  root_tarball=$(realpath -m "$1/$2.tar")
  [[ -f $root_tarball ]] || fail "no $root_tarball; make it with: .ci/make-roots $1 $2"
}
# "URI SUITE" of this machine's release, as apt parsed its sources.
apt_source() {
  local release
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  apt-get indextargets --format '$(CODENAME) $(REPO_URI) $(SUITE)' 'Identifier: Packages' |
    awk -v release="$release" '$1 == release { print $2, $3; found = 1; exit } END { exit !found }' ||
    fail "the apt sources of this machine name no mirror of ${release:-its release}; set one there"
}
# A mirror's testing may carry a Release past its Valid-Until, which apt
# refuses: succeeds when RELEASE there is testing, not to be checked so.
valid_until_unchecked() {  # valid_until_unchecked MIRROR RELEASE
  /usr/lib/apt/apt-helper download-file "${1%/}/dists/$2/Release" "$work/Release.$2" >/dev/null 2>&1 &&
    grep -qx 'Suite: testing' "$work/Release.$2"
}
# A root made by mmdebstrap in root mode, which needs no user namespace;
# VARIANT minbase or buildd, TARGET a folder or a .tar, with MIRROR's
# sources and deb-src, as autopkgtest wants them.
minimal_root() {  # minimal_root VARIANT MIRROR RELEASE TARGET
  local options=()
  ! valid_until_unchecked "$2" "$3" || options+=(--aptopt='Acquire::Check-Valid-Until "false"')
  (standard_streams_only && exec mmdebstrap --quiet --variant="$1" --mode=root --dpkgopt=force-unsafe-io "${options[@]}" \
    "$3" "$4" "deb $2 $3 main" "deb-src $2 $3 main")
}
# Whether lintian's tags are none but Debian 12's lintian on what it
# predates: the Static-Built-Using field and Policy 4.7.2. Matched whole,
# so that any other field or version fails.
lintian_clean_of() {
  ! grep -Evx 'W: marvolen(-dbgsym)?: unknown-field Static-Built-Using|W: marvolen source: newer-standards-version 4\.7\.2 \(current is 4\.6\.2\)' <<<"$1" |
    grep -q .
}
