"""Drawing on a machine without a GPU (this one): the window draws with cairo and the pages
without accelerated compositing, so the window's own process needs no GL driver. The web
engine would still open an EGL display there (and with Mesa's software rasterizer map LLVM,
some 25 MB) to tell its web processes which GPU to use; the app names the device itself so
it does not. The pages still draw everything, WebGL included, in their own processes.

GTK 4.16 and later set GL up as they open an X11 display, and the engine that comes with them
gives up its drawing path when told otherwise: there the window's process keeps the driver,
and this test does not apply."""

import os
import subprocess

import pytest

from harness import DorviApp, web_processes, wait_until


def gtk_version():
    out = subprocess.run(["pkg-config", "--modversion", "gtk4"], capture_output=True, text=True,
                         check=True, timeout=10).stdout
    return tuple(int(part) for part in out.strip().split(".")[:2])


pytestmark = pytest.mark.skipif(gtk_version() >= (4, 16),
                                reason="GTK 4.16 and later set GL up as the display opens")

# A canvas, and a WebGL canvas cleared to a colour and read back, as the service's charts
# would draw them.
DASHBOARD = """<canvas id="flat" width="40" height="40"></canvas>
<canvas id="gl" width="40" height="40"></canvas>
<script>
whenShown(function () {
  var flat = document.getElementById('flat').getContext('2d');
  flat.fillStyle = '#2E8B57';
  flat.fillRect(0, 0, 40, 40);
  var gl = document.getElementById('gl').getContext('webgl');
  var pixel = null;
  if (gl) {
    gl.clearColor(0.2, 0.4, 0.6, 1.0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    var read = new Uint8Array(4);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, read);
    pixel = Array.from(read);
  }
  reportNow('drawn', {flat: Array.from(flat.getImageData(5, 5, 1, 1).data), webgl: pixel});
});
</script>"""

GL_DRIVER_FILES = ("libLLVM", "_dri.so", "libEGL_mesa", "libgallium")


def mapped_gl_driver_files(pid):
    with open(f"/proc/{pid}/maps") as f:
        paths = {line.split()[-1] for line in f if "/" in line}
    return sorted(p for p in paths if any(name in os.path.basename(p) for name in GL_DRIVER_FILES))


def test_the_window_process_maps_no_gl_driver_and_the_pages_still_draw(service, desktop):
    service.page("/dashboard", DASHBOARD)
    app = DorviApp(desktop)
    try:
        desktop.window_id("Dorvi")
        drawn = service.wait_report("drawn", timeout=30)["data"]
        assert drawn["flat"] == [0x2E, 0x8B, 0x57, 255]
        assert drawn["webgl"] is not None, "the page got no WebGL context"
        assert all(abs(a - b) <= 1 for a, b in zip(drawn["webgl"], [51, 102, 153, 255])), drawn
        # The barrier: the page drew with GL in its own process, so the engine had every
        # reason to have set GL up by now; the window's process has not.
        pages = wait_until(lambda: web_processes(app), 10, "no web process")
        assert any(mapped_gl_driver_files(pid) for pid in pages), "the check sees no driver"
        assert mapped_gl_driver_files(app.proc.pid) == []
    finally:
        app.kill()
    err = app.proc.stderr.read()
    assert "DRM" not in err and "EGL" not in err, err
