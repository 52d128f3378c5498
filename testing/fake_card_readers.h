#pragma once

// Drives the card readers' fake libraries (testing/fakes/fake_card_reader.cpp) from a form's test:
// the card in the reader, failures, the call log. The program loads the same file through the
// [CardReader] setting that names it, so both sides see one card. Tests define
// LUMORA_FAKE_CARD_READERS as the fakes' folder and depend on fake_card_readers.

#include "core/devices/card_reader.h"
#include "core/dm.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "platform/text/gbk.h"

#include <QByteArray>
#include <QLibrary>
#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumora::testing {

class FakeCardReader
{
public:
    // model: "HCE300", "DKQ-116D" …; file: its library under the fakes' folder, without suffix.
    FakeCardReader(const QString &fakesFolder, const QString &model, const QString &file)
        : m_lib(fakesFolder + QLatin1Char('/') + file)
    {
        EXPECT_TRUE(m_lib.load()) << m_lib.errorString().toStdString();
        call<void (*)()>("fakeCardReset")();
        core::FormDM->DefaultIni->WriteString(QLatin1String(core::kCardReaderSection), model,
                                              fakesFolder + QLatin1Char('/') + file);
    }
    // Makes it the workstation's reader (on "USB": no serial device takes part).
    void configure(const QString &model)
    {
        core::Settings().CardReaderType = model;
        core::Settings().CardReaderPort = QStringLiteral("USB");
    }
    void holds(const QByteArray &image, int at = 0)
    {
        call<void (*)(const char *, int, int)>("fakeCardImage")(image.constData(), at, int(image.size()));
    }
    void fail(const char *entry) { call<void (*)(const char *)>("fakeCardFail")(entry); }
    QString log() { return QString::fromUtf8(call<const char *(*)()>("fakeCardLog")()); }
    QByteArray memory(int at, int n) { return QByteArray(call<const char *(*)()>("fakeCardMemory")() + at, n); }

    // A resident ID card's record as the ID-card readers return it.
    static QByteArray idCard(const QString &name, const QString &sex, const QString &birth, const QString &address,
                             const QString &number)
    {
        QByteArray r(256, '\0');
        const auto put = [&](int at, const QString &value) {
            const QByteArray b = text::toGbk(value);
            r.replace(at, b.size(), b);
        };
        put(0, name);
        put(32, sex);
        put(58, birth);
        put(76, address);
        put(148, number);
        return r;
    }

private:
    template <class F>
    F call(const char *symbol)
    {
        auto f = reinterpret_cast<F>(m_lib.resolve(symbol));
        if (!f)
            throw std::runtime_error(symbol);
        return f;
    }
    QLibrary m_lib;
};

} // namespace lumora::testing
