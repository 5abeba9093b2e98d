// Advisory whole-file locks (<sys/file.h>), flock(2) with Darwin's operation values.
#pragma once

#define LOCK_SH 0x01
#define LOCK_EX 0x02
#define LOCK_NB 0x04
#define LOCK_UN 0x08

extern "C" {
int flock(int, int);
}
