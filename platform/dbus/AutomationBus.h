#pragma once

// Tavrin's session-bus interface, shared by the service (DbusAutomationInbox) and its clients (tavrinctl). The
// interface itself is described by resources/linux/com.velmar.Tavrin1.xml, which the build embeds as
// kIntrospectionXml and installs for other programs.

#include "platform/dbus/AutomationBusIntrospection.h"

namespace tavrin::AutomationBus {

inline constexpr const char* kService = "com.velmar.Tavrin1";
inline constexpr const char* kPath = "/com/velmar/Tavrin1";
inline constexpr const char* kInterface = "com.velmar.Tavrin1";

// The names before the interface was versioned, still answered (methods only) for one release.
inline constexpr const char* kLegacyService = "com.velmar.tavrin";
inline constexpr const char* kLegacyPath = "/com/velmar/tavrin";
inline constexpr const char* kLegacyInterface = "com.velmar.tavrin";

// Refusals, each with its own name so that a caller can tell them apart without reading the text.
inline constexpr const char* kErrorNotReady = "com.velmar.Tavrin1.Error.NotReady";
inline constexpr const char* kErrorKernelRefused = "com.velmar.Tavrin1.Error.KernelRefused";
inline constexpr const char* kErrorAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char* kErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kErrorUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";

// The properties.
inline constexpr const char* kPropertyArmed = "Armed";
inline constexpr const char* kPropertyState = "State";
inline constexpr const char* kPropertyReady = "Ready";

} // namespace tavrin::AutomationBus
