// Dispatch queues (<dispatch/dispatch.h>): the main queue and asynchronous work on it. The SDK's
// dispatch_get_main_queue is a macro over the main queue object; here it is a call of the same type.
#pragma once

typedef struct dispatch_queue_s* dispatch_queue_t;
typedef void (^dispatch_block_t)(void);
extern "C" {
dispatch_queue_t dispatch_get_main_queue(void);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
}
