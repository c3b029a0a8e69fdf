/* The Wayland yardstick of bench/wayland_footprint.sh: what
 * bench/minimal_xcb_text.c is for X11, as a Wayland client. One layer
 * surface on the bottom layer (as the widget's), 291 x 312, one shared-memory
 * buffer with one line of Chinese drawn by FreeType from the file the widget
 * draws its Chinese with (the path given as the first argument), then asleep
 * in the event loop like an idle widget. It pays what any Wayland program
 * that draws Chinese text pays: libwayland-client, the FreeType library, one
 * mapping of the font file and the buffer. The layer-shell glue is built by
 * the script from the program's own protocol definition. */
#define _GNU_SOURCE
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client.h"

enum { W = 291, H = 312 };

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct zwlr_layer_shell_v1* layerShell;
static int configured;

static void global(void* data, struct wl_registry* r, uint32_t name, const char* interface,
                   uint32_t version) {
  if (!strcmp(interface, wl_compositor_interface.name))
    compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
  else if (!strcmp(interface, wl_shm_interface.name))
    shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
  else if (!strcmp(interface, zwlr_layer_shell_v1_interface.name))
    layerShell = wl_registry_bind(r, name, &zwlr_layer_shell_v1_interface, 1);
}
static void globalRemove(void* data, struct wl_registry* r, uint32_t name) {}
static const struct wl_registry_listener registryListener = {global, globalRemove};

static void configure(void* data, struct zwlr_layer_surface_v1* s, uint32_t serial, uint32_t w,
                      uint32_t h) {
  zwlr_layer_surface_v1_ack_configure(s, serial);
  configured = 1;
}
static void closed(void* data, struct zwlr_layer_surface_v1* s) { exit(0); }
static const struct zwlr_layer_surface_v1_listener layerListener = {configure, closed};

static void drawLine(uint32_t* pixels, FT_Face face, const uint32_t* text, int x, int baseline) {
  for (; *text; ++text) {
    if (FT_Load_Char(face, *text, FT_LOAD_RENDER)) continue;
    const FT_Bitmap* b = &face->glyph->bitmap;
    const int left = x + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
    for (unsigned row = 0; row < b->rows; ++row)
      for (unsigned col = 0; col < b->width; ++col) {
        const int px = left + (int)col, py = top + (int)row;
        if (px < 0 || py < 0 || px >= W || py >= H) continue;
        const uint32_t a = b->buffer[row * (unsigned)b->pitch + col];
        const uint32_t under = pixels[py * W + px];
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t c = (under >> shift) & 0xFF;
          out |= ((255 * a + c * (255 - a)) / 255) << shift;
        }
        pixels[py * W + px] = out;
      }
    x += (int)(face->glyph->advance.x >> 6);
  }
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) return 1;
  FT_Set_Pixel_Sizes(face, 0, 16);
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) return 1;
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, NULL);
  wl_display_roundtrip(display);
  if (!compositor || !shm || !layerShell) return 1;
  struct wl_surface* surface = wl_compositor_create_surface(compositor);
  struct zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
      layerShell, surface, NULL, ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM, "minimal");
  zwlr_layer_surface_v1_add_listener(layer, &layerListener, NULL);
  zwlr_layer_surface_v1_set_size(layer, W, H);
  zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
  zwlr_layer_surface_v1_set_margin(layer, 300, 0, 0, 100);
  wl_surface_commit(surface);
  while (!configured && wl_display_dispatch(display) >= 0) {
  }
  const int fd = memfd_create("minimal", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)W * H * 4) != 0) return 1;
  uint32_t* pixels = mmap(NULL, (size_t)W * H * 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return 1;
  for (size_t i = 0; i < (size_t)W * H; ++i) pixels[i] = 0x80402010u;
  /* 北京 31℃~23℃ 多云转晴 */
  static const uint32_t line[] = {0x5317, 0x4EAC, ' ', '3', '1', 0x2103, '~', '2', '3', 0x2103, ' ',
                                  0x591A, 0x4E91, 0x8F6C, 0x6674, 0};
  drawLine(pixels, face, line, 10, 40);
  struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, W * H * 4);
  struct wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, W, H, W * 4, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_damage(surface, 0, 0, W, H);
  wl_surface_commit(surface);
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
