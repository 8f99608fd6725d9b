# Sourced, after checks.bash and scratch_folder, by .ci/check-ci and
# .ci/check-machines: scratch clones of the last commit, and runs of .ci/run.
clone() { git clone -q "$top" "$work/$1" && echo "$work/$1"; }  # clone NAME
commit() { git -C "$1" -c user.name=check-ci -c user.email=root@localhost commit -qam "$2"; }  # commit CLONE MESSAGE
# The run's output, and its status on the last line.
ci_run() {  # ci_run CLONE [ARG...]
  local status=0 out
  out=$(cd "$1" && shift && bash .ci/run "$@" 2>&1) || status=$?
  printf '%s\nstatus %s\n' "$out" "$status"
}
expect() {  # expect WHAT OUTPUT LINE-REGEX
  grep -qE -- "$3" <<<"$2" || fail "$1: no line matching [$3] in the run's output:"$'\n'"$2"
  echo "ci: $1"
}
refute() {  # refute WHAT OUTPUT LINE-REGEX
  ! grep -qE -- "$3" <<<"$2" || fail "$1: a line matching [$3] in the run's output:"$'\n'"$2"
  echo "ci: $1"
}

# A clone whose every gate makes a scratch folder with a mount in it, and
# a file in TMPDIR, then does as MARVOLEN_STUB says.
stubbed_clone() {  # stubbed_clone NAME: prints its path
  local clone
  clone=$(clone "$1")
  cat >"$clone/.ci/stub" <<'END'
source .ci/checks.bash
run_tmp=$TMPDIR
scratch_folder
mkdir "$work/mnt"
mount -t tmpfs stub "$work/mnt"
: >"$TMPDIR/marvolen-stub-$1"
echo "$1" >>build/started
[[ $1 != "${MARVOLEN_STUB_PASS:-}" ]] || exit 0
case ${MARVOLEN_STUB:-} in
  sleep) sleep 600 & wait "$!" ;;
  deaf) trap '' HUP INT TERM; sleep 600 ;;
  skip) exit 77 ;;
  fail) exit 1 ;;
  hold) date +%s%N >build/held-from; sleep 3; date +%s%N >build/held-to ;;
  umask)
    [[ $(umask) == 0022 ]] || fail "the gate's umask is $(umask)"
    echo made >"$run_tmp/made-by-root"
    setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c ': >"$1/made-by-nobody" && cat "$1/made-by-root"' sh "$run_tmp" ||
      fail "nobody cannot make a file in the run's TMPDIR, $run_tmp, or read root's there"
    rm "$run_tmp/made-by-root" "$run_tmp/made-by-nobody"
    # But the scratch folders, mktemp's own, and a ctest log under the caller's umask.
    unread=$(find build \( -path build/ci/tmp -o -path build/ci/Testing \) -prune -o ! -perm -o=r -print)
    [[ -z $unread ]] || fail "others cannot read what the run made: $unread" ;;
  fill)
    dd if=/dev/zero of=build/fill bs=1M 2>/dev/null || true
    fail "a write failed" ;;
  git) git status --porcelain >/dev/null && git log -1 >/dev/null || fail "git cannot read the repository" ;;
  owner)
    git status --porcelain >/dev/null || fail "git status failed"
    git clone -q "$PWD" "$work/clone" || fail "git cannot clone the checkout"
    git update-index --refresh >/dev/null && : >build/made-by-a-gate ;;
esac
END
  sed -i 's|/isolate ${arg_COMMAND}|/isolate bash .ci/stub ${name}|' "$clone/.ci/CMakeLists.txt"
  grep -q '.ci/stub ${name}' "$clone/.ci/CMakeLists.txt" || fail "the gates were not stubbed out"
  git -C "$clone" add .ci/stub
  commit "$clone" "every gate stubbed out"
  echo "$clone"
}

# Nothing of a run in CLONE left outside its build/: no process, no mount,
# no stub's file in /tmp, /var/tmp or /dev/shm; looked for at once, or for
# TENTHS tenths of a second.
nothing_left() {  # nothing_left CLONE WHAT [TENTHS]
  local proc left=() i cmdline holders
  # Each process of the run has its directory in the checkout, or holds
  # its lock: a path seen from another mount namespace may read otherwise.
  for ((i = 0; i < ${3:-1}; i++)); do
    ((i == 0)) || sleep 0.1
    left=()
    holders=" $({ find /proc/[0-9]*/fd -lname "$1/build/ci.lock" 2>/dev/null || true; } | cut -d/ -f3 | paste -sd" " -) "
    for proc in /proc/[0-9]*; do
      { [[ $holders == *" ${proc#/proc/} "* || $(readlink "$proc/cwd" 2>/dev/null) == "$1"* ]]; } &&
        cmdline=$(tr '\0' ' ' 2>/dev/null <"$proc/cmdline") && left+=("${proc#/proc/} $cmdline") || true
    done
    ((${#left[@]})) || break
  done
  ((${#left[@]} == 0)) || fail "$2: processes of the run were left: $(printf '[%s] ' "${left[@]}")"
  ! findmnt -rn -o TARGET | grep -qF -- "$1" || fail "$2: mounts of the run were left: $(findmnt -rn -o TARGET | grep -F -- "$1")"
  left=(/tmp/marvolen-stub-* /var/tmp/marvolen-stub-* /dev/shm/marvolen-stub-*)
  [[ ! -e ${left[0]} && ! -e ${left[1]} && ! -e ${left[2]} ]] || fail "$2: files of the run were left: ${left[*]}"
  echo "ci: $2: nothing of the run is left running or mounted, or outside its build/"
}
