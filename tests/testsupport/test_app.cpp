/*
 * Starts the application in a scratch folder and serves on a second thread; the destructor stops
 * it, joins the thread and only then destroys it. Request-log lines are added and copied under
 * logMutex_.
 */
#include "testsupport/test_app.h"
#include "testsupport/scratch_dir.h"

#include <stdexcept>

namespace auralcrate::testsupport {

TestApp::TestApp(TestAppOptions options) : previousDir_(std::filesystem::current_path()) {
    if (options.beforeStart) options.beforeStart(dir_.path());
    auralcrate::app::AppOptions appOptions;
    appOptions.workingDirectory = dir_.path();
    appOptions.bindAddress = "127.0.0.1";
    // Port 0 lets the system choose a free one, which port() reports after the start.
    appOptions.port = 0;
    appOptions.requestLog = [this](std::string_view line) {
        std::lock_guard lock(logMutex_);
        requestLog_.emplace_back(line);
    };
    if (options.clock != nullptr) appOptions.clock = options.clock;
    // Runs last so that it can override each option set above.
    if (options.adjust) options.adjust(appOptions);
    app_ = std::make_unique<auralcrate::app::Application>(std::move(appOptions));
    auralcrate::Status started = app_->start();
    if (!started.ok()) {
        // The destructor does not run when a constructor throws, so the cleanup is done here.
        app_.reset();
        std::filesystem::current_path(previousDir_);
        throw std::runtime_error("application start-up failed: " + started.error().message);
    }
    serving_ = std::thread([this] { (void)app_->serve(); });
}

TestApp::~TestApp() {
    app_->stop();
    serving_.join();
    app_.reset();
    std::error_code ignored;
    std::filesystem::current_path(previousDir_, ignored);
}

std::vector<std::string> TestApp::requestLog() const {
    std::lock_guard lock(logMutex_);
    return requestLog_;
}

}  // namespace auralcrate::testsupport
