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

clean:
	rm -rf build build-test
