#!/bin/sh
# Tries the README's two commands as a new user would: in a fresh minimal
# Debian (debootstrap's minbase) with the sound stack of a desktop of the
# kind asked, on a copy of a clean clone without version control (a machine
# without git). As root, `./run.sh --help` then `./test.sh`; as a member of
# the sudo group, the same in a copy of their own, installing through sudo.
# Prints each step's wall time and result, the packages the commands
# removed and the sound servers they added, and at the end one row of a
# Markdown table with all of it and the names of the failing tests.
# Everything it made goes at the end, mounts and processes too, also when
# it is interrupted (Ctrl-C, SIGTERM, SIGHUP).
#   fresh-debian.sh bookworm|trixie none|pipewire|pulseaudio
# Run as root, with debootstrap installed. QVK_FRESH_MIRROR chooses the
# mirror; QVK_FRESH_CACHE names a folder that keeps the downloaded packages
# between runs (one per release); QVK_FRESH_LOGS a folder that keeps each
# step's log; QVK_FRESH_TABLE a file that collects the rows of several runs
# under one header.
# shellcheck disable=SC2317 # the steps' functions are called by name, through step
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
release=${1:-} stack=${2:-}
mirror=${QVK_FRESH_MIRROR:-http://deb.debian.org/debian}
case $release:$stack in
  bookworm:none | bookworm:pipewire | bookworm:pulseaudio) ;;
  trixie:none | trixie:pipewire | trixie:pulseaudio) ;;
  *) echo "usage: fresh-debian.sh bookworm|trixie none|pipewire|pulseaudio" >&2; exit 2 ;;
esac
if [ "$(id -u)" != 0 ] || ! command -v debootstrap >/dev/null; then
  echo "fresh-debian.sh must run as root with debootstrap installed." >&2
  exit 2
fi
work=$(mktemp -d /var/tmp/qvk-fresh.XXXXXX)
root=$work/root
# The servers whose installation counts as adding a sound server.
servers="pulseaudio pipewire pipewire-pulse wireplumber jackd2 jackd1"

# The PIDs of a process and of all its descendants, from their parents in
# /proc (a command's name may hold spaces and parentheses: the fields
# counted are those after its last parenthesis).
tree() {
  cat /proc/[0-9]*/stat 2>/dev/null | awk -v top="$1" '
    { pid = $1; rest = $0; sub(/.*\) /, "", rest); split(rest, field, " "); parent[pid] = field[2] }
    END {
      if (!(top in parent)) exit
      want[top] = 1
      do { more = 0; for (p in parent) if (!(p in want) && parent[p] in want) { want[p] = 1; more = 1 } } while (more)
      for (p in want) print p
    }'
}

# Ends the step that runs (by PID: it and its descendants, all stopped
# first, so that none is orphaned and lost between listing and killing).
running=""
stop_step() {
  [ -n "$running" ] || return 0
  for signal in STOP KILL; do
    # shellcheck disable=SC2046 # one word per PID
    kill -"$signal" $(tree "$running") 2>/dev/null || true
  done
  wait "$running" 2>/dev/null || true
  running=""
}

# Ends what runs inside (by PID: each process whose root is the new
# system's, known by its device and inode, which stay its own while it
# exists), again until none is left, as a dying server's helper may still
# start one.
stop_inside() {
  [ -d "$root" ] || return 0
  inside=$(stat -c %d:%i "$root")
  for round in 1 2 3 4 5; do
    found=""
    for proc in /proc/[0-9]*; do
      if [ "$(stat -L -c %d:%i "$proc/root" 2>/dev/null)" = "$inside" ]; then
        found="$found ${proc#/proc/}"
      fi
    done
    [ -n "$found" ] || return 0
    # shellcheck disable=SC2086 # one word per PID
    kill -KILL $found 2>/dev/null || true
    sleep "0.$round"
  done
  echo "fresh-debian.sh: processes are left in $root:$found." >&2
}

