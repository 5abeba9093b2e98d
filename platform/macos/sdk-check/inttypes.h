// Integer formats and conversions (<inttypes.h>) as ISO C declares them.
#pragma once
#include <stdint.h>
#include <wchar.h>

#define PRId64 "lld"
#define PRIu64 "llu"
#define PRIx64 "llx"

extern "C" {
typedef struct {
    intmax_t quot;
    intmax_t rem;
} imaxdiv_t;
intmax_t imaxabs(intmax_t);
imaxdiv_t imaxdiv(intmax_t, intmax_t);
intmax_t strtoimax(const char*, char**, int);
uintmax_t strtoumax(const char*, char**, int);
intmax_t wcstoimax(const wchar_t*, wchar_t**, int);
uintmax_t wcstoumax(const wchar_t*, wchar_t**, int);
}
