#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace lumora::core {

// The pulse bytes of [Public] QXSTR: choices "01".."07" by its first two characters, 04 for
// anything else.
QByteArray DrawerPulse(const QString &code);

// Kicks the cash drawer the way [Public] QXFS, QXBTL and QXSTR say: "LPTn" raw bytes to the
// parallel device, "COMn" the bytes at QXBTL's speed, "USBn" through the port library
// ([Public] PortApiLibrary, else PortApi in the program folder), "驱动" an empty job to the
// default CUPS queue through lp ([Public] LpProgram), anything else QXSTR run as a program line
// (never through a shell; empty does nothing). Failures end in a message box (caption "提示");
// an LPT or COM port that does not take the pulse within about two seconds is one of them
// ("…端口没有响应！"), so the caller is never held longer.
void OpenCashDrawer(QWidget *parent = nullptr);

} // namespace lumora::core
