#pragma once

#include "shell/startup.h"

// The point-of-sale program's start-up: the shared steps with "前台" and the counter's login.
namespace lumora::pos {

class CounterStart
{
public:
    explicit CounterStart(shell::ProgramStart::Options options);

    // Runs the start-up and, after a successful login, the counter's session to its close. The
    // counter menu is not built yet: the operator is told so and the session ends at once.
    shell::ProgramStart::Outcome run();

private:
    shell::ProgramStart m_start;
};

// The counter's close steps: "退出[前台]", the updater file and settings, CloseConnections.
void CounterClose();

} // namespace lumora::pos
