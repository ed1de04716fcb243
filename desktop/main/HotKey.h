#pragma once
// The program-wide hot key Ctrl+Shift+Up: an X11 key grab on the root window (through xcb).
// Elsewhere (Wayland, offscreen) there is none.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>

namespace desktop {

class THotKey : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit THotKey(QObject* parent = nullptr);
  ~THotKey() override;

  // Grabs the key; false where there is no X11 display or another program holds the key.
  bool Register();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  void Pressed();

 private:
  void* connection_ = nullptr;  // xcb_connection_t*, owned by Qt
  uint32_t root_ = 0;
  uint8_t keycode_ = 0;
};

}  // namespace desktop
