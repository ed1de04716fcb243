#include <QApplication>
#include <QMainWindow>
#include <string_view>

#include "desktop/languages/LangEditU.h"

int main(int argc, char** argv) {
  // The language editor runs on its own, also beside a running desktop program.
  if (argc > 0 && std::string_view(argv[argc - 1]) == "-langedit") return languages::RunLanguageEditor(argc, argv);
  QApplication app(argc, argv);
  QMainWindow window;
  window.setObjectName("Main");
  window.setWindowTitle("Quillbeck");
  window.resize(800, 500);
  window.show();
  return app.exec();
}
