"""Start-up time, memory and idle CPU of the app against a minimal reference program and two
browsers.

Runs inside the namespaces that tests/bench/startup/run sets up (dorvi.test resolves to
127.0.0.1 and the test CA is trusted). Every run gets a fresh private X display, session bus
and HOME (so every profile is fresh), and the programs take turns, round after round.

What is measured, from the moment the program is spawned:
  probe      the fake service receives GET /robots.txt. The startup page's inline script
             sends it as soon as the page is parsed (only logo.png is still loading), so it
             stands for the startup page's load. The app and the reference load the page
             from their private scheme, with the connection guard injected as a user script;
             the browsers load the same files over https, with the guard as a <script>.
  dashboard  the fake service receives GET /dashboard: the probe was answered and the
             startup page navigated on. For the reference that navigation crosses sites
             (private scheme to https), so WebKit starts a fresh web process for it; the
             app has a second web view ready for the service, whose process started with
             the startup page's; the browsers stay on one site.
  loaded     the dashboard is on the screen: its load event has fired and the page is
             visible (it posts /bench/loaded then). The app loads the dashboard unseen while
             the startup page checks the service, so its load event may come before the user
             can see it; that moment is posted too (/bench/load-event) and printed apart.
  RSS, PSS   summed over every process of the program 3 s after the dashboard loaded (UI,
             web and network processes, sandbox helpers; for Chromium all of its
             processes), from /proc/<pid>/smaps_rollup. PSS shares shared pages fairly; RSS
             counts them again in every process.
  CPU        core-seconds per second used by the program's processes over 10 s (utime +
             stime from /proc/<pid>/stat), and separately by the X server that shows them:
               static   the dashboard, a static page, with nothing happening;
               spinner  the same page with one small running CSS animation (a 24 px spinner),
                        started when the benchmark answers the page's waiting request;
               offline  (the app's builds only, in a run of their own) the no-internet
                        screen: the service drops the probe's connection.
Medians are printed with their ratios against the app, Chromium and GNOME Web. Nothing is
asserted.
"""

import argparse
import base64
import hashlib
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Desktop  # noqa: E402  (a private Xvfb, session bus and HOME)
from fake_service import FakeService  # noqa: E402

HOST = "dorvi.test"
START_URL = f"https://{HOST}/start/index.html"
WEB_APP_ID = "org.gnome.Epiphany.WebApp_dorvibench"
MARK = "DORVI_BENCH_RUN"  # every process of a run carries it; finds daemonised helpers too

DASHBOARD = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Dashboard</title>
<style>
.spinner{width:24px;height:24px;border:3px solid #ddd;border-top-color:#C6A146;
  border-radius:50%;animation:spin 1s linear infinite}
