#pragma once

#include "shell/main/startup.h"

// The point-of-sale program's start-up: the shared steps with "前台" and the counter's login.
namespace lumora::pos {

class CounterStart
{
public:
    explicit CounterStart(shell::ProgramStart::Options options);

    // Runs the start-up and, after a successful login, the numbered menu until it closes; the
    // counter's own windows and those of `options.commands` are registered first.
    shell::ProgramStart::Outcome run();

private:
    core::FormCommands m_commands;
    shell::ProgramStart m_start;
};

// The counter's close steps: "退出[前台]", the updater file and settings, CloseConnections.
void CounterClose();

} // namespace lumora::pos
