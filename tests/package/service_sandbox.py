#!/usr/bin/env python3
"""The service's unit against what the real service does. A small hall (a broker and the
sensors named by host name, one over TCP/IP and one on a serial line, a pseudo-terminal standing
in for the port) is watched, recorded and published, read again on SIGHUP and stopped by SIGTERM:

  trace        under strace: every system call is one the unit's SystemCallFilter lets through,
               every socket of a family its RestrictAddressFamilies allows, every file written
               lies in the state folder (standing in for StateDirectory), a ReadWritePaths or the
               private /tmp, every device opened is of a kind DevicePolicy/DeviceAllow allows, and
               nothing in /proc outside the service's own entries is needed (ProcSubset=pid).
  confined     under the unit's system call and address family filter, installed as systemd
               installs it (seccomp; calls outside the list fail with EPERM, other families with
               EAFNOSUPPORT), and, where a mount namespace can be had, in the unit's file system
               (read-only but the state folder and ReadWritePaths, private /tmp, /proc cut to
               the own processes): the service still connects by host name, records,
               publishes, reloads and stops cleanly.
  descriptors  the descriptors of a hall of 16 sensors fit the per-sensor count the unit's
               LimitNOFILE is worked out from, and the limit covers the largest hall.

  service_sandbox.py SOURCE_DIR BIN_DIR MODE        exit 77 = skipped
"""
import ctypes
import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service_hall import Hall, Skip, wait_for  # noqa: E402


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


# The unit's settings: key -> values in order (a key may repeat).
def read_unit(path):
    unit = {}
    for line in open(path):
        line = line.strip()
        if not line or line[0] in "#;[" or "=" not in line:
            continue
        key, value = line.split("=", 1)
        unit.setdefault(key.strip(), []).append(value.strip())
    return unit


def syscall_sets():
    out = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager"],
                         capture_output=True, text=True, check=True).stdout
    sets, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line[0].isspace():
            current = line.strip()
            sets[current] = []
        elif not line.strip().startswith("#"):
            sets[current].append(line.strip())
    return sets


def expand(names, sets):
    calls = set()
    for n in names:
        calls |= expand(sets[n], sets) if n.startswith("@") else {n}
    return calls


# The calls the unit lets through, as systemd combines the lines: the first list allows, a later
# "~" list takes away. None when the unit filters nothing.
def allowed_syscalls(unit):
    sets = syscall_sets()
    allowed = None
    for value in unit.get("SystemCallFilter", []):
        deny = value.startswith("~")
        names = set(expand(value.lstrip("~").split(), sets))
        if deny:
            allowed = (allowed if allowed is not None else expand(["@known"], sets)) - names
        else:
            allowed = (allowed or set()) | names
    if allowed is not None:
        # Always let through, whatever the list says.
        allowed |= {"execve", "exit", "exit_group", "getrlimit", "rt_sigreturn", "sigreturn"}
    return allowed


def address_families(unit):
    values = unit.get("RestrictAddressFamilies", [])
    return set(" ".join(values).split()) if values else None


# --- the hall ----------------------------------------------------------------------------------

def hall_config(hall):
    tcp = hall.start_tcp_sim()
    device = hall.start_pty_sim(1)
    hall.write_config([
        ("net", "tcp = localhost:%d\nrecord = net-%%Y-%%m-%%d.dat\ninterval = 0.1" % tcp),
        ("line", "com = 1\nbaud = 19200\nrecord = line-%Y-%m-%d.dat\ninterval = 0.1"),
    ])
    return device


