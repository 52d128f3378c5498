#include "pos/startup.h"

#include "core/dm.h"
#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "core/figures/numbering.h"

namespace lumora::pos {

CounterStart::CounterStart(shell::ProgramStart::Options options)
    : m_start([&options] {
          options.programPart = QStringLiteral("前台");
          options.counter = true;
          return std::move(options);
      }())
{
}

shell::ProgramStart::Outcome CounterStart::run()
{
    const shell::ProgramStart::Outcome outcome = m_start.run();
    if (outcome != shell::ProgramStart::Outcome::LoggedIn)
        return outcome;
    core::CreateInsuranceModule();
    core::WriteSystemLog(QStringLiteral("进入[前台]"));
    core::ShowMsgBox(nullptr, QStringLiteral("前台销售菜单尚未提供，程序将退出。"), QStringLiteral("提示"),
                     core::MB_OK | core::MB_ICONINFORMATION);
    CounterClose();
    return outcome;
}

void CounterClose()
{
    core::WriteSystemLog(QStringLiteral("退出[前台]"));
    shell::WriteUpdaterFileAndSettings(false);
    core::CloseConnections();
}

} // namespace lumora::pos
