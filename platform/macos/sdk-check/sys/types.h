// The Darwin C library's basic types (<sys/types.h>), as arm64 macOS defines their sizes. Declarations for the
// compile check of the macOS sources only; the SDK's own headers replace this directory on a Mac.
#pragma once

typedef unsigned int __uint32_t;
typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef unsigned long long uint64_t;
typedef int __int32_t;
typedef signed char int8_t;
typedef short int16_t;
typedef int int32_t;
typedef long long int64_t;
typedef unsigned char u_int8_t;
typedef unsigned short u_int16_t;
typedef unsigned int u_int32_t;
typedef unsigned long long u_int64_t;
typedef unsigned long size_t;
typedef long ssize_t;
typedef long intptr_t;
typedef unsigned long uintptr_t;
typedef long long off_t;
typedef int pid_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef unsigned short mode_t;
typedef int dev_t;
typedef unsigned long long ino_t;
typedef unsigned short nlink_t;
typedef int blksize_t;
typedef long long blkcnt_t;
typedef long time_t;
typedef int suseconds_t;
typedef unsigned long clock_t;
typedef unsigned int useconds_t;
typedef unsigned int id_t;
typedef unsigned int socklen_t;
typedef unsigned char sa_family_t;
typedef unsigned long u_long;
typedef unsigned int u_int;
typedef unsigned short u_short;
typedef unsigned char u_char;
typedef char* caddr_t;
typedef int errno_t;
