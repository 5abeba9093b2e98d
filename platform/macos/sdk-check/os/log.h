// Unified logging (<os/log.h>): log objects per subsystem and category, and messages of a type. The SDK's
// os_log_with_type is a macro that packs its arguments for the log; here it is a variadic call of the same shape.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct os_log_s* os_log_t;
typedef uint8_t os_log_type_t;
#define OS_LOG_TYPE_DEFAULT ((os_log_type_t)0x00)
#define OS_LOG_TYPE_INFO ((os_log_type_t)0x01)
#define OS_LOG_TYPE_DEBUG ((os_log_type_t)0x02)
#define OS_LOG_TYPE_ERROR ((os_log_type_t)0x10)
#define OS_LOG_TYPE_FAULT ((os_log_type_t)0x11)

os_log_t os_log_create(const char* subsystem, const char* category);
bool os_log_type_enabled(os_log_t oslog, os_log_type_t type);
void sdkcheck_os_log_with_type(os_log_t log, os_log_type_t type, const char* format, ...);
}
#define os_log_with_type(log, type, format, ...) sdkcheck_os_log_with_type(log, type, format, ##__VA_ARGS__)
