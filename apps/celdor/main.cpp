#include "apps/celdor/program.h"
#include "platform/ui/application.h"
#include "pos/startup.h"

#include <exception>

int main(int argc, char *argv[])
{
    // Errors of the counter's handlers end in the application's error box; the counter goes on.
    lumora::ui::LumoraApplication app(argc, argv);
    lumora::ui::LumoraApplication::setApplicationName(QStringLiteral("Celdor"));
    try {
        lumora::shell::ProgramStart::Options options;
        options.resourcesDir = qEnvironmentVariableIsSet("LUMORA_RESOURCES")
                                   ? qEnvironmentVariable("LUMORA_RESOURCES")
                                   : QStringLiteral(LUMORA_RESOURCES_DIR);
        options.demonstrationSet = true;
        options.commands = lumora::app::PointOfSaleCommands();
        lumora::pos::CounterStart start(std::move(options));
        start.run();
    } catch (...) {
        // Only the start itself fails here; it is said before the counter ends.
        const QString text = lumora::ui::LumoraApplication::ErrorText(std::current_exception());
        if (!text.isEmpty())
            lumora::ui::LumoraApplication::ShowError(text);
        return 1;
    }
    return 0;
}
