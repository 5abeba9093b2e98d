// Refused: IOServiceOpen takes the owning task before the type; a call that leaves it out must not compile.
#include <IOKit/IOKitLib.h>

kern_return_t openRootDomain(io_service_t service, io_connect_t* connection) {
    return IOServiceOpen(service, 0, connection);
}
