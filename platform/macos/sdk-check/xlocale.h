// Darwin's per-thread locales (<xlocale.h>): the locale type and the _l variants the C++ library calls.
#pragma once
#include <locale.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <wchar.h>

extern "C" {
// The type stays incomplete, so a locale is handled only through its pointer: newlocale or
// duplocale makes one and freelocale ends it. The _l functions take the locale as an argument, so
// a call does not depend on the thread's current one.
struct _xlocale;
typedef struct _xlocale* locale_t;
// A marker value, not the address of an object, so it must not be dereferenced.
#define LC_GLOBAL_LOCALE ((locale_t)-1)
// On success the base locale passed last is taken over and must not be used on its own again; on
// failure the result is null and the base is unchanged.
locale_t newlocale(int, const char*, locale_t);
void freelocale(locale_t);
// Sets the calling thread's locale and returns the previous one, to be restored later; a null
// argument only queries.
locale_t uselocale(locale_t);
locale_t duplocale(locale_t);
struct lconv* localeconv_l(locale_t);
// The int must be EOF or an unsigned char value, so a plain char needs a cast first.
int isalnum_l(int, locale_t);
int isalpha_l(int, locale_t);
int isblank_l(int, locale_t);
int iscntrl_l(int, locale_t);
int isdigit_l(int, locale_t);
int isgraph_l(int, locale_t);
int islower_l(int, locale_t);
int isprint_l(int, locale_t);
int ispunct_l(int, locale_t);
int isspace_l(int, locale_t);
int isupper_l(int, locale_t);
int isxdigit_l(int, locale_t);
int tolower_l(int, locale_t);
int toupper_l(int, locale_t);
int strcoll_l(const char*, const char*, locale_t);
size_t strxfrm_l(char*, const char*, size_t, locale_t);
int wcscoll_l(const wchar_t*, const wchar_t*, locale_t);
size_t wcsxfrm_l(wchar_t*, const wchar_t*, size_t, locale_t);
long long strtoll_l(const char*, char**, int, locale_t);
unsigned long long strtoull_l(const char*, char**, int, locale_t);
float strtof_l(const char*, char**, locale_t);
double strtod_l(const char*, char**, locale_t);
long double strtold_l(const char*, char**, locale_t);
// The locale stands before the format here, since the variable arguments must come last.
int sscanf_l(const char*, locale_t, const char*, ...);
int snprintf_l(char*, size_t, locale_t, const char*, ...);
// Allocates the string it stores through the first argument; the caller frees it.
int asprintf_l(char**, locale_t, const char*, ...);
int vasprintf_l(char**, locale_t, const char*, va_list);
size_t mbsrtowcs_l(wchar_t*, const char**, size_t, mbstate_t*, locale_t);
size_t wcsnrtombs_l(char*, const wchar_t**, size_t, size_t, mbstate_t*, locale_t);
size_t mbsnrtowcs_l(wchar_t*, const char**, size_t, size_t, mbstate_t*, locale_t);
size_t wcrtomb_l(char*, wchar_t, mbstate_t*, locale_t);
size_t mbrtowc_l(wchar_t*, const char*, size_t, mbstate_t*, locale_t);
size_t mbrlen_l(const char*, size_t, mbstate_t*, locale_t);
int mbtowc_l(wchar_t*, const char*, size_t, locale_t);
wint_t btowc_l(int, locale_t);
int wctob_l(wint_t, locale_t);
int ___mb_cur_max_l(locale_t);
#define MB_CUR_MAX_L(x) (___mb_cur_max_l(x))
int iswspace_l(wint_t, locale_t);
int iswprint_l(wint_t, locale_t);
int iswcntrl_l(wint_t, locale_t);
int iswupper_l(wint_t, locale_t);
int iswlower_l(wint_t, locale_t);
int iswalpha_l(wint_t, locale_t);
int iswblank_l(wint_t, locale_t);
int iswdigit_l(wint_t, locale_t);
int iswpunct_l(wint_t, locale_t);
int iswxdigit_l(wint_t, locale_t);
wint_t towupper_l(wint_t, locale_t);
wint_t towlower_l(wint_t, locale_t);
size_t strftime_l(char*, size_t, const char*, const struct tm*, locale_t);
}