@keyframes spin{to{transform:rotate(360deg)}}
</style>
<script>
function post(path) {
  fetch(path, {method: 'POST', mode: 'no-cors', cache: 'no-store', body: '1'});
}
function whenVisible(then) {
  if (document.visibilityState === 'visible') return then();
  document.addEventListener('visibilitychange', function seen() {
    if (document.visibilityState !== 'visible') return;
    document.removeEventListener('visibilitychange', seen);
    then();
  });
}
addEventListener('load', function () {
  post('/bench/load-event');
  whenVisible(function () { post('/bench/loaded'); });
  // Held open by the service until the benchmark wants the spinner; a pending request
  // costs the page nothing while the static figures are taken.
  fetch('/bench/spinner', {cache: 'no-store'}).then(function () {
    var spinner = document.createElement('div');
    spinner.className = 'spinner';
    document.body.appendChild(spinner);
    requestAnimationFrame(function () { post('/bench/spinning'); });
  });
});
</script></head><body><h1>Dashboard</h1></body></html>"""


class TimedService(FakeService):
    """The fake service (tests/support) with the startup page's files, the probe and the
    dashboard, over HTTPS on 127.0.0.1:443. `first(path)` tells when a path was first asked
    for (monotonic clock) since the last `reset()`."""

    def __init__(self, pages, fixtures):
        # Clients are killed mid-request at the end of every run: no tracebacks for that.
        super().__init__(certificates=fixtures, plain_http=False, log_errors=False)

        def read(name):
            with open(os.path.join(pages, name), "rb") as f:
                return f.read()

        # For the browsers, a <script> at the top of <head> plays the user script's part.
        index = read("index.html").replace(b"<head>", b'<head><script src="offline.js"></script>',
                                           1)
        self.route("/start/index.html", index)
        self.route("/start/offline.js", read("offline.js"), "text/javascript")
        self.route("/start/logo.png", read("logo.png"), "image/png")
        self.route("/dashboard", DASHBOARD)
        self.route("/bench/spinner", self._spinner)
        self.route("/bench/loaded", b"", "text/plain", status=204)
        self.route("/bench/load-event", b"", "text/plain", status=204)
        self.route("/bench/spinning", b"", "text/plain", status=204)
        # /robots.txt, the probe, is the service's own: it answers, or with `robots` set to
        # "refuse" its connection is closed without an answer (to the page, the network
        # failed).
        self.spin = threading.Event()  # answers the dashboard's waiting /bench/spinner

    def reset(self, offline=False):
        super().reset()
        self.spin.set()  # frees a handler still held for the run before
        self.spin = threading.Event()
        self.robots = "refuse" if offline else "ok"

    def start_spinner(self):
        self.spin.set()

    def _spinner(self, request):
        self.spin.wait(timeout=600)
        request._answer(200, b"go", "text/plain")


# --- processes ------------------------------------------------------------------------------

def read_proc(pid, name, mode="r"):
    try:
        with open(f"/proc/{pid}/{name}", mode) as f:
            return f.read()
    except OSError:  # gone, or a kernel thread
        return None


def run_processes(root, token):
    """Pids of the program: descendants of `root` and every process carrying the run's mark
    (helpers that daemonise leave the tree but keep their environment)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read_proc(entry, "stat")
        if stat:
            # The command name may hold spaces and parentheses; the fields follow the last ')'.
            parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
    found = {root} if root in parents else set()
    grew = True
    while grew:
        grew = False
        for pid, ppid in parents.items():
            if ppid in found and pid not in found:
                found.add(pid)
                grew = True
    marker = f"{MARK}={token}".encode()
    for pid in parents:
        if pid not in found:
            environ = read_proc(pid, "environ", "rb")
            if environ and marker in environ.split(b"\0"):
                found.add(pid)
    return found


def role(pid):
    """A short name for a process: its command name, and Chromium's --type for its children."""
    comm = (read_proc(pid, "comm") or "?").strip()
    # Chromium rewrites its command line into one space-separated string.
    cmdline = (read_proc(pid, "cmdline", "rb") or b"").replace(b"\0", b" ").split()
    kind = sub = ""
    for arg in cmdline:
        if arg.startswith(b"--type="):
            kind = arg[7:].decode(errors="replace")
        elif arg.startswith(b"--utility-sub-type="):
            sub = arg.rsplit(b".", 1)[-1].decode(errors="replace")
    if kind:
        return f"{comm}:{kind}" + (f"({sub})" if sub else "")
    return comm


def memory(pids):
    """Summed RSS and PSS in kB, PSS and process count per role, and how many processes were
    counted."""
    rss = pss = count = 0
    roles = {}
    for pid in pids:
        rollup = read_proc(pid, "smaps_rollup")
        if not rollup:
            continue
        values = {}
        for line in rollup.splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0] in ("Rss:", "Pss:"):
                values[parts[0]] = int(parts[1])
        count += 1
        rss += values.get("Rss:", 0)
        pss += values.get("Pss:", 0)
        name = role(pid)
        total, processes = roles.get(name, (0, 0))
        roles[name] = (total + values.get("Pss:", 0), processes + 1)
    return rss, pss, roles, count


