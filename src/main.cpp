#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setWindowTitle("Kova");
  w.resize(1280, 820);
  w.setMinimumSize(640, 420);
  w.show();
  return app.exec();
}
