#include "tools/tavrinctl/UnixSocketTransport.h"

#include "platform/macos/control/ControlClient.h"

#include <QProcess>
#include <QStringList>

namespace tavrinctl {

std::unique_ptr<Transport> makePlatformTransport() {
    // Opened by its bundle identifier in the background, as Launch Services finds it.
    const auto open = [] {
        return QProcess::execute(QStringLiteral("/usr/bin/open"), {QStringLiteral("-g"), QStringLiteral("-b"),
                                                                   QStringLiteral("com.velmar.tavrin")}) == 0;
    };
    return std::make_unique<UnixSocketTransport>(tavrin::control::socketFolder(), open);
}

} // namespace tavrinctl
