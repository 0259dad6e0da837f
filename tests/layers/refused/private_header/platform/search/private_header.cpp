// A search source that reaches into storage's own header.
#include "platform/storage/store.h"
