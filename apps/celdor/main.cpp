#include "pos/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Celdor"));
    try {
        lumora::shell::ProgramStart::Options options;
        options.resourcesDir = qEnvironmentVariableIsSet("LUMORA_RESOURCES")
                                   ? qEnvironmentVariable("LUMORA_RESOURCES")
                                   : QStringLiteral(LUMORA_RESOURCES_DIR);
        lumora::pos::CounterStart start(std::move(options));
        start.run();
    } catch (...) {
        // The counter ends quietly whatever escapes its modal windows.
    }
    return 0;
}
