"""A small hall for the real service: a mosquitto broker, simulators over TCP and over a
pseudo-terminal, and `tavolux-scope --serve` on a file naming them, in a folder of its own with
free ports, as systemd would start it (NOTIFY_SOCKET, WATCHDOG_USEC, HOME in the state folder)."""
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time


class Skip(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(cond, seconds, what):
    until = time.monotonic() + seconds
    while not cond():
        if time.monotonic() > until:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class Hall:
    def __init__(self, bin_dir, parent=None):
        self.bin = os.path.abspath(bin_dir)
        self.work = os.path.abspath(tempfile.mkdtemp(prefix="hall-", dir=parent))
        self.state = os.path.join(self.work, "state")
        os.mkdir(self.state, 0o750)
        self.procs = []
        self.notify = None
        self.notes = []
        self.service = None

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.notify:
            self.notify.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self, args, **kw):
        p = subprocess.Popen(args, cwd=self.work, **kw)
        self.procs.append(p)
        return p

    def start_broker(self):
        if not os.path.exists("/usr/sbin/mosquitto") or not shutil.which("mosquitto_sub"):
            raise Skip("mosquitto is not installed (scripts/deps.sh)")
        self.broker_port = free_port()
        conf = os.path.join(self.work, "mosquitto.conf")
        with open(conf, "w") as f:
            # As root mosquitto would become the user "mosquitto": it stays who started it.
            f.write("persistence false\nlog_dest stderr\nlog_type error\n"
                    "user %s\nlistener %d 127.0.0.1\nallow_anonymous true\n"
                    % (pwd.getpwuid(os.getuid()).pw_name, self.broker_port))
        self._start(["/usr/sbin/mosquitto", "-c", conf], stderr=subprocess.DEVNULL)

        def up():
            try:
                socket.create_connection(("127.0.0.1", self.broker_port), 0.2).close()
                return True
            except OSError:
                return False
        wait_for(up, 10, "mosquitto")

    def _sim(self, args, announce):
        p = self._start([os.path.join(self.bin, "tavolux-sim")] + args,
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = p.stdout.readline().split()
        if len(line) != 2 or line[0] != announce:
            raise AssertionError("simulator did not come up: %r" % line)
        return line[1]

    def start_tcp_sim(self):
        return int(self._sim(["--tcp", "127.0.0.1:0"], "tcp-port"))

    # A simulator on a pseudo-terminal, as COM `com` of the hall's SerialPorts.cfg.
    def start_pty_sim(self, com):
        link = os.path.join(self.work, "ttySIM%d" % com)
        device = self._sim(["--pty", link], "pty")
        lines = []
        ports = os.path.join(self.work, "SerialPorts.cfg")
        if os.path.exists(ports):
            lines = open(ports).read().splitlines()
        lines += [""] * (com - len(lines))
        lines[com - 1] = link
        with open(ports, "w") as f:
            f.write("\n".join(lines) + "\n")
        return device

    # serve.cfg: the head (broker by host name, short waits) and one section per sensor.
    def write_config(self, sections, broker_host="localhost"):
        text = ("broker = %s:%d\ntopic = plant/t\nstate = %s\nserial_ports = %s\n"
                "timeout = 0.5\nconnect_timeout = 1\nretry_min = 0.1\nretry_max = 0.5\n"
                % (broker_host, self.broker_port, self.state, os.path.join(self.work, "SerialPorts.cfg")))
        for name, body in sections:
            text += "\n[%s]\n%s\n" % (name, body)
        self.config = os.path.join(self.work, "serve.cfg")
        with open(self.config, "w") as f:
            f.write(text)
        os.chmod(self.config, 0o600)
        return self.config

    # The service, behind `wrapper` (strace ...) when given, `preexec` run in the child before
    # the program starts; systemd's notification socket is ours.
    def start_service(self, wrapper=(), preexec=None):
        path = os.path.join(self.work, "notify")
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(path)
        self.notify.setblocking(False)
        env = dict(os.environ, NOTIFY_SOCKET=path, WATCHDOG_USEC="1000000", HOME=self.state,
                   QT_QPA_PLATFORM="offscreen")
        # LeakSanitizer cannot run under ptrace.
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        env.pop("WATCHDOG_PID", None)
        self.log_path = os.path.join(self.work, "service.err")
        self.service = self._start(list(wrapper) + [os.path.join(self.bin, "tavolux-scope"), "--serve", self.config],
                                   env=env, stdout=subprocess.DEVNULL, stderr=open(self.log_path, "w"),
                                   preexec_fn=preexec)
        self.pid = self.service.pid
        if wrapper:
            # Signals go to the service itself, not to what wraps it.
            children = "/proc/%d/task/%d/children" % (self.pid, self.pid)
            wait_for(lambda: open(children).read().split() or self.service.poll() is not None, 10,
                     "the service under " + wrapper[0])
            if self.service.poll() is not None:
                raise AssertionError("%s ended: %s" % (wrapper[0], self.log()))
            self.pid = int(open(children).read().split()[0])
        return self.pid

    def signal(self, sig):
        os.kill(self.pid, sig)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def notes_received(self):
        while True:
            try:
                self.notes.append(self.notify.recv(4096).decode())
            except BlockingIOError:
                return self.notes

    def wait_notes(self, text, seconds):
        wait_for(lambda: any(text in n for n in self.notes_received()), seconds, text + "\n" + self.log())

    def wait_log(self, text, seconds, count=1):
        wait_for(lambda: self.log().count(text) >= count, seconds, repr(text) + " in\n" + self.log())

    def record_lines(self, name):
        day = time.strftime("%Y-%m-%d")
        path = os.path.join(self.state, "%s-%s.dat" % (name, day))
        if not os.path.exists(path):
            return 0
        with open(path, "rb") as f:
            return f.read().count(b"\n")

    # SIGTERM, and the exit code (the service leaves within 2 s; strace and sanitizers add some).
    def stop_service(self, seconds=20):
        self.signal(signal.SIGTERM)
        return self.service.wait(seconds)
