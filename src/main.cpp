// The process entry: no arguments, no environment, no configuration file.
#include "app/application.h"

int main() {
    auralcrate::app::Application application;
    return application.run();
}
