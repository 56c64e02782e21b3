// The measure for start-up: a Qt hello-world built in the same tree with the
// same options, which shows a main window and ends once the event loop has
// run with it shown.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  QLabel label(QStringLiteral("Hello"));
  window.setCentralWidget(&label);
  window.resize(800, 600);
  window.show();
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return app.exec();
}
