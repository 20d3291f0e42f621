#!/usr/bin/env python3
"""`tavolux-scope --get` as a script sees it, beside `--password-record`, in one run.

Both are timed from process start to exit and their peak resident memory is read from the
kernel (wait4), alternating run by run, against tavolux-sim over loopback TCP. The password
check (one Argon2id verification) is the floor of every --get; the budget is that floor plus
60 ms, and a peak memory of the password record's own plus 25 MB.

    bench/cli_get.py BUILD_DIR [RUNS]
"""
import os, shutil, statistics, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else 'build/rel'
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
bindir = os.path.join(build, 'bin')
work = tempfile.mkdtemp(prefix='cli-get-')
# Only the executable: the command line needs no panel file and no platform plugin.
shutil.copy(os.path.join(bindir, 'tavolux-scope'), work)
sim = subprocess.Popen([os.path.join(bindir, 'tavolux-sim'), '--tcp', '127.0.0.1:0', '--seed', '1'],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = None
for line in sim.stdout:
    if line.startswith('tcp-port '):
        port = line.split()[1]
        break
env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
exe = os.path.join(work, 'tavolux-scope')


def run(args):
    r, w = os.pipe()
    os.write(w, b'5831\n')
    os.close(w)
    t0 = time.perf_counter()
    pid = os.posix_spawn(exe, [exe] + args, env, file_actions=[
        (os.POSIX_SPAWN_DUP2, r, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    t1 = time.perf_counter()
    os.close(r)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f'{args[0]} failed with {os.waitstatus_to_exitcode(status)}')
    return (t1 - t0) * 1000.0, usage.ru_maxrss / 1024.0


get = ['--get', os.path.join(work, 'p.ini'), '--tcp', f'127.0.0.1:{port}']
record = ['--password-record']
try:
    run(get), run(record)  # warm-up: the disk cache, not counted
    g, p = [], []
    for _ in range(runs):
        g.append(run(get))
        p.append(run(record))
finally:
    sim.terminate()
    sim.wait()
    shutil.rmtree(work)

gt, gm = statistics.median(t for t, _ in g), max(m for _, m in g)
pt, pm = statistics.median(t for t, _ in p), max(m for _, m in p)
print(f'--password-record: median {pt:.0f} ms, peak {pm:.1f} MiB')
print(f'--get:             median {gt:.0f} ms (min {min(t for t, _ in g):.0f}, max {max(t for t, _ in g):.0f}), peak {gm:.1f} MiB')
print(f'--get beyond the password check: {gt - pt:+.0f} ms (budget 60 ms); memory {gm - pm:+.1f} MiB (budget 25 MB)')
ok = gt - pt <= 60 and (gm - pm) * 1.048576 <= 25
sys.exit(0 if ok else 2)
