#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Celdor"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Celdor"));
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