def mappings(pids):
    """PSS in kB by process role and mapped file ("[anon]" for memory of no file, the kernel's
    own names for the heap and stacks), summed over `pids`: where the memory goes."""
    found = {}
    for pid in pids:
        smaps = read_proc(pid, "smaps")
        if not smaps:
            continue
        by_name = found.setdefault(role(pid), {})
        name = None
        for line in smaps.splitlines():
            parts = line.split()
            if not parts:
                continue
            if "-" in parts[0] and not parts[0].endswith(":"):  # a mapping's header line
                name = parts[5] if len(parts) > 5 else "[anon]"
                if name.startswith("/memfd:"):
                    name = "/memfd:" + name[7:].split()[0]
            elif parts[0] == "Pss:" and name is not None:
                by_name[name] = by_name.get(name, 0) + int(parts[1])
    return found


def web_processes(roles):
    """How many processes render pages: WebKit's web processes, Chromium's renderers."""
    return sum(n for name, (_, n) in roles.items()
               if name.startswith("WebKitWebProces") or name.endswith(":renderer"))


TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pids):
    """utime + stime of each process, in clock ticks."""
    ticks = {}
    for pid in pids:
        stat = read_proc(pid, "stat")
        if stat:
            fields = stat.rsplit(")", 1)[1].split()
            ticks[pid] = int(fields[11]) + int(fields[12])  # fields 14 and 15 of stat
    return ticks


def cpu_use(root, token, xserver, seconds):
    """Core-seconds per second of the program's processes and of the X server over the next
    `seconds`, and the program's share per process role. A process that appears meanwhile
    counts whole; one that ends loses its share (neither happens on an idle page)."""
    before = cpu_ticks(run_processes(root, token))
    x_before = cpu_ticks([xserver])
    start = time.monotonic()
    time.sleep(seconds)
    after = cpu_ticks(run_processes(root, token))
    x_after = cpu_ticks([xserver])
    elapsed = time.monotonic() - start
    scale = TICKS_PER_SECOND * elapsed
    roles = {}
    for pid, t in after.items():
        name = role(pid)
        roles[name] = roles.get(name, 0.0) + (t - before.get(pid, 0)) / scale
    x_used = sum(t - x_before.get(pid, 0) for pid, t in x_after.items())
    return sum(roles.values()), x_used / scale, roles


def kill_run(proc, token):
    """Kills the program's process group, then every straggler of the run, by pid."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        left = run_processes(proc.pid, token) - {os.getpid()}
        left = {pid for pid in left if pid != proc.pid or proc.poll() is None}
        if not left:
            break
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        print(f"  warning: pid {proc.pid} did not exit", file=sys.stderr)


# --- programs -------------------------------------------------------------------------------

class Program:
    def __init__(self, name, argv, env=None, prepare=None, offline=False, direct=False):
        self.name = name
        self.direct = direct      # opens the dashboard itself: no startup page, no probe
        self.offline = offline    # also measured on the no-internet screen
        self.argv = argv          # home -> argv
        self.env = env or {}
        self.prepare = prepare    # home -> None, makes the profile the program needs
        self.samples = []         # dicts of figures, one per measured run


def chromium_spki(fixtures):
    """Chromium does not read the system CA file; it is told to trust the test server's key."""
    der = subprocess.run(
        ["openssl", "x509", "-in", os.path.join(fixtures, "server.pem"), "-pubkey", "-noout"],
        capture_output=True, check=True, timeout=10).stdout
    spki = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=der,
                          capture_output=True, check=True, timeout=10).stdout
    return base64.b64encode(hashlib.sha256(spki).digest()).decode()


def web_app_profile(home):
    return os.path.join(home, ".local", "share", WEB_APP_ID)


def prepare_web_app(home):
    """GNOME Web's application mode needs a web app profile: a folder named after the app id
    with a `.app` marker and the app's desktop file."""
    profile = web_app_profile(home)
    os.makedirs(profile)
    open(os.path.join(profile, ".app"), "w").close()
    entry = ("[Desktop Entry]\nName=Dorvi\nType=Application\nTerminal=false\n"
             f"Exec=epiphany --application-mode --profile={profile} {START_URL}\n"
             f"StartupWMClass={WEB_APP_ID}\n")
    with open(os.path.join(profile, WEB_APP_ID + ".desktop"), "w") as f:
        f.write(entry)


