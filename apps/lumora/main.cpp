#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Lumora"));
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