# Takes the mounts down, deepest first, and removes the folder; never
# crosses into a mounted file system. A second signal meanwhile (Ctrl-C
# pressed again) is ignored: cut short, it would leave the mounts behind.
cleanup() {
  trap '' INT TERM HUP
  stop_step
  stop_inside
  awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts | sort -r |
    while read -r mount; do umount "$mount" || umount -l "$mount"; done
  if awk -v r="$root" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "fresh-debian.sh: mounts are left under $root; it is not removed." >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Runs a command with its output in a log, in the background, waited for,
# so that a signal to this script ends it at once, not when it is done;
# SIGINT and SIGQUIT, which the shell ignores in what it runs in the
# background, go back to their defaults in enter, as a terminal gives them.
# What it left running inside goes after it.
waited() {
  log=$1
  shift
  "$@" >"$log" 2>&1 </dev/null &
  running=$!
  status=0
  wait "$running" || status=$?
  running=""
  stop_inside
  return "$status"
}

keep_log() {
  if [ -n "${QVK_FRESH_LOGS:-}" ]; then
    mkdir -p "$QVK_FRESH_LOGS" && cp "$work/$1.log" "$QVK_FRESH_LOGS/$release-$stack-$1.log"
  fi
}

# One step: its wall time and its result; its log kept where asked, its end
# shown when it failed.
results="" times="" failing=""
step() {
  name=$1
  shift
  start=$(date +%s)
  if waited "$work/$name.log" "$@"; then result=pass; else result="FAIL ($?)"; fi
  seconds=$(($(date +%s) - start))
  printf '%-24s %5ss  %s\n' "$name" "$seconds" "$result"
  results="$results$name=$result;"
  case $result in pass) times="$times $seconds s |" ;; *) times="$times $seconds s FAIL |" ;; esac
  keep_log "$name"
  case $result in
    pass) ;;
    *)
      tail -n 40 "$work/$name.log" | sed 's/^/    /'
      failing="$failing${failing:+; }$name: $(failures "$work/$name.log")"
      ;;
  esac
}

# The tests that a test step's ctest runs listed as failed, each run again
# alone, one after the other, in the build folder that it failed in: a test
# that passes alone failed only beside the others, under their load. The
# result goes after the step's failures; it changes no verdict.
#   alone STEP in_root|as_user CLONE
alone() {
  awk '
    /^cd [^ ]+ && ctest / { dir = $2 }
    /^The following tests FAILED:/ { listing = 1; next }
    listing && $2 == "-" { print dir, $3; next }
    { listing = 0 }
  ' "$work/$1.log" >"$work/$1.failed"
  [ -s "$work/$1.failed" ] || return 0
  verdicts=""
  while read -r dir test; do
    start=$(date +%s)
    if waited "$work/$1-alone-$test.log" "$2" sh -c "cd $3/$dir && ctest --output-on-failure -R '^$test\$'"; then
      result=pass
    else
      result=FAIL
    fi
    printf '%-24s %5ss  %s\n' "  alone: $test" "$(($(date +%s) - start))" "$result"
    keep_log "$1-alone-$test"
    verdicts="$verdicts${verdicts:+, }$test $result"
  done <"$work/$1.failed"
  failing="$failing (alone: $verdicts)"
}

# What failed in a step's log, in a few words: the tests that ctest lists
# as failed, else the goal that make stopped at, else the log's last line.
failures() {
  awk '
    /^The following tests FAILED:/ { listing = 1; next }
    listing && $2 == "-" { tests = tests (tests ? ", " : "") $3; next }
    { listing = 0 }
    !goal && match($0, /^make(\[[0-9]+\])?: \*\*\* \[[^]]*\]/) { goal = substr($0, RSTART, RLENGTH - 1); sub(/.*: /, "", goal) }
    NF { last = $0 }
    END { print tests ? tests : goal ? "make " goal : substr(last, 1, 80) }
  ' "$1" | tr '|' '/'
}

# Runs a command in the new system: in a mount namespace of its own whose
# root it is (pivot_root, not chroot: in a chroot the kernel refuses the
# user namespaces that a browser's sandbox needs, as a real machine does
# not), with the old root gone.
enter() {
  env --default-signal=INT,QUIT unshare --mount --propagation private --fork -- /bin/sh -s "$root" "$@" <<'EOS'
root=$1
shift
mount --rbind "$root" "$root" && cd "$root" && pivot_root . .oldroot || exit 1
umount -l /.oldroot
exec "$@" </dev/null
EOS
}
network_cas=usr/local/share/ca-certificates/network-cas.crt
network() {
  if [ -f "$root/$network_cas" ]; then echo "NODE_EXTRA_CA_CERTS=/$network_cas"; fi
}
in_root() {
  # shellcheck disable=SC2046 # no word or one
  enter env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 $(network) "$@"
}
as_user() {
  # shellcheck disable=SC2046 # no word or one
  enter env -i PATH=/usr/bin:/bin HOME=/home/user USER=user LOGNAME=user LANG=C.UTF-8 $(network) \
    /usr/sbin/runuser -u user -- "$@"
}

