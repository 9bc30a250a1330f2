/*
 * Asks for real-time scheduling of one thread over a private system bus connection, blocking until
 * the reply. Two properties are read first: the highest priority on offer, which caps the request,
 * and the CPU time bound, which the process's own limit must meet before the grant is asked for. A
 * missing bus or service yields an empty answer; other failures carry a text.
 */
#include "platform/session/realtime_kit.h"

#include <sys/resource.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* object = "/org/freedesktop/RealtimeKit1";
// The request's own thread waits this long, so that a grant that comes after the program
// stopped waiting is still seen (and undone) when it comes.
constexpr std::uint64_t callMicroseconds = 120'000'000;

bool absent(const sd_bus_error& error) {
  return sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
         sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

// sd-bus returns a negative errno, so `-result` gives strerror its code when the error has no
// message.
SessionAnswer refused(const sd_bus_error& error, int result) {
  if (absent(error)) return {};
  return {false, error.message != nullptr ? error.message : std::strerror(-result)};
}

// RealtimeKit grants nothing to a process whose RLIMIT_RTTIME is above its own bound.
void keepRealTimeCpuWithin(std::int64_t microseconds) {
  rlimit limit{};
  if (microseconds <= 0 || getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
  const rlim_t bound = static_cast<rlim_t>(microseconds);
  // A hard limit already within the bound stays: without privilege it could not be raised again.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= bound) return;
  limit.rlim_max = bound;
  // setrlimit rejects a soft limit above the hard one, so both come down together.
  limit.rlim_cur = std::min(limit.rlim_cur, bound);
  setrlimit(RLIMIT_RTTIME, &limit);
}

SessionAnswer ask(sd_bus* bus, pid_t thread) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::int32_t highest = 0;
  int result = sd_bus_get_property_trivial(bus, service, object, service, "MaxRealtimePriority",
                                           &error, 'i', &highest);
  if (result < 0) {
    SessionAnswer answer = refused(error, result);
    sd_bus_error_free(&error);
    return answer;
  }
  std::int64_t rtTimeMax = 0;
  result = sd_bus_get_property_trivial(bus, service, object, service, "RTTimeUSecMax", &error, 'x',
                                       &rtTimeMax);
  sd_bus_error_free(&error);
  // If this read failed, the limits stay as they are and the grant is still requested.
  if (result >= 0) keepRealTimeCpuWithin(rtTimeMax);
  // Clamped while signed: a maximum of -1 becomes 1, not a huge unsigned number.
  const auto priority = static_cast<std::uint32_t>(std::clamp(highest, 1, pulsePriority));
  result = sd_bus_call_method(bus, service, object, service, "MakeThreadRealtime", &error, nullptr,
                              "tu", static_cast<std::uint64_t>(thread), priority);
  SessionAnswer answer = result >= 0 ? SessionAnswer{true, ""} : refused(error, result);
  sd_bus_error_free(&error);
  return answer;
}

}  // namespace

SessionAnswer requestRealtimeKit(pid_t thread) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return {};
  sd_bus_set_method_call_timeout(bus, callMicroseconds);
  SessionAnswer answer = ask(bus, thread);
  sd_bus_flush_close_unref(bus);
  return answer;
}
