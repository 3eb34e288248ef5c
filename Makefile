# The two entry points of a fresh machine: `make run` and `make test`.
.PHONY: deps build run test bench clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAURALCRATE_TESTS=OFF -DAURALCRATE_BENCH=OFF
	cmake --build build -j $$(nproc)

# The server keeps its database and default media folders in ./data.
run: build
	mkdir -p data
	cd data && exec ../build/auralcrate

test: deps
	bash scripts/run-tests.sh

# Every benchmark program, built in Release beside the server (bench/README.md
# says how each one runs).
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURALCRATE_TESTS=OFF -DAURALCRATE_BENCH=ON
	cmake --build build-bench -j $$(nproc)

clean:
	rm -rf build build-test build-bench
