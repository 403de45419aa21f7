# Entry points: `make run` builds and launches the app, `make test` builds and runs every test.
.PHONY: deps run test unit pages e2e bench package clean

deps:
	@scripts/install-deps

run: deps
	@scripts/run-app

test: deps
	@scripts/run-tests

bench: deps
	@tests/bench/startup/run

clean:
	rm -rf build
