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
# Its removal is set first: a stop between the two would leave the folder.
scratch_folder() {
  work=
  at_exit '[[ -z $work ]] || { unmount_under "$work"; rm -rf --one-file-system "$work" 2>/dev/null || rm -rf --one-file-system "$work"; }'
  work=$(mktemp -d "${TMPDIR:-/var/tmp}/marvolen-$check.XXXXXX")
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
# The sources of RELEASE as a machine that takes its updates has them, one
# "URI SUITE" a line: RELEASE from this machine's mirror (DEBIAN_MIRROR
# overrides it), RELEASE-updates there and RELEASE-security from its
# security mirror, each where that release has one.
release_sources() {  # release_sources RELEASE
  local targets mirror security suite
  targets=$(apt-get indextargets --format '$(REPO_URI) $(SUITE) $(CODENAME)' 'Identifier: Packages' | sort -u)
  # Its release's, or, as on unstable, whose codename is testing's, the
  # one a suite of no -updates or -security comes from.
  mirror=${DEBIAN_MIRROR:-$(awk -v release="$("$top/.ci/this-release")" \
    '$3 == release { print $1; found = 1; exit } $3 !~ /-/ && !plain { plain = $1 } END { if (!found) print plain }' <<<"$targets")}
  security=$(awk '$3 ~ /-security$/ { print $1; exit }' <<<"$targets")
  [[ -n $mirror ]] || fail "the apt sources of this machine name no mirror of its release; set one there"
  echo "${mirror%/} $1"
  for suite in "${mirror%/} $1-updates" ${security:+"${security%/} $1-security"}; do
    ! release_file "$suite" >/dev/null || echo "$suite"
  done
}
# Prints SUITE's Release file from URI, or fails where there is none.
release_file() {  # release_file "URI SUITE"
  local file status=0
  file=$(mktemp "${TMPDIR:-/tmp}/Release.XXXXXX")
  /usr/lib/apt/apt-helper download-file "${1% *}/dists/${1#* }/Release" "$file" >/dev/null 2>&1 || status=$?
  ((status != 0)) || cat "$file"
  rm -f "$file"
  return "$status"
}
# Succeeds when a suite of SOURCES ("URI SUITE" lines) has a Release past
# its Valid-Until, as a mirror's testing and unstable may: apt refuses it
# unless told not to check.
valid_until_past() {  # valid_until_past SOURCES
  local suite until
  while read -r suite; do
    until=$(release_file "$suite" | sed -n 's/^Valid-Until: //p') || continue
    [[ -z $until ]] || (($(date -d "$until" +%s) > $(date +%s))) || return 0
  done <<<"$1"
  return 1
}
# A root made by mmdebstrap in root mode, which needs no user namespace;
# VARIANT minbase or buildd, TARGET a folder or a .tar, with RELEASE's
# sources, and the release's deb-src, which autopkgtest wants.
minimal_root() {  # minimal_root VARIANT RELEASE TARGET
  local options=() sources suite lines=()
  sources=$(release_sources "$2") || return 1
  ! valid_until_past "$sources" || options+=(--aptopt='Acquire::Check-Valid-Until "false"')
  while read -r suite; do lines+=("deb $suite main"); done <<<"$sources"
  lines+=("deb-src ${sources%%$'\n'*} main")
  (standard_streams_only && exec mmdebstrap --quiet --variant="$1" --mode=root --dpkgopt=force-unsafe-io "${options[@]}" \
    "$2" "$3" "${lines[@]}")
}
# The tags that RELEASE's lintian may give, comma-separated, as
# packaging/README.md says why: on 12 and 13, what they predate (the
# Static-Built-Using field, a newer Policy); on later releases, what the
# oldest release's tools hold back. check-sbuild suppresses them by name
# (lintian fails on a name it does not know), and any other tag fails.
lintian_allowed_tags() {  # lintian_allowed_tags RELEASE
  case $1 in
    bookworm) echo unknown-field,newer-standards-version ;;
    trixie) echo newer-standards-version ;;
    *) echo package-uses-old-debhelper-compat-version,redundant-priority-optional-field,redundant-rules-requires-root-no-field ;;
  esac
}
