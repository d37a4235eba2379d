// LocalDateTime for the Windows build: the local date and time from the
// system's clock, as the POSIX build writes them.

#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace anmelden {

std::string LocalDateTime() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  char text[64];
  std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u", local.wYear, local.wMonth,
                local.wDay, local.wHour, local.wMinute, local.wSecond);
  return text;
}

}  // namespace anmelden
