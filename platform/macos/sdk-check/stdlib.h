// The C standard library's general utilities (<stdlib.h>) as ISO C and POSIX declare them.
#pragma once
#include <stddef.h>
#include <sys/types.h>

// Declares number parsing, allocation, process exit, environment access, sorting and multibyte
// conversion. Memory from the allocation calls is released with free.
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 0x7fffffff
#define MB_CUR_MAX 4

extern "C" {
typedef struct {
    int quot;
    int rem;
} div_t;
typedef struct {
    long quot;
    long rem;
} ldiv_t;
typedef struct {
    long long quot;
    long long rem;
} lldiv_t;

double atof(const char*);
int atoi(const char*);
long atol(const char*);
long long atoll(const char*);
// The second argument, if not null, receives the position where parsing stopped; if it equals the
// start, no number was found. Overflow is reported through errno, which the caller must clear
// first.
double strtod(const char*, char**);
float strtof(const char*, char**);
long double strtold(const char*, char**);
long strtol(const char*, char**, int);
long long strtoll(const char*, char**, int);
unsigned long strtoul(const char*, char**, int);
unsigned long long strtoull(const char*, char**, int);
int rand(void);
void srand(unsigned);
void* calloc(size_t, size_t);
void free(void*);
void* malloc(size_t);
// On failure the old block stays valid, so assigning the result straight to its only pointer would
// leak it.
void* realloc(void*, size_t);
void* aligned_alloc(size_t, size_t);
// Returns an error number; the alignment must be a power of two and a multiple of the pointer
// size.
int posix_memalign(void**, size_t, size_t);
[[noreturn]] void abort(void);
int atexit(void (*)(void));
[[noreturn]] void exit(int);
[[noreturn]] void _Exit(int);
int at_quick_exit(void (*)(void));
[[noreturn]] void quick_exit(int);
char* getenv(const char*);
int setenv(const char*, const char*, int);
int unsetenv(const char*);
int system(const char*);
void* bsearch(const void*, const void*, size_t, size_t, int (*)(const void*, const void*));
void qsort(void*, size_t, size_t, int (*)(const void*, const void*));
int abs(int);
long labs(long);
long long llabs(long long);
div_t div(int, int);
ldiv_t ldiv(long, long);
lldiv_t lldiv(long long, long long);
int mblen(const char*, size_t);
int mbtowc(wchar_t*, const char*, size_t);
int wctomb(char*, wchar_t);
size_t mbstowcs(wchar_t*, const char*, size_t);
size_t wcstombs(char*, const wchar_t*, size_t);
char* realpath(const char*, char*);
// Rewrites the trailing Xs of its argument, so a string literal must not be passed.
char* mkdtemp(char*);
int mkstemp(char*);
}
