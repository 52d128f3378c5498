#pragma once

// Our fake libraries seen from a test: loaded by path, their controls resolved by name, and the
// waits for calls they keep hanging.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QList>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace lumora::insurance::testing {

// One of our fake front ends, loaded by path; its controls are resolved by name.
class FakeLibrary
{
public:
    explicit FakeLibrary(const QString &path) : m_lib(path)
    {
        EXPECT_TRUE(m_lib.load()) << m_lib.errorString().toStdString();
    }

protected:
    template <class F>
    F fn(const char *symbol)
    {
        auto f = reinterpret_cast<F>(m_lib.resolve(symbol));
        if (!f)
            throw std::runtime_error(symbol);
        return f;
    }
    // Every call the fake recorded, in its own bytes, through its count and its call `i`.
    QList<QByteArray> recorded(const char *countSymbol, const char *callSymbol)
    {
        QList<QByteArray> all;
        const int n = fn<int (*)()>(countSymbol)();
        for (int i = 0; i < n; ++i)
            all << QByteArray(fn<const char *(*)(int)>(callSymbol)(i));
        return all;
    }

private:
    QLibrary m_lib;
};

// A fake with the shared script controls under its `prefix` ("fakeNeu": fakeNeuReset,
// fakeNeuRelease, fakeNeuHanging, fakeNeuCalls).
class ScriptedFake : public FakeLibrary
{
public:
    ScriptedFake(const QString &path, std::string prefix) : FakeLibrary(path), m_prefix(std::move(prefix)) {}
    void reset() { control<void (*)()>("Reset")(); }
    // Lets the hanging call return with its scripted answer.
    void release() { control<void (*)()>("Release")(); }
    int hanging() { return control<int (*)()>("Hanging")(); }

protected:
    template <class F>
    F control(const char *name)
    {
        return fn<F>((m_prefix + name).c_str());
    }
    // Every recorded call, call `i` read through the control `callName`.
    QList<QByteArray> recordedCalls(const char *callName)
    {
        return recorded((m_prefix + "Calls").c_str(), (m_prefix + callName).c_str());
    }

private:
    std::string m_prefix;
};

// Runs the event loop until `done` or 5 s have passed.
template <class Pred>
bool WaitFor(Pred done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets every call still hanging in `fake` return: a test that failed half way must not leave one
// in the library.
template <class Fake>
void ReleaseHanging(Fake &fake)
{
    while (fake.hanging() > 0) {
        fake.release();
        QThread::msleep(20);
    }
}

} // namespace lumora::insurance::testing
