#pragma once

// The controls of our bargain-style front end (fake_bargain.cpp), for the 中软 module's tests and
// the uncertain trades'.

#include "core/session/data_module.h"
#include "core/session/insurance.h"
#include "core/session/session.h"
#include "insurance/chinasoft/chinasoft_module.h"
#include "insurance/front_end.h"
#include "insurance/tests/fake_library.h"
#include "platform/text/gbk.h"

#include <QStringList>

namespace lumora::insurance::testing {

// Our bargain-style front end, loaded by the path the module finds it by.
class FakeBargain : public ScriptedFake
{
public:
    FakeBargain() : ScriptedFake(QStringLiteral(LUMORA_FAKE_CHINASOFT), "fakeBargain") { reset(); }
    void script(const char *mode, const QString &answer = {})
    {
        control<void (*)(const char *, const char *)>("Script")(mode, ToFrontEnd(answer).constData());
    }
    void initResult(int r) { control<void (*)(int)>("InitResult")(r); }
    int inits() { return control<int (*)()>("Inits")(); }
    int closes() { return control<int (*)()>("Closes")(); }
    // The applies as "op<TAB>request" (the init left out), read back from the GBK the front end got.
    QStringList applies()
    {
        QStringList out;
        for (const QByteArray &a : bytes())
            out << text::fromGbk(a);
        return out;
    }
    // Every call, the init's "init<TAB>institution|password" included.
    QList<QByteArray> calls() { return recordedCalls("Call"); }
    QList<QByteArray> bytes()
    {
        QList<QByteArray> out;
        for (const QByteArray &call : recordedCalls("Call"))
            if (!call.startsWith("init\t"))
                out << call;
        return out;
    }
    QStringList ops()
    {
        QStringList out;
        for (const QByteArray &a : bytes())
            out << QString::fromLatin1(a.left(a.indexOf('\t')));
        return out;
    }
};


// The 中软 module on our fake: its library and password, institution H001; the vendor registered
// and no card read yet.
inline void UseFakeBargain()
{
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("ChinaSoftLibrary"),
                                          QStringLiteral(LUMORA_FAKE_CHINASOFT));
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("Password"), QStringLiteral("pw"));
    core::Settings().YbUserId = QStringLiteral("H001");
    core::Settings().YbInterfaceType = QStringLiteral("中软");
    core::InsuredPerson() = {};
    RegisterChinaSoft();
}

} // namespace lumora::insurance::testing
