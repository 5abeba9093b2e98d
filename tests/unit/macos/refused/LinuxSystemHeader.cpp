// Refused: a header of the Linux system; the build machine's own headers are out of reach.
#include <sys/inotify.h>
