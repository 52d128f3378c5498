#pragma once

// The controls of our 浙大网新 front end (fake_insoft.cpp), for the module's tests and the
// uncertain trades'.

#include "core/session/data_module.h"
#include "core/session/insurance.h"
#include "core/session/session.h"
#include "insurance/front_end.h"
#include "insurance/insoft/insoft_module.h"
#include "insurance/tests/fake_library.h"
#include "platform/text/gbk.h"

#include <QStringList>

namespace lumora::insurance::testing {

// Our front end in the 浙大网新 shape, loaded by the path the module finds it by.
class FakeInSoft : public ScriptedFake
{
public:
    FakeInSoft() : ScriptedFake(QStringLiteral(LUMORA_FAKE_INSOFT), "fakeInSoft") { reset(); }
    // The answer without its "$$" wrapping, which the fake adds.
    void script(const char *mode, const QString &answer = {})
    {
        control<void (*)(const char *, const char *)>("Script")(mode, ToFrontEnd(answer).constData());
    }
    void results(int init, int close) { control<void (*)(int, int)>("Results")(init, close); }
    int inits() { return control<int (*)()>("Inits")(); }
    int closes() { return control<int (*)()>("Closes")(); }
    // The applies as "function<TAB>request" read back from GBK ("!area" when the answer area
    // handed over was not "$$", 3000 blanks, "$$"); the init left out.
    QStringList applies()
    {
        QStringList out;
        for (const QByteArray &call : recordedCalls("Call"))
            if (!call.startsWith("init\t"))
                out << text::fromGbk(call);
        return out;
    }
    QStringList functions()
    {
        QStringList out;
        for (const QString &a : applies())
            out << a.section(QLatin1Char('\t'), 0, 0);
        return out;
    }
};


// The 浙大网新 module on our fake: its library, a one-second time-out, institution H001 and trade
// type 11; the vendor registered and no card read yet.
inline void UseFakeInSoft()
{
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("InSoftLibrary"),
                                          QStringLiteral(LUMORA_FAKE_INSOFT));
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("CallTimeout"), QStringLiteral("1"));
    core::Settings().YbUserId = QStringLiteral("H001");
    core::Settings().YbTradeType = QStringLiteral("11");
    core::Settings().YbInterfaceType = QStringLiteral("浙大网新");
    core::InsuredPerson() = {};
    RegisterInSoft();
}

} // namespace lumora::insurance::testing
