// Locales (<locale.h>) as ISO C and POSIX declare them; Darwin's per-thread locales come with it.
#pragma once
#include <stddef.h>

// Names the locale categories twice, as plain numbers for setlocale and as single bits for masks,
// and lays out the record that localeconv returns.
#define LC_ALL 0
#define LC_COLLATE 1
#define LC_CTYPE 2
#define LC_MONETARY 3
#define LC_NUMERIC 4
#define LC_TIME 5
#define LC_MESSAGES 6
#define LC_ALL_MASK 0x3f
// These bits can't be derived by shifting the category number: LC_MESSAGES is 6, yet its mask is
// 0x04, not 1 << 6.
#define LC_COLLATE_MASK 0x01
#define LC_CTYPE_MASK 0x02
#define LC_MESSAGES_MASK 0x04
#define LC_MONETARY_MASK 0x08
#define LC_NUMERIC_MASK 0x10
#define LC_TIME_MASK 0x20

extern "C" {
struct lconv {
    char* decimal_point;
    char* thousands_sep;
    char* grouping;
    char* int_curr_symbol;
    char* currency_symbol;
    char* mon_decimal_point;
    char* mon_thousands_sep;
    char* mon_grouping;
    char* positive_sign;
    char* negative_sign;
    // In these char fields CHAR_MAX means that the locale gives no value.
    char int_frac_digits;
    char frac_digits;
    char p_cs_precedes;
    char p_sep_by_space;
    char n_cs_precedes;
    char n_sep_by_space;
    char p_sign_posn;
    char n_sign_posn;
    char int_p_cs_precedes;
    char int_n_cs_precedes;
    char int_p_sep_by_space;
    char int_n_sep_by_space;
    char int_p_sign_posn;
    char int_n_sign_posn;
};
char* setlocale(int, const char*);
struct lconv* localeconv(void);
}
