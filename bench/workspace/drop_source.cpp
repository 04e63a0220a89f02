// A drag source for the window walks: a small window titled "kova-drop-source" at X,Y that starts
// a drag of FILE's bytes, unchanged, as MIME type TYPE when it is pressed; the pointer then carries
// the drag (xdotool through XTEST) to the window under test. Exits once the drag ended.
//
//   bench_drop_source FILE TYPE X Y &   # then: mousemove into it, mousedown, mousemove, mouseup
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class DropSource : public QWidget {
 public:
  DropSource(QByteArray bytes, QString type) : bytes_(std::move(bytes)), type_(std::move(type)) {}

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(type_, bytes_);
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::CopyAction);
    std::printf("drag ended: %d\n", static_cast<int>(done));
    std::fflush(stdout);
    QApplication::quit();
  }

 private:
  QByteArray bytes_;
  QString type_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FILE TYPE X Y\n", argv[0]);
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  DropSource source(file.readAll(), QString::fromLatin1(argv[2]));
  source.setWindowTitle("kova-drop-source");
  source.setGeometry(std::atoi(argv[3]), std::atoi(argv[4]), 160, 120);
  source.show();
  return app.exec();
}
