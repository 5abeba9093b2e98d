// String handling (<string.h>) as ISO C and POSIX declare it.
#pragma once
#include <stddef.h>

extern "C" {
// Declares memory and string operations that trust the caller's sizes and terminators; memcpy
// needs separate regions, while memmove accepts overlapping ones.
void* memcpy(void*, const void*, size_t);
void* memmove(void*, const void*, size_t);
char* strcpy(char*, const char*);
// Adds no terminator when the source fills the count: "abcd" with 4 stores four letters and no
// zero byte.
char* strncpy(char*, const char*, size_t);
char* strcat(char*, const char*);
char* strncat(char*, const char*, size_t);
int memcmp(const void*, const void*, size_t);
int strcmp(const char*, const char*);
int strncmp(const char*, const char*, size_t);
int strcoll(const char*, const char*);
size_t strxfrm(char*, const char*, size_t);
void* memchr(const void*, int, size_t);
char* strchr(const char*, int);
size_t strcspn(const char*, const char*);
char* strpbrk(const char*, const char*);
char* strrchr(const char*, int);
size_t strspn(const char*, const char*);
char* strstr(const char*, const char*);
char* strtok(char*, const char*);
void* memset(void*, int, size_t);
char* strerror(int);
int strerror_r(int, char*, size_t);
size_t strlen(const char*);
size_t strnlen(const char*, size_t);
char* strdup(const char*);
// Returns the source's length, so a result equal to or above the size means truncation.
size_t strlcpy(char*, const char*, size_t);
}
