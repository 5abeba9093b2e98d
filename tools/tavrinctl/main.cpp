// tavrinctl: Tavrin's actions for scripts, launchers and the tavrin: URL handler (tavrinctl --help).

#include "tools/tavrinctl/Commands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return tavrinctl::runCommandLine(arguments, stdout, stderr, tavrinctl::makePlatformTransport);
}
