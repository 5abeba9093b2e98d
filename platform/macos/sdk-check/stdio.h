// Standard input and output (<stdio.h>) as ISO C and POSIX declare them.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

// Declares buffered streams, formatted input and output, and calls that rename or remove files.
// Streams are opaque and used through FILE pointers, and the three standard ones are library
// variables behind macros.
#define EOF (-1)
#define BUFSIZ 1024
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2
#define L_tmpnam 1024
#define FILENAME_MAX 1024

extern "C" {
typedef struct __sFILE FILE;
typedef long long fpos_t;
extern FILE* __stdinp;
extern FILE* __stdoutp;
extern FILE* __stderrp;
#define stdin __stdinp
#define stdout __stdoutp
#define stderr __stderrp

int fclose(FILE*);
int fflush(FILE*);
void setbuf(FILE*, char*);
int setvbuf(FILE*, char*, int, size_t);
int fprintf(FILE*, const char*, ...);
int fscanf(FILE*, const char*, ...);
// Returns the length the full text needs without its terminator, so a result equal to or above the
// size means truncation: "hello" into 5 bytes stores "hell" and returns 5.
int snprintf(char*, size_t, const char*, ...);
int sprintf(char*, const char*, ...);
int sscanf(const char*, const char*, ...);
int vfprintf(FILE*, const char*, va_list);
int vfscanf(FILE*, const char*, va_list);
int vsscanf(const char*, const char*, va_list);
int vsnprintf(char*, size_t, const char*, va_list);
int vsprintf(char*, const char*, va_list);
// Returns int so that EOF, -1, stays distinct from the byte 0xFF, which comes back as 255.
int fgetc(FILE*);
char* fgets(char*, int, FILE*);
int fputc(int, FILE*);
int fputs(const char*, FILE*);
int getc(FILE*);
int putc(int, FILE*);
int ungetc(int, FILE*);
// Returns the number of whole items read; a short count needs feof or ferror to tell the end from
// an error.
size_t fread(void*, size_t, size_t, FILE*);
size_t fwrite(const void*, size_t, size_t, FILE*);
int fgetpos(FILE*, fpos_t*);
int fseek(FILE*, long, int);
int fsetpos(FILE*, const fpos_t*);
long ftell(FILE*);
void rewind(FILE*);
void clearerr(FILE*);
int feof(FILE*);
int ferror(FILE*);
void perror(const char*);
FILE* fopen(const char*, const char*);
FILE* freopen(const char*, const char*, FILE*);
FILE* fdopen(int, const char*);
int fileno(FILE*);
int remove(const char*);
int rename(const char*, const char*);
int renameat(int, const char*, int, const char*);
// Darwin: swaps two paths in one step (renamex_np(2)).
#define RENAME_SWAP 0x00000002
// Makes the rename fail if the destination exists, where rename would replace it.
#define RENAME_EXCL 0x00000004
int renamex_np(const char*, const char*, unsigned int);
FILE* tmpfile(void);
char* tmpnam(char*);
int getchar(void);
char* gets(char*);
int scanf(const char*, ...);
int vscanf(const char*, va_list);
int printf(const char*, ...);
int putchar(int);
int puts(const char*);
int vprintf(const char*, va_list);
}
