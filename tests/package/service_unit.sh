#!/usr/bin/env bash
# The service's unit and system user as the package installs them: systemd-analyze verify passes
# on the unit (run against this build's executable, the one thing not installed here), the unit
# runs the service as its own user with the sandboxing it promises, and systemd-sysusers makes
# that user, in the group dialout, in a scratch root; systemd-analyze security rates the sandbox
# 2.0 or lower.
#   service_unit.sh SOURCE_DIR BUILD_BIN_DIR      exit 77 = skipped (no systemd-analyze)
set -euo pipefail
src="${1:?source folder}"
bin="${2:?build bin folder}"
command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is not installed" >&2; exit 77; }
unit="$src/packaging/tavolux-scope.service"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for line in "Type=notify" "ExecStart=/usr/bin/tavolux-scope --serve /etc/tavolux-scope/serve.cfg" \
            "User=tavolux-scope" "SupplementaryGroups=dialout" "StateDirectory=tavolux-scope" "UMask=0027" \
            "Restart=on-failure" "ProtectSystem=strict" "ProtectHome=yes" "NoNewPrivileges=yes" "PrivateTmp=yes" \
            "WantedBy=multi-user.target"; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
grep -qE '^WatchdogSec=[1-9][0-9]*$' "$unit" || fail "the unit has no WatchdogSec"

# The sandbox as systemd rates it: 2.0 or less ("OK"; 0 is the tightest).
systemd-analyze security --offline=yes --no-pager "$unit" >"$work/security.out" 2>&1 ||
  { cat "$work/security.out" >&2; fail "systemd-analyze security"; }
score="$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*$/\1/p' "$work/security.out")"
[ -n "$score" ] || { cat "$work/security.out" >&2; fail "no exposure level"; }
awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' ||
  { grep -F '✗' "$work/security.out" >&2; fail "exposure level $score, above 2.0"; }

sed "s#/usr/bin/tavolux-scope#$bin/tavolux-scope#" "$unit" >"$work/tavolux-scope.service"
systemd-analyze verify --man=no "$work/tavolux-scope.service" >"$work/verify.out" 2>&1 ||
  { cat "$work/verify.out" >&2; fail "systemd-analyze verify"; }
[ ! -s "$work/verify.out" ] || { cat "$work/verify.out" >&2; fail "systemd-analyze verify has warnings"; }

if command -v systemd-sysusers >/dev/null; then
  mkdir -p "$work/root/etc"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$work/root/etc/passwd"
  printf 'root:x:0:\ndialout:x:20:\n' >"$work/root/etc/group"
  systemd-sysusers --root="$work/root" "$src/packaging/tavolux-scope.sysusers" >/dev/null 2>&1 || fail "systemd-sysusers"
  grep -q '^tavolux-scope:x:[0-9]*:[0-9]*:.*:/var/lib/tavolux-scope:' "$work/root/etc/passwd" || fail "no system user"
  grep -q '^dialout:x:20:tavolux-scope$' "$work/root/etc/group" || fail "the user is not in dialout"
fi
echo "unit and system user verified"
