#include "apps/lumora/program.h"
#include "shell/startup.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    try {
        lumora::shell::ProgramStart::Options options;
        options.resourcesDir = qEnvironmentVariableIsSet("LUMORA_RESOURCES")
                                   ? qEnvironmentVariable("LUMORA_RESOURCES")
                                   : QStringLiteral(LUMORA_RESOURCES_DIR);
        options.demonstrationSet = true;
        options.commands = lumora::app::BackOfficeCommands();
        lumora::shell::BackOfficeStart start(std::move(options));
        if (start.run() != lumora::shell::ProgramStart::Outcome::LoggedIn)
            return 0;
        return app.exec();
    } catch (...) {
        // Whatever escapes the event loop ends the program quietly.
        return 0;
    }
}
