/* What the native end-to-end tests ask of the X server beyond xdotool:
 *   xsend showing-desktop 1|0  the "show desktop" request of a pager or panel
 *   xsend compositor           exit status 0 when a compositor runs (an owner
 *                              of _NET_WM_CM_S0)
 *   xsend keys-down            the keycodes the server holds down, one a line */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

int main(int argc, char** argv) {
  const int showing = argc == 3 && strcmp(argv[1], "showing-desktop") == 0;
  const int keys = argc == 2 && strcmp(argv[1], "keys-down") == 0;
  if (!showing && !keys && !(argc == 2 && strcmp(argv[1], "compositor") == 0)) {
    fprintf(stderr, "usage: xsend showing-desktop 1|0 | xsend compositor | xsend keys-down\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 1;
  if (keys) {
    xcb_query_keymap_reply_t* map = xcb_query_keymap_reply(c, xcb_query_keymap(c), NULL);
    if (!map) return 1;
    for (int code = 8; code < 256; ++code)
      if (map->keys[code / 8] & (1u << (code % 8))) printf("%d\n", code);
    free(map);
    xcb_disconnect(c);
    return 0;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!showing) {
    const char cm[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof cm - 1, cm), NULL);
    xcb_get_selection_owner_reply_t* owner =
        a ? xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a->atom), NULL) : NULL;
    const int found = owner && owner->owner != XCB_NONE;
    free(owner);
    free(a);
    xcb_disconnect(c);
    return found ? 0 : 1;
  }
  const char name[] = "_NET_SHOWING_DESKTOP";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), NULL);
  if (!atom) return 1;
  xcb_client_message_event_t message;
  memset(&message, 0, sizeof message);
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = screen->root;
  message.type = atom->atom;
  message.data.data32[0] = (uint32_t)atoi(argv[2]);
  xcb_send_event(c, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 (const char*)&message);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
  free(atom);
  xcb_disconnect(c);
  return 0;
}
