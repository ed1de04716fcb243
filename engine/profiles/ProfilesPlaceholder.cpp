// Task profiles and the helpers shared by the engine and the desktop program.
