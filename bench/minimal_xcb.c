/* The yardstick of bench/linux_footprint.sh: one bare 291 x 312 ARGB window
 * (depth 32, its own colormap, a border pixel), no decorations, filled once
 * with a premultiplied half-transparent image through xcb_put_image, then
 * asleep in the event loop like an idle widget. */
#include <stdint.h>
#include <stdlib.h>
#include <xcb/xcb.h>

/* Takes the first visual listed at depth 32, builds the window around it, then uploads the one
   prepared image again on each Expose event. Exit code 1 means no connection or no such visual. */
int main(void) {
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
  const uint16_t w = 291, h = 312;
  xcb_colormap_t colormap = xcb_generate_id(c);
  xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
  xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {0, 0, XCB_EVENT_MASK_EXPOSURE, colormap};
  /* The values must follow the ascending bit order of the mask: back pixel, border pixel, event
     mask, colormap. Where the root has another depth, a window without its own border pixel and
     colormap is refused with BadMatch. */
  xcb_create_window(c, 32, window, screen->root, 500, 300, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                    values);
  const char name[] = "MinimalXcb";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      sizeof name - 1, name);
  const uint32_t motif[5] = {2, 0, 0, 0, 0};
  /* Waiting for the reply costs one round trip. 15 is the length of the atom's name without a
     terminator, and the reply belongs to the caller, hence the free below. */
  xcb_intern_atom_reply_t* hints =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 15, "_MOTIF_WM_HINTS"), NULL);
  if (hints) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, hints->atom, hints->atom, 32, 5, motif);
    free(hints);
  }
  uint32_t* pixels = malloc((size_t)w * h * 4);
  for (size_t i = 0; i < (size_t)w * h; ++i) pixels[i] = 0x80402010u;
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, NULL);
  xcb_map_window(c, window);
  xcb_flush(c);
  xcb_generic_event_t* event;
  while ((event = xcb_wait_for_event(c))) {
    if ((event->response_type & 0x7F) == XCB_EXPOSE) {
      /* 291 x 312 x 4 is 363168 bytes, more than the 262140 a core X11 request can hold, so this
         upload depends on the BIG-REQUESTS extension, which xcb applies itself. */
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, w, h, 0, 0, 0, 32, (uint32_t)w * h * 4,
                    (const uint8_t*)pixels);
      xcb_flush(c);
    }
    free(event);
  }
  return 0;
}