# The service's day's work: ready, the watchdog fed, both sensors recording and publishing, a
# reload, a stop with exit code 0.
def run_hall(hall, wrapper=(), preexec=None):
    hall.start_service(wrapper, preexec)
    sub = subprocess.Popen(["mosquitto_sub", "-p", str(hall.broker_port), "-t", "plant/t/+/record", "-v"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        hall.wait_notes("READY=1", 60)
        hall.wait_notes("WATCHDOG=1", 10)
        wait_for(lambda: hall.record_lines("net") >= 5 and hall.record_lines("line") >= 5, 60,
                 "record lines of both sensors\n" + hall.log())
        hall.signal(signal.SIGHUP)
        hall.wait_log("read again", 30)
        code = hall.stop_service(60)
        if code != 0:
            fail("the service ended with %s:\n%s" % (code, hall.log()))
    finally:
        sub.terminate()
        published = sub.communicate(timeout=10)[0]
    for name in ("net", "line"):
        if "plant/t/%s/record " % name not in published:
            fail("nothing of %s reached the broker:\n%s" % (name, hall.log()))


# --- trace -------------------------------------------------------------------------------------

LINE = re.compile(r"^(\d+)\s+(?:<\.\.\. (\w+) resumed>|(\w+)\()(.*)$")
WRITE_FLAGS = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE")
PATH_CALLS = {"open", "openat", "openat2", "creat", "mkdir", "mkdirat", "rename", "renameat", "renameat2",
              "unlink", "unlinkat", "link", "linkat", "symlink", "symlinkat", "chmod", "fchmodat", "truncate",
              "mknod", "mknodat", "rmdir", "chown", "lchown", "fchownat", "utimensat", "access", "faccessat",
              "faccessat2", "stat", "lstat", "newfstatat", "statx", "readlink", "readlinkat", "execve"}
CHANGING = {"creat", "mkdir", "mkdirat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "link",
            "linkat", "symlink", "symlinkat", "chmod", "fchmodat", "truncate", "mknod", "mknodat", "rmdir",
            "chown", "lchown", "fchownat", "utimensat"}
# What DevicePolicy=closed always allows: /dev/null, zero, full, random, urandom.
PSEUDO_DEVICES = {(1, 3), (1, 5), (1, 7), (1, 8), (1, 9)}
# Read, but hidden from the service by ProcSubset=pid, and Qt does without: its serial-port lock
# file notes the boot id (the lock folder is emptied at boot anyway), and it looks for
# /proc/version before asking /proc/PID/exe who holds a lock (it then trusts kill(pid, 0)); the
# confined mode runs the service so.
HIDDEN_AND_NOT_NEEDED = {"/proc/sys/kernel/random/boot_id", "/proc/version"}


def char_majors(names):
    majors, section = set(), None
    for line in open("/proc/devices"):
        if line.strip().endswith("devices:"):
            section = line.split()[0]
            continue
        parts = line.split()
        if section == "Character" and len(parts) == 2 and parts[1] in names:
            majors.add(int(parts[0]))
    return majors


def quoted(args):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', args)


def under(path, roots):
    real = os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))
    return any(real == r or real.startswith(r + "/") for r in roots)


def check_trace(unit, trace_path, hall, pty_link, service_pid):
    allowed = allowed_syscalls(unit)
    families = address_families(unit)
    device_kinds = {v.split()[0] for v in unit.get("DeviceAllow", [])}
    devices_ok = char_majors({k[len("char-"):] for k in device_kinds if k.startswith("char-")})
    writable = {os.path.realpath(hall.state), "/tmp", "/var/tmp"}
    for value in unit.get("ReadWritePaths", []):
        for p in value.split():
            writable.add(os.path.realpath(p.lstrip("-+")))
    pty_device = os.path.realpath(pty_link)

    faults, used = [], set()
    pending = {}  # pid -> (call, args) of an unfinished call
    for raw in open(trace_path, errors="replace"):
        m = LINE.match(raw)
        if not m:
            continue
        pid, resumed, call, rest = m.group(1), m.group(2), m.group(3), m.group(4)
        name = resumed or call
        used.add(name)
        if call and rest.endswith("<unfinished ...>"):
            pending[pid] = (call, rest)
            continue
        if resumed:
            call, first = pending.pop(pid, (resumed, ""))
            rest = first.replace("<unfinished ...>", "") + rest
        if call == "socket" and families is not None:
            family = rest.split(",")[0].strip()
            # glibc's getaddrinfo asks the kernel for the host's addresses; refused, it takes
            # both IPv4 and IPv6 as there (the confined mode runs the service so).
            lookup = family == "AF_NETLINK" and "NETLINK_ROUTE" in rest
            if family not in families and not lookup:
                faults.append("a socket of %s: %s" % (family, raw.strip()))
        if call not in PATH_CALLS:
            continue
        paths = [p for p in quoted(rest) if p.startswith("/")]
        if not paths or call == "execve":
            continue
        path = paths[-1] if call in ("rename", "renameat", "renameat2", "link", "linkat",
                                     "symlink", "symlinkat") else paths[0]
        writes = call in CHANGING or (call.startswith("open") and WRITE_FLAGS.search(rest))
        failed = re.search(r"= -1 (\w+)", rest)
        device = "<char " in rest
        if writes and not failed and not device and not under(path, writable):
            faults.append("written outside the unit's writable folders: " + path)
        for major, minor in ((int(a), int(b)) for a, b in re.findall(r"<char (\d+):(\d+)>", rest)):
            opened = os.path.realpath(path)
            if (major, minor) in PSEUDO_DEVICES or major in devices_ok:
                continue
            if opened == pty_device or path == pty_link:
                continue  # the pseudo-terminal standing in for the serial port
            faults.append("a device the unit does not allow (char %d:%d): %s" % (major, minor, path))
        if path.startswith("/proc/") and not failed:
            own = re.match(r"/proc/(self|thread-self|%d)(/|$)" % service_pid, path)
            if not own and path not in HIDDEN_AND_NOT_NEEDED:
                faults.append("read in /proc, hidden by ProcSubset=pid: " + path)
    if allowed is not None:
        for c in sorted(used - allowed):
            faults.append("a system call the filter refuses: " + c)
    if len(used) < 30:
        faults.append("the trace holds only %d system calls: %s" % (len(used), sorted(used)))
    return sorted(set(faults)), used


