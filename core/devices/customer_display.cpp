/*
 * Builds the byte strings a pole display gets for an amount and a mode, and drives one display
 * over a serial port. CustomerDisplayBytes and CustomerDisplayBaud choose by model name alone:
 * open() uses the speed, and send() builds its bytes with the model that open() stored. A failed
 * write drops the port, and later sends then do nothing and return true until open() succeeds
 * again.
 */
#include "core/devices/customer_display.h"

#include "core/dm.h"
#include "core/figures/numeric.h"

namespace lumora::core {

namespace {

const QLatin1String ledModels("DIY PD-LED8,VT-LED8CV,HK-VC110");
const QLatin1String lanpos("LANPOS IC-851");

QByteArray esc(const char *rest, int size)
{
    return QByteArray("\x1B", 1) + QByteArray(rest, size);
}

QByteArray amountLine(double amount)
{
    // Trimming comes before right(8), so padding blanks take none of the eight places sent.
    const QByteArray text = FormatNumber(12, 2, true, amount).trimmed().toLatin1().right(8);
    return esc("QA", 2) + text + '\r';
}

} // namespace

QByteArray CustomerDisplayBytes(const QString &model, int mode, double amount)
{
    // contains() is true for an empty string, so an empty model has to be ruled out first.
    if (!model.isEmpty() && QString(ledModels).contains(model)) {
        switch (mode) {
        case 2: return amountLine(amount) + esc("s2", 2);
        case 3: return amountLine(amount) + esc("s3", 2);
        case 4: return amountLine(amount) + esc("s4", 2);
        case 5: return QByteArray("\x0C", 1);
        default: return amountLine(amount);
        }
    }
    if (model == lanpos) {
        // The model lights its "total" and "change" lamps by number, each switched separately.
        const auto lamp = [](char which, char on) { return QByteArray("\x1B\x0C\x1B\x73", 4) + which + on; };
        // Total lights lamp 2 and puts out lamp 5, change does the reverse, so the two are never
        // left lit together.
        if (mode == 2)
            return lamp(2, 1) + lamp(5, 0) + amountLine(amount);
        if (mode == 4)
            return lamp(5, 1) + lamp(2, 0) + amountLine(amount);
        return amountLine(amount);
    }
    return {};
}

int CustomerDisplayBaud(const QString &model)
{
    if (model.isEmpty())
        return 0;
    // HK-VC110 shares the byte format of these two models but not their speed.
    if (QStringLiteral("DIY PD-LED8,VT-LED8CV").contains(model))
        return 2400;
    if (QStringLiteral("LANPOS IC-851,HK-VC110").contains(model))
        return 9600;
    return 0;
}

devices::PortSetting PublicPortSetting()
{
    // FormDM is looked up at each call, not captured; without it every key reads as empty.
    return [](const QString &key) {
        return FormDM && FormDM->DefaultIni ? FormDM->DefaultIni->ReadString(QStringLiteral("Public"), key) : QString();
    };
}

bool CustomerDisplay::open(const QString &model, const QString &port, QString *error)
{
    if (model.isEmpty() || port.isEmpty() || isOpen())
        return true;
    // The port is named by its number, the last character.
    const QString name = QStringLiteral("COM") + port.right(1);
    auto p = devices::MakeSerialPort(PublicPortSetting());
    if (!p->open(name, CustomerDisplayBaud(model))) {
        if (error)
            *error = QStringLiteral("打开") + port + QStringLiteral("端口(顾显)失败！");
        return false;
    }
    // The members are set only once the port is open, so a failed open leaves the object as it
    // was.
    m_model = model;
    m_portName = port;
    m_port = std::move(p);
    return true;
}

bool CustomerDisplay::send(int mode, double amount, QString *error)
{
    if (!isOpen())
        return true;
    const QByteArray bytes = CustomerDisplayBytes(m_model, mode, amount);
    if (bytes.isEmpty() || m_port->write(bytes))
        return true;
    // A display that stops taking bytes must not stop the sale; the counter goes on without it.
    if (error)
        *error = m_portName + QStringLiteral("端口(顾显)没有响应！");
    // Comes after the message is built, since reset() clears m_portName.
    reset();
    return false;
}

void CustomerDisplay::reset()
{
    if (m_port)
        m_port->close();
    m_port.reset();
    m_model.clear();
    m_portName.clear();
}

} // namespace lumora::core
