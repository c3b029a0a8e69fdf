/* The second yardstick of bench/linux_footprint.sh: the window of
 * bench/minimal_xcb.c that also draws one line of Chinese text with FreeType
 * from the file the widget draws its Chinese with (WenQuanYi Micro Hei, the
 * path given as the first argument), grey-scale anti-aliased onto the
 * premultiplied image, then asleep in the event loop like an idle widget.
 * It pays what any X11 program that draws Chinese text pays: the xcb
 * connection, the FreeType library and one mapping of the font file. */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdint.h>
#include <stdlib.h>
#include <xcb/xcb.h>

enum { W = 291, H = 312 };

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
        /* White text over the premultiplied backdrop. */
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
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_visualid_t visual = 0;
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual;
       xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data);
    if (v.rem) visual = v.data->visual_id;
  }
  if (!visual) return 1;
  xcb_colormap_t colormap = xcb_generate_id(c);
  xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
  xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {0, 0, XCB_EVENT_MASK_EXPOSURE, colormap};
  xcb_create_window(c, 32, window, screen->root, 500, 300, W, H, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                    values);
  const char name[] = "MinimalXcbText";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      sizeof name - 1, name);
  const uint32_t motif[5] = {2, 0, 0, 0, 0};
  xcb_intern_atom_reply_t* hints =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 15, "_MOTIF_WM_HINTS"), NULL);
  if (hints) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, hints->atom, hints->atom, 32, 5, motif);
    free(hints);
  }
  uint32_t* pixels = malloc((size_t)W * H * 4);
  for (size_t i = 0; i < (size_t)W * H; ++i) pixels[i] = 0x80402010u;
  /* 北京 31℃~23℃ 多云转晴 */
  static const uint32_t line[] = {0x5317, 0x4EAC, ' ', '3', '1', 0x2103, '~', '2', '3', 0x2103, ' ',
                                  0x591A, 0x4E91, 0x8F6C, 0x6674, 0};
  drawLine(pixels, face, line, 10, 40);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, NULL);
  xcb_map_window(c, window);
  xcb_flush(c);
  xcb_generic_event_t* event;
  while ((event = xcb_wait_for_event(c))) {
    if ((event->response_type & 0x7F) == XCB_EXPOSE) {
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, W, H, 0, 0, 0, 32, (uint32_t)W * H * 4,
                    (const uint8_t*)pixels);
      xcb_flush(c);
    }
    free(event);
  }
  return 0;
}