def cpu_drawing_environment():
    """What the app sets where it draws on the CPU with GTK before 4.16: cairo for GTK, no
    GL in GTK at all, no compositing and no DMA-BUF renderer for the engine, and the render
    node named so the window's process opens no EGL display. With GTK 4.16 and later the
    app keeps the DMA-BUF renderer and the render node unnamed (platform/gtk/
    renderer_choice.cpp says why); this program keeps all of them, as the floor there."""
    nodes = sorted(n for n in os.listdir("/dev/dri") if n.startswith("renderD")) \
        if os.path.isdir("/dev/dri") else []
    env = {"GSK_RENDERER": "cairo", "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
           "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
           "WEBKIT_WEB_RENDER_DEVICE_FILE": f"/dev/dri/{nodes[0]}" if nodes else "/dev/null"}
    version = subprocess.run(["pkg-config", "--modversion", "gtk4"], capture_output=True,
                             text=True, timeout=10).stdout.strip()
    major, minor = (int(x) for x in (version.split(".") + ["0", "0"])[:2])
    if not nodes and (major, minor) < (4, 16):
        env["GDK_DEBUG"] = "gl-disable"
    return env


def programs(args):
    # The app draws its window with GTK's cairo renderer and its pages without accelerated
    # compositing unless the user's environment says otherwise; the variants undo one
    # choice or both, to weigh them.
    gl = {"GSK_RENDERER": "gl"}
    compositing = {"WEBKIT_DISABLE_COMPOSITING_MODE": "0"}
    spki = chromium_spki(args.fixtures)
    return [
        Program("app", lambda home: [args.app], offline=True),
        Program("app, compositing", lambda home: [args.app], compositing, offline=True),
        Program("app, GL renderer", lambda home: [args.app], gl, offline=True),
        Program("app, GL + compositing", lambda home: [args.app], {**gl, **compositing},
                offline=True),
        Program("reference", lambda home: [args.reference, args.pages,
                                           os.path.join(args.pages, "offline.js")]),
        # What the startup page costs: the same program opening the dashboard itself.
        Program(BARE_WINDOW, lambda home: [
            args.reference, args.pages, os.path.join(args.pages, "offline.js"),
            f"https://{HOST}/dashboard"], direct=True),
        # The same, drawing on the CPU as the app does on a machine without a GPU (see
        # cpu_drawing_environment): the toolkits' defaults set GL up with the software
        # rasterizer there, which costs the bare window time and memory the app does not
        # spend.
        Program(BARE_WINDOW_CPU, lambda home: [
            args.reference, args.pages, os.path.join(args.pages, "offline.js"),
            f"https://{HOST}/dashboard"], cpu_drawing_environment(), direct=True),
        Program(CHROMIUM, lambda home: [
            "chromium", f"--app={START_URL}", "--no-sandbox",
            f"--user-data-dir={os.path.join(home, 'chromium')}",
            "--disable-background-networking", "--disable-component-update", "--no-first-run",
            "--disable-gpu", "--window-size=1400,900",
            f"--ignore-certificate-errors-spki-list={spki}"]),
        Program(GNOME_WEB, lambda home: [
            "epiphany", "--application-mode", f"--profile={web_app_profile(home)}", START_URL],
            prepare=prepare_web_app),
    ]


def wait_for(service, path, proc, deadline):
    """When the service first saw `path`, waiting for it until `deadline`; None if never."""
    while time.monotonic() < deadline and proc.poll() is None:
        seen = service.first(path)
        if seen is not None:
            return seen
        time.sleep(0.01)
    return service.first(path)


