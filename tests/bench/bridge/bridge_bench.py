"""Round trip of the page bridge in the real app: page -> native -> page.

The live dashboard calls a cheap granted command (the notification permission query, which
answers from memory) N times one after the other and reports the time per call; a refused command (answered by the permission
check alone) is timed the same way for comparison. Prints medians and percentiles; asserts
nothing. Runs inside the namespaces that ./run sets up.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import AppProcess, Desktop  # noqa: E402
from fake_service import FakeService  # noqa: E402

# The page's clock is coarse (WebKit rounds performance.now() to a millisecond), so calls
# are timed in batches of BATCH sequential calls; each batch gives one per-call figure.
BATCH = 20
PAGE = """
<script>
async function timeCalls(cmd, n) {
  var perCall = [];
  for (var done = 0; done < n; done += BATCH) {
    var start = performance.now();
    for (var i = 0; i < BATCH; i++) {
      try { await window.__dorviInvoke(cmd, {}); } catch (e) {}
    }
    perCall.push((performance.now() - start) / BATCH);
  }
  return perCall;
}
(async function () {
  await timeCalls('plugin:notification|is_permission_granted', WARMUP);
  var granted = await timeCalls('plugin:notification|is_permission_granted', CALLS);
  var refused = await timeCalls('plugin:window|title', CALLS);
  report('times', {granted: granted, refused: refused});
})();
</script>
""".replace("BATCH", str(BATCH))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def one_run(app_path, calls, warmup):
    service = FakeService()
    service.start()
    desktop = Desktop().start()
    app = None
    try:
        service.page("/dashboard", PAGE.replace("WARMUP", str(warmup)).replace("CALLS", str(calls)))
        app = AppProcess(desktop, app_path)
        return service.wait_report("times", timeout=300)["data"]
    finally:
        if app:
            app.kill()
        desktop.stop()
        service.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--calls", type=int, default=1000)
    parser.add_argument("--warmup", type=int, default=50)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    granted_medians, refused_medians = [], []
    for run in range(args.runs):
        times = one_run(args.app, args.calls, args.warmup)
        g, r = times["granted"], times["refused"]
        granted_medians.append(statistics.median(g))
        refused_medians.append(statistics.median(r))
        print(f"run {run + 1}: granted median {statistics.median(g) * 1000:.0f} us "
              f"(p90 {percentile(g, 90) * 1000:.0f} us, max {max(g) * 1000:.0f} us; "
              f"per batch of {BATCH}), "
              f"refused median {statistics.median(r) * 1000:.0f} us", flush=True)
    print(f"bridge round trip per call, {args.calls} sequential calls x {args.runs} app runs:")
    print(f"  granted command (plugin:notification|is_permission_granted): median "
          f"{statistics.median(granted_medians) * 1000:.0f} us")
    print(f"  refused command (plugin:window|title, ACL rejection):        median "
          f"{statistics.median(refused_medians) * 1000:.0f} us")


if __name__ == "__main__":
    main()
