// The floating-point environment (<fenv.h>) as ISO C declares it.
#pragma once

// Controls rounding and exception flags in an environment held as two 64-bit words. The rounding
// values use bits 22 and 23 alone, so FE_TOWARDZERO equals FE_UPWARD | FE_DOWNWARD.
#define FE_TONEAREST 0x00000000
#define FE_UPWARD 0x00400000
#define FE_DOWNWARD 0x00800000
#define FE_TOWARDZERO 0x00C00000
#define FE_ALL_EXCEPT 0x9f

extern "C" {
typedef struct {
    unsigned long long __fpsr;
    unsigned long long __fpcr;
} fenv_t;
typedef unsigned short fexcept_t;
int feclearexcept(int);
int fegetexceptflag(fexcept_t*, int);
int feraiseexcept(int);
int fesetexceptflag(const fexcept_t*, int);
int fetestexcept(int);
int fegetround(void);
int fesetround(int);
int fegetenv(fenv_t*);
int feholdexcept(fenv_t*);
int fesetenv(const fenv_t*);
int feupdateenv(const fenv_t*);
}
