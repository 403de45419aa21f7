# Entry points: `make run` builds and launches the app, `make test` builds and runs every test.
.PHONY: deps run test test-debian13 unit pages e2e bench package deb demo clean

deps:
	@scripts/install-deps

run: deps
	@scripts/run-app

test: deps
	@scripts/run-tests

# The part of `make test` that runs on Debian 13, in a root made once with mmdebstrap and kept
# in ~/.cache/dorvi/debian13 (see "What `make test` runs" in README.md).
test-debian13: deps
	@scripts/test-debian13

# BENCH_ARGS go to the benchmark (tests/bench/startup/startup_bench.py --help).
bench: deps
	@tests/bench/startup/run $(BENCH_ARGS)

# The Linux bundle and Dorvi-<version>-linux-x86_64.tar.gz in build/release/package/, built
# with the settings of the release preset (see "For operators" in README.md).
package: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target dorvi_package -j"$$(nproc)"

# dorvi_<version>_amd64.deb in build/release/package/, from the bundle `make package` lays out,
# for installing for every user of the machine (see "Installing" in README.md).
deb: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target dorvi_deb -j"$$(nproc)"

# The demo service and the app built for it, in private namespaces (see "Demo" in README.md).
demo: deps
	@tests/demo/run

clean:
	rm -rf build
