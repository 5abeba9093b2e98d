// Wide character classes (<wctype.h>) as ISO C declares them.
#pragma once
#include <wchar.h>

extern "C" {
typedef int wctrans_t;
typedef unsigned long wctype_t;
int iswalnum(wint_t);
int iswalpha(wint_t);
int iswblank(wint_t);
int iswcntrl(wint_t);
int iswdigit(wint_t);
int iswgraph(wint_t);
int iswlower(wint_t);
int iswprint(wint_t);
int iswpunct(wint_t);
int iswspace(wint_t);
int iswupper(wint_t);
int iswxdigit(wint_t);
// The class comes from wctype, so iswctype(c, wctype("digit")) tests what iswdigit(c) does. An
// unknown name gives class 0, which no character matches.
int iswctype(wint_t, wctype_t);
wctype_t wctype(const char*);
wint_t towlower(wint_t);
wint_t towupper(wint_t);
wint_t towctrans(wint_t, wctrans_t);
wctrans_t wctrans(const char*);
}
