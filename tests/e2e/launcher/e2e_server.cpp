// The server of the browser tests: the real application with the compiled-in
// web client, on 127.0.0.1 and a free port, in the given (fresh) working
// directory, so with a fresh database; an optional port lets a test restart the
// server where its pages expect it. Prints "listening <port>" once it
// accepts connections and serves until its standard input closes, so a test
// runner that dies leaves no server behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

#include "app/application.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: e2e_server <working-directory> [port]\n";
        return 2;
    }
    auralcrate::app::AppOptions options;
    options.workingDirectory = argv[1];
    options.bindAddress = "127.0.0.1";
    options.port = argc == 3 ? static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10)) : 0;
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
