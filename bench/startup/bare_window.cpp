// The reference for the start-up benchmark: the least a Qt program does to
// show a window of Kova's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(1280, 820);
  window.show();
  return app.exec();
}
