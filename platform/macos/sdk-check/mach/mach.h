// Mach (<mach/mach.h>): the port and return types IOKit's calls take, and the task's own port.
#pragma once

extern "C" {
typedef unsigned int natural_t;
typedef natural_t mach_port_t;
typedef mach_port_t task_t;
typedef mach_port_t task_port_t;
typedef int kern_return_t;
#define KERN_SUCCESS 0
#define MACH_PORT_NULL 0
extern mach_port_t mach_task_self_;
#define mach_task_self() mach_task_self_
}
