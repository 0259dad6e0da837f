// A browse source that calls the system itself instead of through the platform.
#include <unistd.h>