def mode_trace(unit_path, bin_dir):
    if not shutil.which("strace"):
        raise Skip("strace is not installed (scripts/deps.sh)")
    unit = read_unit(unit_path)
    with Hall(bin_dir, parent=os.path.dirname(bin_dir)) as hall:
        hall.start_broker()
        hall_config(hall)
        trace = os.path.join(hall.work, "strace.out")
        run_hall(hall, ["strace", "-f", "-qq", "-yy", "-s", "256", "-o", trace])
        faults, used = check_trace(unit, trace, hall, os.path.join(hall.work, "ttySIM1"), hall.pid)
        if faults:
            fail("the unit does not allow what the service does:\n  " + "\n  ".join(faults))
        print("%d system calls, every one allowed; files and devices within the unit" % len(used))


# --- filter ------------------------------------------------------------------------------------

AUDIT_ARCH_X86_64 = 0xC000003E
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_ERRNO = 0x00050000
EPERM, EAFNOSUPPORT = 1, 97
FAMILY_NUMBERS = {"AF_UNIX": 1, "AF_INET": 2, "AF_INET6": 10, "AF_NETLINK": 16, "AF_PACKET": 17}


def syscall_numbers():
    numbers = {}
    with open("/usr/include/x86_64-linux-gnu/asm/unistd_64.h") as f:
        for m in re.finditer(r"#define __NR_(\w+)\s+(\d+)", f.read()):
            numbers[m.group(1)] = int(m.group(2))
    return numbers


class SockFilter(ctypes.Structure):
    _fields_ = [("code", ctypes.c_ushort), ("jt", ctypes.c_ubyte), ("jf", ctypes.c_ubyte), ("k", ctypes.c_uint)]


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(SockFilter))]


# A seccomp program as systemd builds it from the unit: the listed calls pass, the others fail
# with SystemCallErrorNumber; socket() of an unlisted family fails with EAFNOSUPPORT.
def seccomp_program(unit):
    allowed = allowed_syscalls(unit)
    families = address_families(unit)
    if allowed is None or families is None:
        fail("the unit has no SystemCallFilter or no RestrictAddressFamilies")
    errno_name = (unit.get("SystemCallErrorNumber") or ["EPERM"])[-1]
    deny = SECCOMP_RET_ERRNO | {"EPERM": EPERM, "EACCES": 13, "ENOSYS": 38}[errno_name]
    numbers = syscall_numbers()
    nrs = sorted(numbers[c] for c in allowed if c in numbers and c != "socket")
    fam = sorted(FAMILY_NUMBERS[f] for f in families)
    LD, JEQ, RET = 0x20, 0x15, 0x06
    prog = [(LD, 0, 0, 4), (JEQ, 1, 0, AUDIT_ARCH_X86_64), (RET, 0, 0, deny), (LD, 0, 0, 0)]
    # socket(): its family decides.
    sock = [(LD, 0, 0, 16)] + [(JEQ, len(fam) - i, 0, f) for i, f in enumerate(fam)] + \
           [(RET, 0, 0, SECCOMP_RET_ERRNO | EAFNOSUPPORT), (RET, 0, 0, SECCOMP_RET_ALLOW)]
    prog.append((JEQ, 0, len(sock), numbers["socket"]))
    prog += sock
    for nr in nrs:
        prog += [(JEQ, 0, 1, nr), (RET, 0, 0, SECCOMP_RET_ALLOW)]
    prog.append((RET, 0, 0, deny))
    return prog


