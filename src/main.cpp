// The process entry: no arguments, no environment, no configuration file.
#include "app/application.h"
#include "support/freed_memory.h"

int main() {
    auralcrate::support::configureAllocator();
    auralcrate::app::Application application;
    return application.run();
}
