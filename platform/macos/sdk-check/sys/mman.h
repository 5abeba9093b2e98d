// Memory mappings (<sys/mman.h>), mmap(2) and madvise(2) with Darwin's values.
#pragma once
#include <sys/types.h>

#define PROT_READ 0x01
#define MAP_PRIVATE 0x0002
#define MAP_FAILED ((void*)-1)
#define MADV_SEQUENTIAL 2

extern "C" {
void* mmap(void*, size_t, int, int, int, off_t);
int munmap(void*, size_t);
int madvise(void*, size_t, int);
}