def install_seccomp(prog):
    arr = (SockFilter * len(prog))(*[SockFilter(*p) for p in prog])
    fprog = SockFprog(len(prog), arr)
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP, SECCOMP_MODE_FILTER = 38, 22, 2
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 or \
            libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(fprog), 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "seccomp")


# The unit's file system as systemd lays it out, in a mount namespace of its own: everything
# read-only (ProtectSystem=strict) but the API file systems and the folders given before "--",
# a private /tmp and /var/tmp, no home folders, /proc showing the own processes only
# (ProcSubset=pid). The folders given between the first and the second "--" lie in /tmp or
# /var/tmp (a checkout there: the test's own script, the build, the hall) and are carried over
# into the private ones, as they are. Then the command after the second "--".
MOUNTS = r"""
set -eu
writable=""
while [ "$1" != "--" ]; do writable="$writable $1"; shift; done
shift
keep=""
while [ "$1" != "--" ]; do keep="$keep $1"; shift; done
shift
mount -t proc -o subset=pid,hidepid=invisible proc /proc
for d in $writable; do mount --bind "$d" "$d"; done
for h in /home /root /run/user; do [ ! -d "$h" ] || mount -t tmpfs -o mode=000 tmpfs "$h"; done
awk '{ print $2 }' /proc/self/mounts | while read -r m; do
  case "$m" in /proc|/proc/*|/sys|/sys/*|/dev|/dev/*|/home|/root|/run/user) continue ;; esac
  for d in $writable; do [ "$m" != "$d" ] || continue 2; done
  mount -o remount,bind,ro "$m" 2>/dev/null || true
done
if touch /usr/.tavolux-probe 2>/dev/null; then echo "/usr is still writable" >&2; exit 1; fi
if [ -n "$keep" ]; then
  mount -t tmpfs -o mode=700 tmpfs /mnt
  for k in $keep; do mkdir -p "/mnt/keep$k"; mount --rbind "$k" "/mnt/keep$k"; done
fi
for t in /tmp /var/tmp; do mount -t tmpfs -o mode=1777 tmpfs "$t"; done
for k in $keep; do mkdir -p "$k"; mount --rbind "/mnt/keep$k" "$k"; done
[ ! -e /proc/version ] || { echo "/proc is not cut to the processes" >&2; exit 1; }
exec "$@"
"""


