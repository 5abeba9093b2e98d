// Mathematics (<math.h>) as ISO C declares it.
#pragma once

// Maps the floating-point constants, classification and quiet comparisons onto compiler builtins,
// then declares the library functions in three parallel sets: double without a suffix, float with
// f and long double with l. The macros serve the three types alike because the builtins adapt to
// their argument, while a function first converts its argument to its own type. Calling sin on a
// float therefore computes in double, and calling sinf on a double loses precision. The functions
// have C linkage, so overloads by type cannot be added inside that block.
#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define HUGE_VALL __builtin_huge_vall()
#define INFINITY __builtin_inff()
// A NaN compares unequal to itself, so x == NAN is false even when x is a NaN; isnan is the test.
#define NAN __builtin_nanf("")
#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5
// Written as a subtraction because 2147483648 does not fit an int, so -2147483648 would have type
// long. FP_ILOGBNAN has the same value, so the result of ilogb alone cannot tell zero from NaN.
#define FP_ILOGB0 (-2147483647 - 1)
#define FP_ILOGBNAN (-2147483647 - 1)
#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
// The value equals MATH_ERREXCEPT and lacks the MATH_ERRNO bit: errors show in the floating-point
// exception flags, and callers must not look to errno for them.
#define math_errhandling 2
// The builtin takes its five result codes by position: NaN, infinite, normal, subnormal, zero.
// That is not their numeric order, where FP_ZERO is 3 and FP_NORMAL is 4, so sorting the arguments
// would mislabel values.
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define signbit(x) __builtin_signbit(x)
#define isfinite(x) __builtin_isfinite(x)
#define isinf(x) __builtin_isinf(x)
#define isnan(x) __builtin_isnan(x)
#define isnormal(x) __builtin_isnormal(x)
// With a NaN operand the comparisons from here to islessgreater give false, and isunordered gives
// true. Unlike the < and > operators, they raise no invalid exception for a quiet NaN.
#define isgreater(x, y) __builtin_isgreater(x, y)
#define isgreaterequal(x, y) __builtin_isgreaterequal(x, y)
#define isless(x, y) __builtin_isless(x, y)
#define islessequal(x, y) __builtin_islessequal(x, y)
#define islessgreater(x, y) __builtin_islessgreater(x, y)
#define isunordered(x, y) __builtin_isunordered(x, y)

extern "C" {
typedef float float_t;
typedef double double_t;
double acos(double);
double acosh(double);
double asin(double);
double asinh(double);
double atan(double);
double atanh(double);
double cbrt(double);
double ceil(double);
double cos(double);
double cosh(double);
double erf(double);
double erfc(double);
double exp(double);
double exp2(double);
double expm1(double);
double fabs(double);
double floor(double);
double lgamma(double);
double log(double);
double log10(double);
double log1p(double);
double log2(double);
double logb(double);
double nearbyint(double);
double rint(double);
// Halves go away from zero whatever the rounding mode is: round(2.5) is 3, while rint(2.5) is 2
// under FE_TONEAREST.
double round(double);
double sin(double);
double sinh(double);
double sqrt(double);
double tan(double);
double tanh(double);
double tgamma(double);
double trunc(double);
double atan2(double, double);
double copysign(double, double);
double fdim(double, double);
// If just one operand is a NaN, the other is returned, so a NaN can vanish here; fmin does the
// same.
double fmax(double, double);
double fmin(double, double);
double fmod(double, double);
double hypot(double, double);
double nextafter(double, double);
double pow(double, double);
// Rounds the quotient to the nearest integer where fmod truncates it, so the signs can differ:
// remainder(5, 3) is 5 - 2 * 3 = -1, and fmod(5, 3) is 2.
double remainder(double, double);
double fma(double, double, double);
// Splits a value into a fraction of magnitude in [0.5, 1) and a power of two stored through the
// pointer: 8 gives 0.5 and 4, since 0.5 * 2^4 = 8.
double frexp(double, int*);
int ilogb(double);
double ldexp(double, int);
long long llrint(double);
long long llround(double);
long lrint(double);
long lround(double);
double modf(double, double*);
double nan(const char*);
double nexttoward(double, long double);
double remquo(double, double, int*);
double scalbln(double, long);
double scalbn(double, int);
float acosf(float);
float acoshf(float);
float asinf(float);
float asinhf(float);
float atanf(float);
float atanhf(float);
float cbrtf(float);
float ceilf(float);
float cosf(float);
float coshf(float);
float erff(float);
float erfcf(float);
float expf(float);
float exp2f(float);
float expm1f(float);
float fabsf(float);
float floorf(float);
float lgammaf(float);
float logf(float);
float log10f(float);
float log1pf(float);
float log2f(float);
float logbf(float);
float nearbyintf(float);
float rintf(float);
float roundf(float);
float sinf(float);
float sinhf(float);
float sqrtf(float);
float tanf(float);
float tanhf(float);
float tgammaf(float);
float truncf(float);
float atan2f(float, float);
float copysignf(float, float);
float fdimf(float, float);
float fmaxf(float, float);
float fminf(float, float);
float fmodf(float, float);
float hypotf(float, float);
float nextafterf(float, float);
float powf(float, float);
float remainderf(float, float);
float fmaf(float, float, float);
float frexpf(float, int*);
int ilogbf(float);
float ldexpf(float, int);
long long llrintf(float);
long long llroundf(float);
long lrintf(float);
long lroundf(float);
float modff(float, float*);
float nanf(const char*);
float nexttowardf(float, long double);
float remquof(float, float, int*);
float scalblnf(float, long);
float scalbnf(float, int);
long double acosl(long double);
long double acoshl(long double);
long double asinl(long double);
long double asinhl(long double);
long double atanl(long double);
long double atanhl(long double);
long double cbrtl(long double);
long double ceill(long double);
long double cosl(long double);
long double coshl(long double);
long double erfl(long double);
long double erfcl(long double);
long double expl(long double);
long double exp2l(long double);
long double expm1l(long double);
long double fabsl(long double);
long double floorl(long double);
long double lgammal(long double);
long double logl(long double);
long double log10l(long double);
long double log1pl(long double);
long double log2l(long double);
long double logbl(long double);
long double nearbyintl(long double);
long double rintl(long double);
long double roundl(long double);
long double sinl(long double);
long double sinhl(long double);
long double sqrtl(long double);
long double tanl(long double);
long double tanhl(long double);
long double tgammal(long double);
long double truncl(long double);
long double atan2l(long double, long double);
long double copysignl(long double, long double);
long double fdiml(long double, long double);
long double fmaxl(long double, long double);
long double fminl(long double, long double);
long double fmodl(long double, long double);
long double hypotl(long double, long double);
long double nextafterl(long double, long double);
long double powl(long double, long double);
long double remainderl(long double, long double);
long double fmal(long double, long double, long double);
long double frexpl(long double, int*);
int ilogbl(long double);
long double ldexpl(long double, int);
long long llrintl(long double);
long long llroundl(long double);
long lrintl(long double);
long lroundl(long double);
long double modfl(long double, long double*);
long double nanl(const char*);
long double nexttowardl(long double, long double);
long double remquol(long double, long double, int*);
long double scalblnl(long double, long);
long double scalbnl(long double, int);
}
