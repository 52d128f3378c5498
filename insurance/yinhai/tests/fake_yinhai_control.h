#pragma once

// The controls of our 银海 front end (fake_yinhai.cpp), for every test that drives it: the
// module's, its reports' and the uncertain trades'.

#include "insurance/tests/fake_library.h"
#include "platform/text/gbk.h"

#include <QStringList>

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

} // namespace lumora::insurance::testing
