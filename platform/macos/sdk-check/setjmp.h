// Non-local jumps (<setjmp.h>) as ISO C declares them; arm64 Darwin's buffer size.
#pragma once

extern "C" {
typedef int jmp_buf[48];
int setjmp(jmp_buf);
[[noreturn]] void longjmp(jmp_buf, int);
}
