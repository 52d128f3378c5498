#pragma once

// The controls of our "东软" front end (fake_neusoft.cpp), for every test that drives it: the
// vendor's own, its windows', 万达's settlement and the uncertain trades'.

#include "core/session/data_module.h"
#include "core/session/session.h"
#include "insurance/front_end.h"
#include "insurance/neusoft/neusoft.h"
#include "platform/ini/ini_file.h"
#include "insurance/tests/fake_library.h"

#include <QStringList>

namespace lumora::insurance::testing {

class FakeNeuSoft : public ScriptedFake
{
public:
    FakeNeuSoft() : ScriptedFake(QStringLiteral(LUMORA_FAKE_NEUSOFT), "fakeNeu") { reset(); }
    // The next call of a business code: "ok" with the answer as given, "fail" (below 0), "hang".
    void script(const char *code, const char *mode, const QString &answer = QStringLiteral("1|"))
    {
        control<void (*)(const char *, const char *, const char *)>("Script")(code, mode, ToFrontEnd(answer).constData());
    }
    void initResult(int result) { control<void (*)(int)>("InitResult")(result); }
    int inits() { return control<int (*)()>("Inits")(); }
    int dirty() { return control<int (*)()>("Dirty")(); }
    QList<QByteArray> requests() { return recordedCalls("Request"); }
    // The requests as text, decoded from GBK.
    QStringList texts()
    {
        QStringList all;
        for (const QByteArray &r : requests())
            all << FromFrontEnd(r.constData(), int(r.size()));
        return all;
    }
    // The requests of one business code, as text.
    QStringList of(const char *code)
    {
        QStringList found;
        for (const QString &t : texts())
            if (t.startsWith(QLatin1String(code)))
                found << t;
        return found;
    }
    int count(const char *code) { return int(of(code).size()); }
};

// The 东软 module on our fake: its library, the vendor registered and chosen.
inline void UseFakeNeuSoft()
{
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("NeuSoftLibrary"),
                                          QStringLiteral(LUMORA_FAKE_NEUSOFT));
    RegisterNeuSoft();
    core::Settings().YbInterfaceType = QStringLiteral("东软");
}

} // namespace lumora::insurance::testing
