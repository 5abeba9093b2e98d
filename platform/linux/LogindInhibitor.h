#pragma once

#include <QDBusConnection>

#include <string>
#include <vector>

namespace tavrin {

// One logind inhibitor lock as logind hands it out: a file descriptor that holds the lock until it is closed (by us,
// or by the kernel when the process ends). Names of logind's bus interface live here once.
namespace LogindInhibitor {

inline constexpr const char* kService = "org.freedesktop.login1";
inline constexpr const char* kPath = "/org/freedesktop/login1";
inline constexpr const char* kManager = "org.freedesktop.login1.Manager";
inline constexpr const char* kSession = "org.freedesktop.login1.Session";
inline constexpr const char* kWho = "Tavrin";

// A taken lock (fd >= 0, close-on-exec, owned by the caller) or the reason it could not be taken.
struct Taken {
    int fd = -1;
    std::string error;
};

// Inhibit(what, "Tavrin", why, mode) on bus.
Taken take(const QDBusConnection& bus, const char* what, const char* why, const char* mode);

// One entry of ListInhibitors.
struct Holder {
    std::string what;
    std::string who;
    std::string why;
    std::string mode;
    unsigned uid = 0;
    unsigned pid = 0;
};

// The inhibitors logind lists; false with error set when the list cannot be had.
bool list(const QDBusConnection& bus, std::vector<Holder>& holders, std::string& error);

// Whether the list holds a block lock of this process for exactly what.
bool listsOurs(const std::vector<Holder>& holders, const char* what);

} // namespace LogindInhibitor

} // namespace tavrin
