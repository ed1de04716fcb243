// The engine library's one exported function, called by the platform loader with attach
// when the library is loaded and with detach before it is unloaded.
extern "C" __attribute__((visibility("default"))) int QuilCoreEntry(int attach) {
  (void)attach;
  return 1;
}
