// The password database (<pwd.h>) with Darwin's struct passwd.
#pragma once
#include <stddef.h>
#include <sys/types.h>

extern "C" {
// Describes one account. After getpwuid_r the strings lie in the caller's buffer, so they last
// only as long as it does; a missing user gives a null result pointer.
struct passwd {
    char* pw_name;
    char* pw_passwd;
    uid_t pw_uid;
    gid_t pw_gid;
    time_t pw_change;
    char* pw_class;
    char* pw_gecos;
    char* pw_dir;
    char* pw_shell;
    time_t pw_expire;
};
int getpwuid_r(uid_t, struct passwd*, char*, size_t, struct passwd**);
struct passwd* getpwuid(uid_t);
}
