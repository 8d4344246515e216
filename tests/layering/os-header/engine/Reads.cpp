// An engine source that reads a file with the system's own calls instead of the platform layer's.
#include <unistd.h>

long ReadSome(int fd, char* data, unsigned long size) { return read(fd, data, size); }
