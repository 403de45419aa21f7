"""What the download hook adds to a large download in the real app.

Two builds of the app download the same 100 MB file from the fake service, alternating run
by run: the real one, and the benchmark's own program (dorvi-bench-fixed-download) whose
hook only hands out a fixed fresh path and fixed page reports. The page times each
download from the link's click to the native "done" report, which it observes by wrapping
window.__dorviDownload.done. Prints per-download times, medians and their ratio; asserts
nothing. Runs inside the namespaces that ./run-download-overhead sets up.
"""

import argparse
import os
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import AppProcess, Desktop  # noqa: E402
from fake_service import FakeService  # noqa: E402

SIZE = 100 * 1000 * 1000
CHUNK = 1024 * 1024

# Clicks the download link DOWNLOADS times, one download after the other, and reports the
# time from each click to the native "done" report. The wrapper takes the time first and
# then lets the toast do its work.
PAGE = """
<a id="file" target="_blank" href="/files/bench.bin">file</a>
<script>
(function () {
  var api = window.__dorviDownload;
  if (!api) { report('broken', {why: 'no download script'}); return; }
  report('ready', {});
  var total = DOWNLOADS, index = 0, clickedAt = 0;
  // The service answers /settle once the previous file is on disk, so one download's
  // write-back does not slow down the next.
  var next = function () {
    if (index >= total) return;
    index += 1;
    fetch('/settle', {cache: 'no-store'}).then(function () {
      setTimeout(function () {
        clickedAt = performance.now();
        document.getElementById('file').click();
      }, PAUSE_MS);
    });
  };
  var done = api.done, fail = api.fail;
  api.done = function (name) {
    var ms = performance.now() - clickedAt;
    report('timing', {index: index, ms: ms, name: name});
    next();
    return done.apply(this, arguments);
  };
  api.fail = function (name) {
    report('broken', {why: 'download failed', name: name});
    return fail.apply(this, arguments);
  };
  next();
})();
</script>
"""


def body_handler(body, sends):
    """Serves `body` from memory in large slices; records how long each send took."""
    view = memoryview(body)

    def handle(request):
        started = time.monotonic()
        request.send_response(200)
        request.send_header("Content-Type", "application/octet-stream")
        request.send_header("Content-Length", str(len(body)))
        request.send_header("Cache-Control", "no-store")
        request.end_headers()
        for at in range(0, len(view), CHUNK):
            request.wfile.write(view[at:at + CHUNK])
        request.wfile.flush()
        sends.append(time.monotonic() - started)
    return handle


def settle_handler(request):
    os.sync()
    request._answer(204, b"", "text/plain")


def one_run(app_path, body, downloads, pause_ms, timeout):
    """The click-to-done times (seconds) of `downloads` sequential downloads in one app
    launch, and the fake service's send times."""
    service = FakeService()
    service.start()
    desktop = Desktop().start()
    app = None
    sends = []
    try:
        service.route("/files/bench.bin", body_handler(body, sends))
        service.route("/settle", settle_handler)
        service.page("/dashboard", PAGE.replace("DOWNLOADS", str(downloads))
                     .replace("PAUSE_MS", str(pause_ms)))
        app = AppProcess(desktop, app_path)
        service.wait_report("ready", timeout=60)
        times = []
        for _ in range(downloads):
            item = service.wait_report("timing", timeout=timeout)["data"]
            times.append(item["ms"] / 1000)
        if service.held:
            print("  unexpected reports:", service.held, flush=True)
        sizes = [os.path.getsize(os.path.join(desktop.downloads, name))
                 for name in os.listdir(desktop.downloads)]
        if sizes != [len(body)] * downloads:
            raise SystemExit(f"Downloads holds files of sizes {sizes}, expected "
                             f"{downloads} of {len(body)} bytes")
        return times, sends
    finally:
        if app:
            app.kill()
        desktop.stop()
        service.stop()


def ratio_interval(real, fixed, rounds=5000):
    """A 95 % bootstrap interval of median(real) / median(fixed): how far the printed ratio
    can be trusted at this sample size on this machine."""
    pick = random.Random(1)
    ratios = sorted(statistics.median(pick.choices(real, k=len(real))) /
                    statistics.median(pick.choices(fixed, k=len(fixed))) for _ in range(rounds))
    return ratios[int(rounds * 0.025)], ratios[int(rounds * 0.975) - 1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--real", required=True, help="the app as built for users")
    parser.add_argument("--fixed", required=True, help="the fixed-path benchmark build")
    parser.add_argument("--runs", type=int, default=6, help="app launches per build")
    parser.add_argument("--downloads", type=int, default=4, help="downloads per launch")
    parser.add_argument("--pause-ms", type=int, default=500,
                        help="wait before each click, for the page to settle")
    args = parser.parse_args()

    # Incompressible, built once; the service only slices it.
    body = os.urandom(1000 * 1000) * (SIZE // (1000 * 1000))
    builds = {"real": args.real, "fixed": args.fixed}
    times = {"real": [], "fixed": []}
    sends = {"real": [], "fixed": []}
    for run in range(args.runs):
        # ABBA order, so a drift over the session weighs on both builds alike.
        order = ("real", "fixed") if run % 2 == 0 else ("fixed", "real")
        for name in order:
            try:
                got, sent = one_run(builds[name], body, args.downloads, args.pause_ms, 300)
            except AssertionError as error:
                # Seen rarely on a loaded machine: the first page never loads. The launch
                # is repeated once, and said so.
                print(f"run {run + 1} {name:5}: launch repeated: {error}", flush=True)
                got, sent = one_run(builds[name], body, args.downloads, args.pause_ms, 300)
            times[name] += got
            sends[name] += sent
            print(f"run {run + 1} {name:5}: click to done "
                  + ", ".join(f"{t:.3f}" for t in got) + " s; service sends "
                  + ", ".join(f"{s:.3f}" for s in sent) + " s", flush=True)

    real, fixed = statistics.median(times["real"]), statistics.median(times["fixed"])
    count = args.runs * args.downloads
    print(f"{SIZE // 1000000} MB download, click to done report, {count} downloads per build "
          f"({args.runs} launches x {args.downloads}):")
    for name, value in (("real hook", real), ("fixed path", fixed)):
        key = "real" if name == "real hook" else "fixed"
        print(f"  {name:10}: median {value:.3f} s (min {min(times[key]):.3f}, "
              f"max {max(times[key]):.3f}; service send median "
              f"{statistics.median(sends[key]):.3f} s)")
    # The transfer itself is the same for both builds and carries most of the noise; what
    # a hook can add lies around it (choosing the destination, the final report).
    around = {key: [t - s for t, s in zip(times[key], sends[key])] for key in times}
    real_around = statistics.median(around["real"])
    fixed_around = statistics.median(around["fixed"])
    print(f"  around the transfer (click to done minus the service's send), median: real "
          f"{real_around * 1000:.1f} ms, fixed {fixed_around * 1000:.1f} ms; difference "
          f"{(real_around - fixed_around) * 1000:+.1f} ms = "
          f"{(real_around - fixed_around) / fixed * 100:+.2f} % of the fixed-path median")
    low, high = ratio_interval(times["real"], times["fixed"])
    print(f"  ratio real/fixed: {real / fixed:.4f} ({(real / fixed - 1) * 100:+.2f} %); "
          f"95 % bootstrap interval {low:.4f} .. {high:.4f}")


if __name__ == "__main__":
    main()
