#pragma once

// The controls of our 银海 front end (fake_yinhai.cpp), for every test that drives it: the
// module's, its reports' and the uncertain trades'.

#include "core/session/data_module.h"
#include "insurance/tests/fake_library.h"
#include "insurance/yinhai/yinhai.h"
#include "platform/ini/ini_file.h"
#include "platform/text/gbk.h"

#include <QStringList>
#include <QTemporaryDir>

namespace lumora::insurance::testing {

class FakeYinhai : public ScriptedFake
{
public:
    FakeYinhai() : ScriptedFake(QStringLiteral(LUMORA_FAKE_YINHAI), "fakeYinhai") { reset(); }
    // "ok", "refuse", "timeout" (code -2) or "hang" (until released).
    void script(const char *mode, const QString &output = {}, const QString &message = {})
    {
        control<void (*)(const char *, const char *, const char *)>("Script")(
            mode, text::toGbk(output).constData(), text::toGbk(message).constData());
    }
    // The file the next successful report trade writes, as GBK.
    void file(const QString &content)
    {
        const QByteArray bytes = text::toGbk(content);
        control<void (*)(const char *, int)>("ScriptFile")(bytes.constData(), int(bytes.size()));
    }
    int count() { return control<int (*)()>("Calls")(); }
    // Every call as "method|trade|input", the input decoded from GBK.
    QStringList calls()
    {
        QStringList all;
        for (const QByteArray &call : recordedCalls("Call"))
            all << text::fromGbk(call);
        return all;
    }
    // The calls after the front end's initialisation.
    QStringList callsAfterInit()
    {
        QStringList all;
        for (const QString &c : calls())
            if (!c.startsWith(QLatin1String("init|")))
                all << c;
        return all;
    }
    QByteArray rawCall(int i) { return QByteArray(control<const char *(*)(int)>("Call")(i)); }
    // The calls of one method ("call|48", "confirm", "init", ...).
    QStringList of(const QString &prefix)
    {
        QStringList found;
        for (const QString &c : calls())
            if (c.startsWith(prefix + QLatin1Char('|')))
                found << c;
        return found;
    }
};

// The adapter's settings file (yhinterface.ini) in a folder of the test's own, naming the centre,
// and the [YB] keys that point the module at it and at our fake.
class FakeYinhaiSettings
{
public:
    // False when the folder could not be made.
    bool install(const QString &centre)
    {
        if (!m_dir.isValid())
            return false;
        setCentre(centre);
        ini::IniFile &ini = *core::FormDM->DefaultIni;
        ini.WriteString(QStringLiteral("YB"), yinhai::kIniKey, filePath(QStringLiteral("yhinterface.ini")));
        ini.WriteString(QStringLiteral("YB"), yinhai::kLibraryKey, QStringLiteral(LUMORA_FAKE_YINHAI));
        return true;
    }
    void setCentre(const QString &centre)
    {
        ini::IniFile(filePath(QStringLiteral("yhinterface.ini")))
            .WriteString(QStringLiteral("readcard"), QStringLiteral("ls_yab003_cb"), centre);
    }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace lumora::insurance::testing
