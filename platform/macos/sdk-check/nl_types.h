// Message catalogues (<nl_types.h>) as POSIX declares them.
#pragma once

#define NL_CAT_LOCALE 1

extern "C" {
typedef struct __nl_cat_d* nl_catd;
typedef int nl_item;
nl_catd catopen(const char*, int);
char* catgets(nl_catd, int, int, const char*);
int catclose(nl_catd);
}