def can_unshare():
    return os.geteuid() == 0 and shutil.which("unshare") and subprocess.run(
        ["unshare", "--mount", "--propagation", "private", "--", "true"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def mode_confined(unit_path, bin_dir):
    if platform.machine() != "x86_64" or not os.path.exists("/usr/include/x86_64-linux-gnu/asm/unistd_64.h"):
        raise Skip("the filter is built for x86_64 from its kernel headers")
    unit = read_unit(unit_path)
    prog = seccomp_program(unit)
    mounts = can_unshare()
    # Outside /tmp, which the namespace replaces.
    with Hall(bin_dir, parent=os.path.dirname(os.path.abspath(bin_dir))) as hall:
        hall.start_broker()
        hall_config(hall)
        if mounts:
            # The system's own: the home folders are gone in there.
            python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
            writable = [os.path.realpath(hall.state)]
            for value in unit.get("ReadWritePaths", []):
                writable += [os.path.realpath(p.lstrip("-+")) for p in value.split() if os.path.isdir(p.lstrip("-+"))]
            keep = set()
            for p in (os.path.abspath(__file__), unit_path, bin_dir, hall.state):
                parts = os.path.realpath(p).split("/")
                if len(parts) > 2 and parts[1] == "tmp":
                    keep.add("/".join(parts[:3]))
                elif len(parts) > 3 and parts[1:3] == ["var", "tmp"]:
                    keep.add("/".join(parts[:4]))
            wrapper = ["unshare", "--mount", "--propagation", "private", "--fork", "--", "sh", "-c", MOUNTS, "sh"] + \
                writable + ["--"] + sorted(keep) + ["--", python, os.path.abspath(__file__), "--exec-filtered", unit_path]
            run_hall(hall, wrapper)
        else:
            run_hall(hall, preexec=lambda: install_seccomp(prog))
        print("the service did its work under the unit's filter (%d instructions)%s"
              % (len(prog), " and file system" if mounts else "; no mount namespace here, so not its file system"))


# Inside the namespace: the filter, then the service.
def exec_filtered(unit_path, argv):
    prog = seccomp_program(read_unit(unit_path))
    install_seccomp(prog)
    os.execv(argv[0], argv)


# --- descriptors -------------------------------------------------------------------------------

# Open descriptors of the running service: the head, and per sensor over TCP/IP its socket, its
# broker connection with libmosquitto's wake-up pair, the live loop's timer and its thread's
# event descriptor.
HEAD_MEASURED, PER_SENSOR_MEASURED = 7, 6


def mode_descriptors(unit_path, bin_dir):
    unit = read_unit(unit_path)
    limits = unit.get("LimitNOFILE")
    if not limits:
        fail("the unit sets no LimitNOFILE")
    limit = int(limits[-1].split(":")[0])
    # The largest hall: 1024 sensors (the Modbus blocks), each with its share listener and up to
    # 4 clients, a serial lock file and up to 3 files at once (record, position, change log); the
    # head with the hall page's 64 and Modbus's 16 connections and their listeners, and a dozen
    # files and look-ups in passing.
    per_sensor = PER_SENSOR_MEASURED + 1 + 3 + 1 + 4
    head = HEAD_MEASURED + 65 + 17 + 12
    need = head + 1024 * per_sensor
    if limit < need:
        fail("LimitNOFILE=%d is below the %d descriptors of 1024 sensors" % (limit, need))
    n = 16
    with Hall(bin_dir) as hall:
        hall.start_broker()
        sections = []
        for i in range(n):
            port = hall.start_tcp_sim()
            sections.append(("s%d" % i, "tcp = 127.0.0.1:%d\nrecord = s%d-%%Y-%%m-%%d.dat\ninterval = 0.1" % (port, i)))
        hall.write_config(sections, broker_host="127.0.0.1")
        hall.start_service()
        hall.wait_notes("READY=1", 60)
        wait_for(lambda: all(hall.record_lines("s%d" % i) >= 3 for i in range(n)), 60, "record lines\n" + hall.log())
        fds = os.listdir("/proc/%d/fd" % hall.pid)
        expected = HEAD_MEASURED + n * PER_SENSOR_MEASURED
        # A record line or a position being written may hold one more file each for a moment.
        if len(fds) > expected + 2 * n:
            kinds = sorted(os.readlink("/proc/%d/fd/%s" % (hall.pid, f)) for f in fds)
            fail("%d sensors hold %d descriptors, not %d + %d x %d:\n  %s"
                 % (n, len(fds), HEAD_MEASURED, n, PER_SENSOR_MEASURED, "\n  ".join(kinds)))
        if hall.stop_service(30) != 0:
            fail("the service did not stop cleanly:\n" + hall.log())
        print("%d sensors: %d descriptors; LimitNOFILE=%d covers %d for 1024" % (n, len(fds), limit, need))


def main():
    if len(sys.argv) > 3 and sys.argv[1] == "--exec-filtered":
        exec_filtered(sys.argv[2], sys.argv[3:])
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    src, bin_dir, mode = sys.argv[1:]
    if not shutil.which("systemd-analyze"):
        print("skipped: systemd-analyze is not installed", file=sys.stderr)
        return 77
    unit_path = os.path.join(src, "packaging", "tavolux-scope.service")
    try:
        {"trace": mode_trace, "confined": mode_confined, "descriptors": mode_descriptors}[mode](unit_path, bin_dir)
    except Skip as e:
        print("skipped: %s" % e, file=sys.stderr)
        return 77
    except AssertionError as e:
        fail(str(e))
    return 0


if __name__ == "__main__":
    sys.exit(main())
