// Transfer protocols behind one transport interface.
