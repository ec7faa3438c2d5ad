#!/bin/sh
# The package policy of tools/packages.sh against stand-ins for dpkg-query,
# id, sudo and apt-get, which note what they were asked: who installs what,
# the one sentence for a user who cannot, and the sound servers only on a
# machine without one.
#   packages_test.sh TOP
set -u
top=$1
work=$(mktemp -d /tmp/qvk-packages.XXXXXX)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
for tool in sh awk tr sed dirname cat grep env; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
cat >"$bin/dpkg-query" <<'EOS'
#!/bin/sh
for name; do :; done
case " $STUB_INSTALLED " in *" $name "*) printf installed ;; *) printf not-installed ;; esac
EOS
cat >"$bin/id" <<'EOS'
#!/bin/sh
case $1 in -u) echo "$STUB_UID" ;; -nG) echo "$STUB_GROUPS" ;; esac
EOS
cat >"$bin/apt-get" <<'EOS'
#!/bin/sh
echo "apt-get $*" >>"$STUB_LOG"
EOS
cat >"$bin/sudo" <<'EOS'
#!/bin/sh
echo "sudo" >>"$STUB_LOG"
exec "$@"
EOS
chmod +x "$bin"/*
cp "$top/Makefile" "$work/"
mkdir "$work/tools" "$work/debian" && cp "$top/tools/packages.sh" "$work/tools/"
cp "$top/debian/control" "$work/debian/"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# packages.sh with the stand-ins: uid, groups, installed packages, arguments.
packages() {
  uid=$1 groups=$2 installed=$3
  shift 3
  : >"$work/log"
  STUB_UID=$uid STUB_GROUPS=$groups STUB_INSTALLED=$installed STUB_LOG=$work/log \
    PATH=$bin "$bin/sh" "$work/tools/packages.sh" "$@" >"$work/out" 2>"$work/err"
}

run_list=$(packages 0 root "" list run && tr '\n' ' ' <"$work/out")
case " $run_list" in *" make "*) ;; *) fail "running needs make: $run_list" ;; esac
case " $run_list" in *" tmux "* | *" pulseaudio "* | *" clang "*) fail "running needs only the build: $run_list" ;; esac
# The build's libraries come from debian/control, without versions or debhelper's.
case " $run_list" in *" libpulse-dev "*) ;; *) fail "the build's libraries are missing: $run_list" ;; esac
case " $run_list" in *debhelper* | *"("*) fail "running lists the package build's: $run_list" ;; esac

packages 0 root "" need run
grep -q '^apt-get .*install .* make' "$work/log" || fail "root installs directly: $(cat "$work/log")"
grep -q '^sudo' "$work/log" && fail "root needs no sudo"

packages 1000 "alice sudo" "" need run
if ! grep -q '^sudo' "$work/log" || ! grep -q '^apt-get .*install' "$work/log"; then
  fail "a member of sudo installs through sudo: $(cat "$work/log")"
fi

# Bob is not in the sudo group; Carol is, but sudo is not installed.
for groups in "bob users" "carol sudo"; do
  [ "$groups" = "carol sudo" ] && rm "$bin/sudo"
  packages 1000 "$groups" "" need run
  status=$?
  [ "$status" = 1 ] || fail "$groups: status $status"
  [ -s "$work/log" ] && fail "$groups: something was installed: $(cat "$work/log")"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "$groups: not one line: $(cat "$work/err")"
  grep -q 'ask your administrator to install these Debian packages.* make .*\.$' "$work/err" ||
    fail "$groups: the sentence names the packages: $(cat "$work/err")"
done

# The servers: none installed beside one that is, pipewire-alsa never.
for installed in "pipewire-pulse pipewire" "pulseaudio" "pulseaudio pipewire-pulse" pipewire jackd2; do
  packages 0 root "$installed" list test
  grep -qx 'pulseaudio\|pipewire\|pipewire-pulse\|wireplumber\|pipewire-alsa' "$work/out" &&
    fail "with $installed a server is added: $(tr '\n' ' ' <"$work/out")"
  grep -qx 'tmux' "$work/out" || fail "the tests' tools are listed"
done
packages 0 root "" list test
for server in pulseaudio pipewire pipewire-pulse wireplumber; do
  grep -qx "$server" "$work/out" || fail "a bare machine gets $server"
done
grep -qx 'pipewire-alsa' "$work/out" && fail "pipewire-alsa conflicts with pulseaudio"

all=$(packages 0 root "" list test && tr '\n' ' ' <"$work/out")
packages 0 root "$all" need test
[ -s "$work/log" ] && fail "nothing missing, yet apt-get ran: $(cat "$work/log")"

[ "$failures" = 0 ] && echo "package policy: all cases hold"
[ "$failures" = 0 ]