# 1. The base system, with the release's updates and security sources as an
# installed system has them, and no service started by a package's scripts.
bootstrap() {
  cache=""
  if [ -n "${QVK_FRESH_CACHE:-}" ]; then
    mkdir -p "$QVK_FRESH_CACHE/$release" && cache=$(cd "$QVK_FRESH_CACHE/$release" && pwd)
  fi
  debootstrap --variant=minbase ${cache:+--cache-dir="$cache"} "$release" "$root" "$mirror"
  security=$(echo "$mirror" | sed 's,/debian$,/debian-security,')
  printf 'deb %s %s main\ndeb %s %s-updates main\ndeb %s %s-security main\n' \
    "$mirror" "$release" "$mirror" "$release" "$security" "$release" >"$root/etc/apt/sources.list"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d" && chmod +x "$root/usr/sbin/policy-rc.d"
  # The network's settings of the machine it runs on: its name servers, and
  # the certificate authorities it tells Node.js of (a proxy's own, where
  # the network has one), without which npm reaches no registry.
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # The host names that the installer writes, this machine's own among them
  # (minbase has none on trixie, and only localhost on bookworm), without
  # which sudo warns on every call that it cannot resolve the host.
  printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' \
    "$(uname -n)" >"$root/etc/hosts"
  printf 'ff02::1\t\tip6-allnodes\nff02::2\t\tip6-allrouters\n' >>"$root/etc/hosts"
  if [ -f "${NODE_EXTRA_CA_CERTS:-}" ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp "$NODE_EXTRA_CA_CERTS" "$root/$network_cas"
  fi
  mkdir "$root/.oldroot"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  # The bound /dev private first, so that what is mounted on it inside
  # never shows on the machine's own /dev.
  mount --bind /dev "$root/dev"
  mount --make-private "$root/dev"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  if [ -n "$cache" ]; then mount --bind "$cache" "$root/var/cache/apt/archives"; fi
}

# 2. The desktop's sound stack, a user of the sudo group (without a
# password: no one is there to type it), and the user's own copy.
desktop() {
  packages="sudo"
  case $stack in
    pipewire) packages="$packages pipewire-audio" ;;
    pulseaudio) packages="$packages pulseaudio" ;;
  esac
  in_root apt-get -q update
  # shellcheck disable=SC2086 # one word per package
  in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y install $packages
  in_root useradd -m -s /bin/sh -G sudo user
  echo 'user ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/user"
  chmod 0440 "$root/etc/sudoers.d/user"
}

# 3. A clean clone of what is committed here, without .git, for root and
# for the user.
sources() {
  git clone -q --no-hardlinks "$top" "$work/clone"
  git -C "$work/clone" rev-parse --short HEAD >"$work/commit"
  rm -rf "$work/clone/.git"
  mkdir "$root/root/qvk" "$root/home/user/qvk"
  cp -a "$work/clone/." "$root/root/qvk/"
  cp -a "$work/clone/." "$root/home/user/qvk/"
  in_root chown -R user:user /home/user/qvk
}

installed() {
  # shellcheck disable=SC2016 # the format is dpkg-query's
  in_root dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" { print $2 }' |
    sort
}

# The steps and the summary in one group, which the shell reads whole
# before it runs any of it: a change to this file while a run goes on (an
# hour; a merge or an edit) cannot become a syntax error halfway.
{
  step bootstrap bootstrap
  step desktop desktop
  step sources sources
  installed >"$work/before"
  step root-run.sh in_root sh -c 'cd /root/qvk && ./run.sh --help </dev/null'
  step user-run.sh as_user sh -c 'cd ~/qvk && ./run.sh --help </dev/null'
  step user-test.sh as_user sh -c 'cd ~/qvk && ./test.sh </dev/null'
  alone user-test.sh as_user /home/user/qvk
  step root-test.sh in_root sh -c 'cd /root/qvk && ./test.sh </dev/null'
  alone root-test.sh in_root /root/qvk
  installed >"$work/after"

  removed=$(comm -23 "$work/before" "$work/after" | tr '\n' ' ')
  added=""
  for server in $servers; do
    if ! grep -qx "$server" "$work/before" && grep -qx "$server" "$work/after"; then
      added="$added $server"
    fi
  done
  case $results in *FAIL*) verdict=FAIL ;; *) verdict=pass ;; esac
  removed=${removed% } added=${added# }
  echo "$release $stack: packages removed: $(echo "$removed" | wc -w)${removed:+ ($removed)};" \
    "servers added: ${added:-none}; result: $verdict"
  header="| release | stack | commit | bootstrap | desktop | sources | root run.sh | user run.sh |"
  header="$header user test.sh | root test.sh | packages removed | servers added | result | failing |"
  row="| $release | $stack | $(cat "$work/commit" 2>/dev/null || echo -) |$times"
  row="$row $(echo "$removed" | wc -w)${removed:+ ($removed)} | ${added:-none} | $verdict | ${failing:--} |"
  rule=$(echo "$header" | sed 's/[^|]/-/g; s/|-/| /g; s/-|/ |/g')
  printf '\n%s\n%s\n%s\n' "$header" "$rule" "$row"
  if [ -n "${QVK_FRESH_TABLE:-}" ]; then
    [ -s "$QVK_FRESH_TABLE" ] || printf '%s\n%s\n' "$header" "$rule" >>"$QVK_FRESH_TABLE"
    echo "$row" >>"$QVK_FRESH_TABLE"
  fi
  [ "$verdict" = pass ]
  exit
}
