/* The Wayland end-to-end tests' pointer (tests/e2e-linux/run_wayland.sh): a
 * virtual pointer (wlr-virtual-pointer) driven by the arguments, in order:
 *   move X Y    to (X, Y) of an output of W x H logical pixels (-s W H first)
 *   press | release   the left button
 *   wait MS
 * The device lives while the helper runs: a drag is one call. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* r, uint32_t name, const char* interface,
                   uint32_t version) {
  if (!strcmp(interface, wl_seat_interface.name) && !seat)
    seat = wl_registry_bind(r, name, &wl_seat_interface, 1);
  else if (!strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name))
    manager = wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}
static void globalRemove(void* data, struct wl_registry* r, uint32_t name) {}
static const struct wl_registry_listener listener = {global, globalRemove};

static uint32_t now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) return 1;
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!manager) {
    fprintf(stderr, "wlpointer: no zwlr_virtual_pointer_manager_v1\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  usleep(200000); /* the seat tells its clients of the new pointer */
  unsigned width = 1280, height = 800;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "-s") && i + 2 < argc) {
      width = (unsigned)atoi(argv[i + 1]);
      height = (unsigned)atoi(argv[i + 2]);
      i += 2;
    } else if (!strcmp(argv[i], "move") && i + 2 < argc) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), (unsigned)atoi(argv[i + 1]),
                                              (unsigned)atoi(argv[i + 2]), width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
      i += 2;
    } else if (!strcmp(argv[i], "press") || !strcmp(argv[i], "release")) {
      zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT,
                                     !strcmp(argv[i], "press") ? WL_POINTER_BUTTON_STATE_PRESSED
                                                               : WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (!strcmp(argv[i], "wait") && i + 1 < argc) {
      wl_display_roundtrip(display);
      usleep((useconds_t)atoi(argv[i + 1]) * 1000);
      i += 1;
      continue;
    }
    wl_display_roundtrip(display);
    usleep(50000);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