def measure(program, service, args, label, offline=False):
    """One run on a fresh desktop. Returns the figures, or None when the page never loaded.
    An offline run stops at the no-internet screen and measures only its CPU."""
    desktop = Desktop().start()
    xserver = desktop.procs[0].pid
    token = uuid.uuid4().hex
    proc = None
    try:
        if program.prepare:
            program.prepare(desktop.home)
        env = {**desktop.env, **program.env, MARK: token}
        log_path = os.path.join(args.logs, label.replace(" ", "_").replace(",", "") + ".log")
        service.reset(offline=offline)
        with open(log_path, "w") as log:
            start = time.monotonic()
            proc = subprocess.Popen(program.argv(desktop.home), env=env, cwd=desktop.home,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    start_new_session=True)
        first = "/bench/loaded" if program.direct else "/robots.txt"
        probe = wait_for(service, first, proc, start + args.timeout)
        if probe is None:
            state = "exited" if proc.poll() is not None else "timed out"
            print(f"  {label}: no probe ({state}); see {log_path}", file=sys.stderr)
            return None
        if offline:
            # The dropped probe fails at once; the screen is up well within the settle time.
            time.sleep(args.settle)
            cpu, x_cpu, cpu_roles = cpu_use(proc.pid, token, xserver, args.cpu_seconds)
            return {"offline_cpu": cpu, "offline_x": x_cpu, "offline_roles": cpu_roles}
        loaded = wait_for(service, "/bench/loaded", proc, probe + args.timeout)
        if loaded is None:
            print(f"  {label}: the dashboard never loaded; see {log_path}", file=sys.stderr)
            return None
        dashboard = service.first("/dashboard")
        load_event = service.first("/bench/load-event")
        time.sleep(max(0.0, loaded + args.settle - time.monotonic()))
        pids = run_processes(proc.pid, token)
        rss, pss, roles, count = memory(pids)
        maps = mappings(pids) if args.maps else {}
        static_cpu, static_x, static_roles = cpu_use(proc.pid, token, xserver, args.cpu_seconds)
        service.start_spinner()
        spinning = wait_for(service, "/bench/spinning", proc, time.monotonic() + 20)
        spinner_cpu = spinner_x = None
        spinner_roles = {}
        if spinning is not None:
            time.sleep(1.0)  # the spinner's first frames and the request's own work settle
            spinner_cpu, spinner_x, spinner_roles = cpu_use(proc.pid, token, xserver,
                                                            args.cpu_seconds)
        return {
            "probe": None if program.direct else (probe - start) * 1000,
            "dashboard": (dashboard - start) * 1000 if dashboard else None,
            # From the probe's answer to the dashboard's request: what the move from the
            # startup page to the service costs (a process swap, for one).
            "gap": (dashboard - probe) * 1000 if dashboard and not program.direct else None,
            "web_procs": web_processes(roles),
            "loaded": (loaded - start) * 1000,
            "load_event": (load_event - start) * 1000 if load_event else None,
            "rss": rss / 1024,
            "pss": pss / 1024,
            "procs": count,
            "roles": {k: v / 1024 for k, (v, _) in roles.items()},
            "maps": maps,
            "role_counts": {k: n for k, (_, n) in roles.items()},
            "static_cpu": static_cpu,
            "static_roles": static_roles,
            "spinner_roles": spinner_roles,
            "static_x": static_x,
            "spinner_cpu": spinner_cpu,
            "spinner_x": spinner_x,
        }
    finally:
        if proc is not None:
            kill_run(proc, token)
        desktop.stop()


# --- report ---------------------------------------------------------------------------------

def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def stripped_size(path):
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "stripped")
        subprocess.run(["strip", "-o", copy, path], check=True, timeout=60)
        return os.path.getsize(copy)


CHROMIUM = "chromium --app"
BARE_WINDOW = "reference, dashboard only"
BARE_WINDOW_CPU = "reference, dashboard only, CPU drawing"
GNOME_WEB = "gnome web --application-mode"


def medians(program):
    keys = {k for s in program.samples for k in s if not isinstance(s[k], dict)}
    return {k: median(s.get(k) for s in program.samples) for k in keys}


def ratio(value, base):
    return f"{value / base:.2f}x" if value is not None and base else "n/a"


def percent(value):
    return f"{value * 100:.1f}%" if value is not None else "n/a"


