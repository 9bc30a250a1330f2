#include "platform/sdl/sdl_real_time.h"

#include <SDL.h>
#include <sched.h>

bool requestSessionRealTime() {
  // Without the hint SDL keeps even its most urgent priority in the ordinary class.
  SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
  if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL) != 0) return false;
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}
