#pragma once
// A TCP relay on the loopback that holds every chunk it forwards for a set time, so that a
// benchmark's server connection pays a network's round trips: half the delay on the way to the
// server, half on the way back. Each accepted connection gets its own connection to the target.
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

namespace lumora::bench {

class LatencyRelay
{
public:
    // Listens on 127.0.0.1 at a free port; throws std::runtime_error when it cannot.
    LatencyRelay(const QString &targetHost, int targetPort, std::chrono::microseconds roundTrip);
    ~LatencyRelay();

    LatencyRelay(const LatencyRelay &) = delete;
    LatencyRelay &operator=(const LatencyRelay &) = delete;

    int port() const { return m_port; }
    std::chrono::microseconds roundTrip() const { return m_roundTrip; }

private:
    void run();

    QString m_targetHost;
    int m_targetPort;
    std::chrono::microseconds m_roundTrip;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace lumora::bench
