/* The timer strobe a Linux user would write, for the guest rows of the benchmark: D0 of a
 * ppdev port flashed at absolute CLOCK_MONOTONIC deadlines counted from the first edge, each
 * waited out asleep to 200 us before it and spun the rest, in SCHED_FIFO where granted.
 *
 *   lumitakt-guest-strobe DEVICE HZ DUTY_PERCENT SECONDS
 *
 * Linked statically, so that a guest needs nothing but this file. Leaves D0 at 0. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static const int64_t spin_ns = 200000;

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* Asleep until the spin's start, then spinning: a wake-up's lateness up to 200 us never
 * reaches the edge. */
static void wait_until(int64_t deadline) {
  int64_t wake = deadline - spin_ns;
  struct timespec t = {(time_t)(wake / 1000000000), (long)(wake % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) {
  }
  while (now_ns() < deadline) {
  }
}

static void write_data(int port, unsigned char value) {
  if (ioctl(port, PPWDATA, &value) != 0) {
    perror("PPWDATA");
    exit(1);
  }
}

/* Says which class the edges run in, as the program's own timing line does. */
static void offer_real_time(void) {
  struct sched_param param = {.sched_priority = 10};
  if (sched_setscheduler(0, SCHED_FIFO, &param) == 0)
    fprintf(stderr, "guest strobe: timing: real-time (SCHED_FIFO priority 10)\n");
  else
    fprintf(stderr, "guest strobe: timing: ordinary class (%s)\n", strerror(errno));
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s DEVICE HZ DUTY_PERCENT SECONDS\n", argv[0]);
    return 2;
  }
  double hz = atof(argv[2]), duty = atof(argv[3]), seconds = atof(argv[4]);
  if (hz <= 0 || duty <= 0 || duty > 100 || seconds <= 0) {
    fprintf(stderr, "%s: bad rate, duty or length\n", argv[0]);
    return 2;
  }
  int port = open(argv[1], O_RDWR);
  if (port < 0 || ioctl(port, PPEXCL) != 0 || ioctl(port, PPCLAIM) != 0) {
    perror(argv[1]);
    return 1;
  }
  prctl(PR_SET_TIMERSLACK, 1UL);
  offer_real_time();
  int64_t period = (int64_t)(1e9 / hz + 0.5);
  int64_t lit = (int64_t)(period * duty / 100 + 0.5);
  int64_t periods = (int64_t)(seconds * hz + 0.5);
  /* Deadlines from the first edge, never from a wake-up, so lateness never piles up. */
  int64_t start = now_ns() + 10000000;
  for (int64_t n = 0; n < periods; n++) {
    int64_t rise = start + n * period;
    wait_until(rise);
    write_data(port, 1);
    wait_until(rise + lit);
    write_data(port, 0);
  }
  wait_until(start + periods * period);
  write_data(port, 0);
  ioctl(port, PPRELEASE);
  close(port);
  return 0;
}
