#include "apps/lumora/program.h"
#include "platform/ui/application.h"
#include "shell/main/startup.h"

#include <exception>

int main(int argc, char *argv[])
{
    // Errors of event handlers end in the application's error box; the program goes on.
    lumora::ui::LumoraApplication app(argc, argv);
    lumora::ui::LumoraApplication::setApplicationName(QStringLiteral("Lumora"));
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
        // Only the start itself fails here; it is said before the program ends.
        const QString text = lumora::ui::LumoraApplication::ErrorText(std::current_exception());
        if (!text.isEmpty())
            lumora::ui::LumoraApplication::ShowError(text);
        return 1;
    }
}
