// Refused: a call the declarations do not have (nothing of the Mac code may rely on an API nobody declared).
#include <IOKit/IOKitLib.h>

kern_return_t openRootDomain(io_service_t service, io_connect_t* connection) {
    return IOServiceOpenAsync(service, mach_task_self(), 0, connection);
}
