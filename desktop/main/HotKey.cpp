/*
 * Grabs Ctrl+Shift+Up on the X11 root window and turns its key presses into the Pressed signal.
 * Register finds the keycode, grabs it once for each lock combination and installs the object as a
 * native event filter, through which the presses then arrive. A non-zero keycode_ records that
 * this was done and tells the destructor to undo it.
 */
#include "desktop/main/HotKey.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

namespace desktop {
namespace {

constexpr uint32_t kKeysymUp = 0xFF52;
constexpr uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
// Caps Lock and Num Lock must not keep the key from working: each combination is grabbed.
constexpr uint16_t kIgnoredLocks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The reply is one flat table with perCode keysyms for each keycode, starting at the lowest. With
// a lowest keycode of 8 and 7 keysyms each, a match at index 721 is code 103, so keycode 111. X
// keycodes start at 8, which leaves 0 free to mean "not found".
uint8_t KeycodeOf(xcb_connection_t* connection, uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const uint8_t first = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  xcb_get_keyboard_mapping_reply_t* reply =
      xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
  if (!reply) return 0;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
  const int perCode = reply->keysyms_per_keycode;
  uint8_t found = 0;
  for (int code = 0; code < count && !found; ++code)
    for (int i = 0; i < perCode; ++i)
      if (keysyms[code * perCode + i] == keysym) {
        found = static_cast<uint8_t>(first + code);
        break;
      }
  std::free(reply);
  return found;
}

}  // namespace

THotKey::THotKey(QObject* parent) : QObject(parent) {}

THotKey::~THotKey() {
  if (!keycode_) return;
  auto* connection = static_cast<xcb_connection_t*>(connection_);
  for (uint16_t locks : kIgnoredLocks) xcb_ungrab_key(connection, keycode_, root_, kModifiers | locks);
  // Requests are buffered by xcb; the flush sends the releases now.
  xcb_flush(connection);
  qApp->removeNativeEventFilter(this);
}

bool THotKey::Register() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  auto* connection = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const uint8_t keycode = screen ? KeycodeOf(connection, kKeysymUp) : 0;
  if (!keycode) return false;
  bool grabbed = true;
  for (uint16_t locks : kIgnoredLocks) {
    // The checked form waits for the server's verdict, so a refused grab shows up here and not
    // later as an error in the event queue.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_grab_key_checked(connection, 1, screen->root, kModifiers | locks, keycode,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error) {
      grabbed = false;  // another program holds the key
      std::free(error);
    }
  }
  // Kept even when a grab was refused: the combinations that were granted still work, and the
  // destructor releases them.
  connection_ = connection;
  root_ = screen->root;
  keycode_ = keycode;
  qApp->installNativeEventFilter(this);
  return grabbed;
}

bool THotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
  // Masking leaves the lock bits out: Ctrl (4), Shift (1) and Caps Lock (2) give state 7, and 7 &
  // 5 is 5, a match.
  if (key->detail != keycode_ || key->event != root_ || (key->state & kModifiers) != kModifiers) return false;
  emit Pressed();
  return true;
}

}  // namespace desktop
