// The steady clock on Windows: the tick count since start-up, which no one can set.
#include "platform/clock.h"

#include <windows.h>

uint64_t monotonic_ms()
{
    return GetTickCount64();
}
