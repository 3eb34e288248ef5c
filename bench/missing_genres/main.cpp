// The server of the missing-genre benchmark: the real application in the
// given working directory (so with the database there), on 127.0.0.1 and a
// free port, without the request log, so the benchmark needs no free port
// 3000. Prints "listening <port>" once it accepts connections and serves
// until its standard input closes.
//
//   bench_missing_genres <working-directory>
#include <iostream>
#include <string_view>
#include <thread>

#include "app/application.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bench_missing_genres <working-directory>\n";
        return 2;
    }
    auralcrate::app::AppOptions options;
    options.workingDirectory = argv[1];
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.requestLog = [](std::string_view) {};
    auralcrate::app::Application application(std::move(options));
    if (!application.start().ok()) return 1;
    std::cout << "listening " << application.port() << std::endl;

    std::thread watcher([&application] {
        char ignored = 0;
        while (std::cin.get(ignored)) {
        }
        application.stop();
    });
    (void)application.serve();
    watcher.join();
    return 0;
}
