// IOKit return codes (<IOKit/IOReturn.h>): err_system(0x38) | err_sub(0) | code.
#pragma once
#include <mach/mach.h>

typedef kern_return_t IOReturn;
#define kIOReturnSuccess 0
#define kIOReturnError ((IOReturn)0xe00002bc)
#define kIOReturnBadArgument ((IOReturn)0xe00002c2)