def report(progs, args):
    table = {p.name: medians(p) for p in progs}
    width = max(len(p.name) for p in progs) + 2

    print()
    print(f"Medians of {args.runs} runs; memory {args.settle:g} s after the dashboard loaded")
    columns = [("probe", "probe ms", "{:.0f}"), ("dashboard", "dashboard ms", "{:.0f}"),
               ("gap", "probe->dash ms", "{:.0f}"), ("load_event", "load event ms", "{:.0f}"),
               ("loaded", "shown ms", "{:.0f}"),
               ("rss", "RSS MB", "{:.0f}"), ("pss", "PSS MB", "{:.0f}"),
               ("web_procs", "web procs", "{:.0f}")]
    print("program".ljust(width) + "".join(h.rjust(14) for _, h, _ in columns) + "procs".rjust(7)
          + "  ok")
    for p in progs:
        m = table[p.name]
        row = p.name.ljust(width)
        for key, _, fmt in columns:
            row += (fmt.format(m[key]) if m.get(key) is not None else "n/a").rjust(14)
        row += (f"{m['procs']:.0f}" if m.get("procs") is not None else "n/a").rjust(7)
        row += f"  {len([s for s in p.samples if 'loaded' in s])}/{args.runs}"
        print(row)

    print()
    print(f"CPU, share of one core over {args.cpu_seconds:g} s (median): the program's "
          "processes + the X server")
    scenes = [("static", "static page"), ("spinner", "spinner page"), ("offline", "offline screen")]
    print("program".ljust(width) + "".join(h.rjust(20) for _, h in scenes))
    for p in progs:
        m = table[p.name]
        row = p.name.ljust(width)
        for key, _ in scenes:
            own, x = m.get(f"{key}_cpu"), m.get(f"{key}_x")
            row += (f"{percent(own)} + {percent(x)}" if own is not None else "-").rjust(20)
        print(row)

    print()
    print("Ratios against Chromium / GNOME Web (loaded = time until the dashboard is loaded and "
          "shown, CPU = the program's processes)")
    compared = [("loaded", "loaded"), ("pss", "PSS"), ("static_cpu", "static CPU"),
                ("spinner_cpu", "spinner CPU")]
    print("program".ljust(width) + "".join(h.rjust(20) for _, h in compared))
    chromium, gnome_web = table.get(CHROMIUM, {}), table.get(GNOME_WEB, {})
    for p in progs:
        m = table[p.name]
        row = p.name.ljust(width)
        for key, _ in compared:
            row += (f"{ratio(m.get(key), chromium.get(key))} / "
                    f"{ratio(m.get(key), gnome_web.get(key))}").rjust(20)
        print(row)

    app = table[progs[0].name]
    # The floor: the bare engine in a bare window, loading the dashboard and nothing else.
    floor = table.get(BARE_WINDOW, {})
    cpu_floor = table.get(BARE_WINDOW_CPU, {})
    peers = [m["pss"] for m in (chromium, gnome_web) if m.get("pss")]
    print()
    print(f"Against the bare engine window ({BARE_WINDOW}): dashboard loaded "
          f"{ratio(app.get('loaded'), floor.get('loaded'))} of its time (goal <= 1.05x); PSS "
          f"{ratio(app.get('pss'), floor.get('pss'))} of its memory")
    print(f"Against the bare window drawing on the CPU as the app does ({BARE_WINDOW_CPU}): "
          f"dashboard loaded {ratio(app.get('loaded'), cpu_floor.get('loaded'))} of its time; "
          f"PSS {ratio(app.get('pss'), cpu_floor.get('pss'))} of its memory")
    print(f"app: dashboard loaded {ratio(app.get('loaded'), chromium.get('loaded'))} of "
          f"Chromium's time (goal <= 0.85x); PSS "
          f"{ratio(app.get('pss'), min(peers) if peers else None)} of the lightest peer's "
          "(goal <= 0.70x); spinner page "
          f"{ratio(app.get('spinner_cpu'), chromium.get('spinner_cpu'))} of Chromium's CPU "
          "(goal <= 2.00x); static page and offline screen "
          f"{percent(app.get('static_cpu'))} and {percent(app.get('offline_cpu'))} of a core "
          "(goal <= 1% each)")

    print()
    print("PSS by process, MB (median over runs)")
    for p in progs:
        samples = [s for s in p.samples if "roles" in s]
        roles = sorted({r for s in samples for r in s["roles"]})
        parts = []
        for r in roles:
            value = median(s["roles"].get(r, 0.0) for s in samples)
            count = median(s["role_counts"].get(r, 0) for s in samples)
            parts.append(f"{r} {value:.0f}" + (f" ({count:g} processes)" if count > 1 else ""))
        print(f"  {p.name}: " + ", ".join(parts))

    print()
    print("CPU by process on the spinner page (and the app's offline screen), share of a core "
          "(median over runs)")
    for p in progs:
        for key in ("spinner_roles", "offline_roles"):
            samples = [s[key] for s in p.samples if s.get(key)]
            if not samples:
                continue
            roles = sorted({r for s in samples for r in s})
            parts = [f"{r} {percent(median(s.get(r, 0.0) for s in samples))}" for r in roles]
            print(f"  {p.name}{' (offline)' if key == 'offline_roles' else ''}: "
                  + ", ".join(parts))

    if args.maps:
        print()
        print(f"Largest mappings by PSS, MB, per process role (median over runs, top {args.maps})")
        for p in progs:
            samples = [s["maps"] for s in p.samples if s.get("maps")]
            for r in sorted({r for s in samples for r in s}):
                names = {n for s in samples for n in s.get(r, {})}
                sizes = {n: median(s.get(r, {}).get(n, 0) for s in samples) for n in names}
                top = sorted(sizes.items(), key=lambda item: -item[1])[:args.maps]
                print(f"  {p.name} / {r}: " + ", ".join(
                    f"{os.path.basename(n) or n} {v / 1024:.1f}" for n, v in top))

    print()
    for name, path in (("app", args.app), ("reference", args.reference)):
        print(f"{name} binary: {os.path.getsize(path) / 1e6:.2f} MB, stripped "
              f"{stripped_size(path) / 1e6:.2f} MB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--pages", required=True, help="the build's generated page folder")
    parser.add_argument("--fixtures", required=True, help="test CA and server certificate")
    parser.add_argument("--logs", default=tempfile.gettempdir())
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1, help="unmeasured rounds first")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds from the dashboard's load to the memory figures")
    parser.add_argument("--cpu-seconds", type=float, default=10.0,
                        help="length of each CPU measurement")
    parser.add_argument("--timeout", type=float, default=40.0, help="seconds to wait for the probe")
    parser.add_argument("--only", help="program names to measure, separated by |")
    parser.add_argument("--maps", type=int, default=0,
                        help="also print this many of the largest mappings of each process")
    args = parser.parse_args()
    os.makedirs(args.logs, exist_ok=True)

    progs = programs(args)
    if args.only:
        wanted = {n.strip() for n in args.only.split("|")}
        progs = [p for p in progs if p.name in wanted or p.name == "app"]
    service = TimedService(args.pages, args.fixtures)
    service.start()
    print(f"load average at start: {os.getloadavg()[0]:.2f}")
    try:
        for round_ in range(-args.warmup, args.runs):
            for p in progs:
                label = f"{p.name} {'warm-up' if round_ < 0 else round_ + 1}"
                sample = measure(p, service, args, label)
                if sample and round_ >= 0:
                    p.samples.append(sample)
                if sample:
                    probe = sample["probe"]
                    print(f"  {label}: probe "
                          + (f"{probe:.0f} ms" if probe is not None else "-") + ", "
                          f"loaded {sample['loaded']:.0f} ms, "
                          f"PSS {sample['pss']:.0f} MB, RSS {sample['rss']:.0f} MB, "
                          f"{sample['procs']} processes, CPU static "
                          f"{percent(sample['static_cpu'])} spinner "
                          f"{percent(sample['spinner_cpu'])}",
                          file=sys.stderr, flush=True)
                if p.offline and round_ >= 0:
                    sample = measure(p, service, args, label + " offline", offline=True)
                    if sample:
                        p.samples.append(sample)
                        print(f"  {label} offline: CPU {percent(sample['offline_cpu'])}",
                              file=sys.stderr, flush=True)
    finally:
        service.stop()
    print(f"load average at end: {os.getloadavg()[0]:.2f}")
    report(progs, args)


if __name__ == "__main__":
    main()
